// summary.cpp - the accounting summary: the log rewritten as its records
// followed by one block of per-user totals.
//
// Works in the current directory (the accounting log's): the old log is
// kept under the work file "tmpmadm.mvk" while the new one, its records and
// the new block, is written beside it, flushed to disk and put in the log's
// place (mvk::Rewrite); only then is the work file deleted.  The log is
// whole at every moment.  A line too long to hold is classed by its start
// and searched and copied where it stands in the old log, in parts.  Reports
// on the screen; a length with more digits than are read, a total that would
// pass the largest number (it stays at that number) and a user too long to
// be one go to the error log.
//
// May touch: the accounting log (MAILAMOUNT) and its work file "tmpmadm.mvk"
// in the log's directory, rewritten through "mvknew.$$$" (workfile.cpp); a
// leftover "tmpmadm.mvk" kept as "tmpmadm.001", ...; the run journal (the
// rewrite's state).
// Reports: the screen and the error log.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;

const char* const WORK = "tmpmadm.mvk";

// The decimal number at `at` as the standard conversion reads it (blanks,
// a sign, digits); 0 without digits.  Digits are read while the number
// stays within 64 bits; `cut` tells that more digits followed.
long long number_at(const mvk::LineText& line, size_t at, bool& cut) {
    enum { Blanks, Digits, Beyond } state = Blanks;
    bool negative = false;
    long long n = 0;
    line.each_char(at, [&](char c) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c));
        if (state == Beyond) {
            cut = digit;
            return false;
        }
        if (state == Blanks && std::isspace(static_cast<unsigned char>(c))) return true;
        if (state == Blanks && (c == '+' || c == '-')) {
            negative = c == '-';
            state = Digits;
            return true;
        }
        if (!digit) return false;
        state = Digits;
        n = n * 10 + (c - '0');
        if (n > (INT64_MAX - 9) / 10) state = Beyond;
        return true;
    });
    return negative ? -n : n;
}

// The number behind the last `marker` of the line, or 0.
long long value_behind_last(const mvk::LineText& line, const char* marker, bool& cut) {
    const size_t at = line.rfind(marker);
    return at == mvk::LineText::npos ? 0 : number_at(line, at + std::char_traits<char>::length(marker), cut);
}

// The user between the "U: <" at `at` and the next ">".
void take_user(const mvk::LineText& line, size_t at, AmountLine& out) {
    if (at == mvk::LineText::npos) return;
    const size_t from = at + 4;
    const size_t end = line.find(">", from);
    if (end == mvk::LineText::npos) return;
    out.has_user = true;
    out.user_size = end - from;
    out.user = line.text(from, from + std::min(out.user_size, USER_MOST));
}

bool is_record(const AmountLine& c) {
    return c.kind == AmountLineKind::InternalRecord || c.kind == AmountLineKind::RoutedRecord;
}

bool copy_line(const mvk::LineText& line, dosfs::File& out) { return line.write_line(out, "\n"); }

// Where the old block begins: the position behind the first block head, or
// the start of the log when it has none.
long long old_block_position(mvk::LineReader& in, bool& found) {
    mvk::LineStart line;
    found = false;
    while (in.read_start(line)) {
        if (classify_amount_line(line.text).kind == AmountLineKind::BlockHead) {
            found = true;
            return in.tell();
        }
    }
    return 0;
}

// The records before the old block: copied; their lengths are in its totals.
bool copy_counted_records(dosfs::File& old, mvk::LineReader& in, long long block, dosfs::File& out) {
    in.seek(0);
    mvk::LineStart start;
    while (in.tell() < block && in.read_start(start)) {
        const mvk::LineText line(old, start);
        if (is_record(classify_amount_line(line)) && !copy_line(line, out)) return false;
    }
    return true;
}

// A summed value that cannot be taken as it stands is reported.
void report_value(const AmountLine& c, bool stopped) {
    const std::string user = ">" + c.user + "<";
    if (c.cut)
        mvk::write_errlog("Length of " + user + " has more digits than are read, " + std::to_string(c.value) +
                          " is summed !");
    if (stopped)
        mvk::write_errlog("Sum of " + user + " beyond the largest total, kept at " +
                          std::to_string(c.value < 0 ? INT64_MIN : INT64_MAX) + " !");
}

