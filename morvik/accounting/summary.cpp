// summary.cpp - the accounting summary: the log rewritten as its records
// followed by one block of per-user totals.
//
// Works in the current directory (the accounting log's): the old log is
// kept under the work file "tmpmadm.mvk" while the new one, its records and
// the new block, is written beside it, flushed to disk and put in the log's
// place (mvk::Rewrite); only then is the work file deleted.  The log is
// whole at every moment.  Reports on the screen only.
#include <cctype>
#include <cstdint>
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

bool begins_with(const std::string& text, const char* head) {
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
}

// The decimal number at `at` as the standard conversion reads it (blanks,
// a sign, digits); 0 without digits.  Kept within 64 bits.
long long number_at(const std::string& line, size_t at) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
    long long n = 0;
    for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at) {
        if (n > (INT64_MAX - 9) / 10) break;
        n = n * 10 + (line[at] - '0');
    }
    return negative ? -n : n;
}

// The number behind the last `marker` of the line, or 0.
long long value_behind_last(const std::string& line, const char* marker) {
    const size_t at = line.rfind(marker);
    return at == std::string::npos ? 0 : number_at(line, at + std::char_traits<char>::length(marker));
}

// The user between the "U: <" at `at` and the next ">".
void take_user(const std::string& line, size_t at, AmountLine& out) {
    if (at == std::string::npos) return;
    const size_t from = at + 4;
    const size_t end = line.find('>', from);
    if (end == std::string::npos) return;
    out.has_user = true;
    out.user = line.substr(from, end - from);
}

bool is_record(const AmountLine& c) {
    return c.kind == AmountLineKind::InternalRecord || c.kind == AmountLineKind::RoutedRecord;
}

bool copy_line(const std::string& line, dosfs::File& out) { return out.write(line + "\n"); }

// Where the old block begins: the position behind the first block head, or
// the start of the log when it has none.
long long old_block_position(mvk::LineReader& in, bool& found) {
    std::string line;
    found = false;
    while (in.read_whole(line)) {
        if (classify_amount_line(line).kind == AmountLineKind::BlockHead) {
            found = true;
            return in.tell();
        }
    }
    return 0;
}

// The records before the old block: copied; their lengths are in its totals.
bool copy_counted_records(mvk::LineReader& in, long long block, dosfs::File& out) {
    in.seek(0);
    std::string line;
    while (in.tell() < block && in.read_whole(line)) {
        if (is_record(classify_amount_line(line)) && !copy_line(line, out)) return false;
    }
    return true;
}

// The old block's totals and the records written since: records copied,
// totals and internal senders' lengths summed.
bool sum_since_block(mvk::LineReader& in, long long block, dosfs::File& out, mvk::SummaryTable& table) {
    in.seek(block);
    std::string line;
    while (in.read_whole(line)) {
        const AmountLine c = classify_amount_line(line);
        if (is_record(c) && !copy_line(line, out)) return false;
        const bool summed = c.kind == AmountLineKind::OldTotal || c.kind == AmountLineKind::InternalRecord;
        if (summed && c.has_user) table.add(c.user, c.value);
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
    if (found && !copy_counted_records(in, block, out)) return false;
    return sum_since_block(in, block, out, table) && write_block(table, out);
}

void report_not_given_back(const std::string& shown) {
    say("Sorry, could not rename TMPMADM.MVK back into >%s< !\n", shown.c_str());
}

}  // namespace

AmountLine classify_amount_line(const std::string& line) {
    AmountLine c;
    if (begins_with(line, "Amount:")) {
        c.kind = AmountLineKind::BlockHead;
        return c;
    }
    if (begins_with(line, "Total:")) {
        c.kind = AmountLineKind::OldTotal;
        take_user(line, line.find("U: <"), c);
        c.value = value_behind_last(line, "Sum: <");
        return c;
    }
    if (!mvk::begins_with_date_stamp(line)) return c;
    const size_t date = mvk::DATE_STAMP_LEN;
    if (line.compare(date, 5, " U: <") == 0) {
        c.kind = AmountLineKind::InternalRecord;
        take_user(line, date + 1, c);
        c.value = value_behind_last(line, "Len: <");
    } else if (line.compare(date, 8, " From: <") == 0) {
        c.kind = AmountLineKind::RoutedRecord;
    }
    return c;
}

int eval_amountfile(const std::string& adminfile) {
    const std::string log = dosfs::spelled(adminfile);
    mvk::drop_superseded_work_file(g().journal, WORK);
    mvk::keep_leftover(WORK, log);
    mvk::Rewrite rw(log, WORK);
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
    bool ok = write_summary(old, out);
    old.close();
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
