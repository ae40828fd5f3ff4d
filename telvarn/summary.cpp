// summary.cpp - reorganisation of the mail log.
//
// Works in the current directory (the mail log's): keeps the old log under
// the work file "tmpmadm.mvk" while the new one is written beside it and
// put in the log's place once it is on disk (mvk::Rewrite), then deletes
// the work file; the log is whole at every moment.  Lines are told apart by
// their structure; each is taken whole in meaning (a line too long to hold
// is classed by its start, searched and copied where it stands in the old
// log, in parts).  A total that would pass the largest number stays at it.  Reports failures on the screen; a
// rewrite that fails after the rename, a recipient that is not local and a
// leftover work file also reach the error log.
//
// May touch: the mail log and its work file "tmpmadm.mvk" in the log's
// directory, rewritten through "mvknew.$$$" (workfile.cpp); a leftover
// "tmpmadm.mvk" kept as "tmpmadm.001", ...; the run journal (the rewrite's
// state).
// Reports: the screen and the error log.
#include "telvarn/summary.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "telvarn/mail_log.h"
#include "telvarn/settings.h"

namespace telvarn {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

constexpr const char* WORK = "tmpmadm.mvk";
constexpr long long NO_HEAD = -1;

// Position of the first block head, or NO_HEAD.
long long find_block_head(dosfs::File& old) {
    mvk::LineReader in(old, 0);
    mvk::LineStart line;
    while (in.read_start(line)) {
        if (kind_of(line.text) != LineKind::BlockHead) continue;
        if (g().enhanced_logging) say_text("Old AMOUNT-LINE found.... !\n");
        return line.begin;
    }
    return NO_HEAD;
}

void sum_line(const mvk::LineText& line, LineKind kind, mvk::SummaryTable& table) {
    const bool enhanced_logging = g().enhanced_logging;
    const Amount amount = get_amount_line(line, kind);
    if (!amount.has_user) return;
    if (amount.user_size > amount.user.size()) {
        write_errlog("Recipient <" + log_text(amount.user.substr(0, 64)) + "...> of " +
                     std::to_string(amount.user_size) + " characters not used for amount summary.");
        return;
    }
    if (amount.user.find_first_of("!%@") != std::string::npos) {
        if (enhanced_logging) say("Seems not to be a local user: <%s>\n", amount.user.c_str());
        write_errlog("Address <" + amount.user + "> not used for amount summary.");
        return;
    }
    const size_t users_before = table.entries().size();
    if (!table.add(amount.user, amount.value)) {
        const long long limit =
            amount.value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
        write_errlog("Sum of <" + amount.user + "> beyond the largest total, kept at " + std::to_string(limit) + ".");
    }
    if (enhanced_logging && table.entries().size() > users_before)
        say("New USER found for summary: <%s>\n", amount.user.c_str());
}

// Copies the mail lines into `out` and sums those behind the first block
// head (all of them when there is none) together with the old totals.
// False when a write failed or the old log could not be read to its end.
bool rewrite_lines(dosfs::File& old, dosfs::File& out, mvk::SummaryTable& table) {
    const long long head = find_block_head(old);
    mvk::LineReader in(old, 0);
    bool summing = head == NO_HEAD;
    if (summing && g().enhanced_logging) say_text("Old log entries -> AMOUNT written back to logfile....!\n");
    mvk::LineStart start;
    while (in.read_start(start)) {
        const mvk::LineText line(old, start);
        const LineKind kind = kind_of(line.start());
        if (!summing && start.begin == head) {
            summing = true;
            if (g().enhanced_logging) say_text("Old log entries -> AMOUNT written back to logfile....!\n");
            continue;
        }
        bool copy = kind == LineKind::Mail;
        if (!summing && kind == LineKind::Total) copy = line.find("To:") != mvk::LineText::npos;
        if (copy && !line.write_line(out, "\n")) return false;
        if (summing && (kind == LineKind::Mail || kind == LineKind::Total)) sum_line(line, kind, table);
    }
    return in.tell() >= in.size();
}

// rewrite_lines, or false when it ran out of memory (a last resort: the old
// log is then kept as after a failed write).
bool rewrite_lines_or_report(dosfs::File& old, dosfs::File& out, mvk::SummaryTable& table) {
    try {
        return rewrite_lines(old, out, table);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    write_errlog("ERROR: Mail log summary ran out of memory, the log is kept as it was.");
    return false;
}

bool write_block(dosfs::File& out, const mvk::SummaryTable& table) {
    std::string block = block_head(mvk::get_date());
    for (const auto& [name, sum] : table.entries()) block += total_line(name, sum);
    block += "\n";
    return out.write(block);
}

// The old content could not get the mail log's name back.
void report_not_given_back(const std::string& spelled_log) {
    const std::string why = dosfs::error_text(dosfs::last_error());
    say("Sorry, could not rename TMPMADM.MVK back into >%s< !\n", spelled_log.c_str());
    write_errlog("ERROR: Content of mail log >" + spelled_log + "< left in >" + WORK + "< (" + why + ") !");
}

}  // namespace

void eval_amountfile(const std::string& log_file) {
    const bool enhanced_logging = g().enhanced_logging;
    if (enhanced_logging) say_text("got DATE !\n");
    // The log keeps the spelling of its name when it is written anew.
    const std::string spelled_log = dosfs::spelled(log_file);
    mvk::drop_superseded_work_file(g().journal, WORK);
    mvk::keep_leftover(WORK, spelled_log);
    mvk::Rewrite rewrite(spelled_log, WORK, &g().journal);
    if (!rewrite.begin()) {
        say("Sorry, could not rename >%s< into TMPMADM.MVK !\n", log_file.c_str());
        return;
    }
    dosfs::File old;
    if (!rewrite.open_old(old, dosfs::Mode::ReadText)) {
        say_text("Sorry, could not open tmpmadm.mvk for reading !\n");
        if (!rewrite.abandon()) report_not_given_back(spelled_log);
        return;
    }
    if (enhanced_logging) say_text("TMPMADM.MVK open for reading...!\n");
    dosfs::File out;
    if (!rewrite.open_new(out, dosfs::Mode::WriteText)) {
        say("Sorry, cound not open >%s< for writing !\n", log_file.c_str());
        old.close();
        if (!rewrite.abandon()) report_not_given_back(spelled_log);
        return;
    }
    if (enhanced_logging) say_text("Adminfile opened for rewriting .... !\n");

    mvk::SummaryTable table;
    bool ok = rewrite_lines_or_report(old, out, table);
    if (ok && enhanced_logging) say_text("Logfile rewriting complete... !\n");
    ok = ok && write_block(out, table);
    old.close();
    ok = ok && old.error() == 0;  // a log read only in part is no summary of it
    if (!ok || !rewrite.commit(out)) {
        const std::string why = dosfs::error_text(out.error() ? out.error() : dosfs::last_error());
        say("Sorry, could not write >%s<, its old content is kept !\n", log_file.c_str());
        write_errlog("ERROR: Could not rewrite mail log >" + spelled_log + "< (" + why + "), old content kept.");
        if (!rewrite.abandon()) report_not_given_back(spelled_log);
        return;
    }
    mvk::note_rewrite_committed(g().journal, WORK, spelled_log);
    if (!rewrite.finish())
        write_errlog(std::string("Could not delete work file >") + WORK + "< after the summary !");
    else
        mvk::note_work_file_gone(g().journal, WORK);
}

}  // namespace telvarn