// The old block's totals and the records written since: records copied,
// totals and internal senders' lengths summed.
bool sum_since_block(dosfs::File& old, mvk::LineReader& in, long long block, dosfs::File& out,
                     mvk::SummaryTable& table) {
    in.seek(block);
    mvk::LineStart start;
    while (in.read_start(start)) {
        const mvk::LineText line(old, start);
        const AmountLine c = classify_amount_line(line);
        if (is_record(c) && !copy_line(line, out)) return false;
        const bool summed = c.kind == AmountLineKind::OldTotal || c.kind == AmountLineKind::InternalRecord;
        if (!summed || !c.has_user) continue;
        if (c.user_size > c.user.size()) {
            mvk::write_errlog("User >" + c.user.substr(0, 64) + "...< of " + std::to_string(c.user_size) +
                              " characters not summed !");
            continue;
        }
        const bool stopped = !table.add(c.user, c.value);
        if (c.cut || stopped) report_value(c, stopped);
    }
    return true;
}

bool write_block(const mvk::SummaryTable& table, dosfs::File& out) {
    bool ok = out.write(amount_piece("none", "none", 0, AMOUNT_BLOCK_HEAD));
    for (const auto& [user, sum] : table.entries())
        ok = ok && out.write(amount_piece(user, "none", sum, AMOUNT_TOTAL));
    return ok && out.write(amount_piece("none", "none", 0, AMOUNT_BLOCK_END));
}

bool write_summary(dosfs::File& old, dosfs::File& out) {
    mvk::LineReader in(old, 298);
    mvk::SummaryTable table;
    bool found = false;
    const long long block = old_block_position(in, found);
    if (found && !copy_counted_records(old, in, block, out)) return false;
    return sum_since_block(old, in, block, out, table) && write_block(table, out);
}

// The summary, or false when it ran out of memory (a last resort: the old
// log is then kept as after a failed write).
bool write_summary_or_report(dosfs::File& old, dosfs::File& out) {
    try {
        return write_summary(old, out);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    mvk::write_errlog("Accounting summary ran out of memory, the log is kept as it was !");
    return false;
}

void report_not_given_back(const std::string& shown) {
    say("Sorry, could not rename TMPMADM.MVK back into >%s< !\n", shown.c_str());
}

}  // namespace

AmountLine classify_amount_line(const std::string& line) { return classify_amount_line(mvk::LineText(line)); }

AmountLine classify_amount_line(const mvk::LineText& line) {
    AmountLine c;
    if (line.starts_with("Amount:")) {
        c.kind = AmountLineKind::BlockHead;
        return c;
    }
    if (line.starts_with("Total:")) {
        c.kind = AmountLineKind::OldTotal;
        take_user(line, line.find("U: <"), c);
        c.value = value_behind_last(line, "Sum: <", c.cut);
        return c;
    }
    if (!mvk::begins_with_date_stamp(line.start())) return c;
    const size_t date = mvk::DATE_STAMP_LEN;
    if (line.start().substr(date).starts_with(" U: <")) {
        c.kind = AmountLineKind::InternalRecord;
        take_user(line, date + 1, c);
        c.value = value_behind_last(line, "Len: <", c.cut);
    } else if (line.start().substr(date).starts_with(" From: <")) {
        c.kind = AmountLineKind::RoutedRecord;
    }
    return c;
}

int eval_amountfile(const std::string& adminfile) {
    const std::string log = dosfs::spelled(adminfile);
    mvk::drop_superseded_work_file(g().journal, WORK);
    mvk::keep_leftover(WORK, log);
    mvk::Rewrite rw(log, WORK, &g().journal);
    if (!rw.begin()) {
        say("Sorry, could not rename >%s< into TMPMADM.MVK !\n", adminfile.c_str());
        return 1;
    }
    dosfs::File old;
    if (!rw.open_old(old, dosfs::Mode::ReadText)) {
        say_text("Sorry, could not open tmpmadm.mvk for reading !\n");
        if (!rw.abandon()) report_not_given_back(adminfile);
        return 1;
    }
    dosfs::File out;
    if (!rw.open_new(out, dosfs::Mode::WriteText)) {
        say("Sorry, cound not open >%s< for writing !\n", adminfile.c_str());
        old.close();
        if (!rw.abandon()) report_not_given_back(adminfile);
        return 1;
    }
    bool ok = write_summary_or_report(old, out);
    old.close();
    ok = ok && old.error() == 0;  // a log read only in part is no summary of it
    if (!ok || !rw.commit(out)) {
        say("Sorry, could not write >%s< !\n", adminfile.c_str());
        if (!rw.abandon()) report_not_given_back(adminfile);
        return 1;
    }
    mvk::note_rewrite_committed(g().journal, WORK, log);
    if (!rw.finish())
        say_text("Sorry, could not delete TMPMADM.MVK !\n");
    else
        mvk::note_work_file_gone(g().journal, WORK);
    return 1;
}

}  // namespace morvik
