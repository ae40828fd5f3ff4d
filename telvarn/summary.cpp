// summary.cpp - reorganisation of the mail log.
//
// Works in the current directory (the mail log's): renames the log to the
// work file "tmpmadm.mvk", writes it anew line by line and deletes the work
// file once the new log is on disk.  Lines are told apart by their
// structure; each is read whole.  Reports failures on the screen; a
// rewrite that fails after the rename, a recipient that is not local and a
// leftover work file also reach the error log.
#include "telvarn/summary.h"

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
    std::string line;
    for (long long at = in.tell(); in.read_whole(line); at = in.tell()) {
        if (kind_of(line) != LineKind::BlockHead) continue;
        if (g().sdb) say_text("Old AMOUNT-LINE found.... !\n");
        return at;
    }
    return NO_HEAD;
}

void sum_line(const std::string& line, LineKind kind, mvk::SummaryTable& table) {
    const bool sdb = g().sdb;
    const Amount a = get_amount_line(line, kind);
    if (!a.has_user) return;
    if (a.user.find_first_of("!%@") != std::string::npos) {
        if (sdb) say("Seems not to be a local user: <%s>\n", a.user.c_str());
        write_errlog("Address <" + a.user + "> not used for amount summary.");
        return;
    }
    const size_t known = table.entries().size();
    table.add(a.user, a.value);
    if (sdb && table.entries().size() > known) say("New USER found for summary: <%s>\n", a.user.c_str());
}

// Copies the mail lines into `out` and sums those behind the first block
// head (all of them when there is none) together with the old totals.
// False when a write failed or the old log could not be read to its end.
bool rewrite_lines(dosfs::File& old, dosfs::File& out, mvk::SummaryTable& table) {
    const long long head = find_block_head(old);
    mvk::LineReader in(old, 0);
    bool summing = head == NO_HEAD;
    if (summing && g().sdb) say_text("Old log entries -> AMOUNT written back to logfile....!\n");
    std::string line;
    for (long long at = in.tell(); in.read_whole(line); at = in.tell()) {
        const LineKind kind = kind_of(line);
        if (!summing && at == head) {
            summing = true;
            if (g().sdb) say_text("Old log entries -> AMOUNT written back to logfile....!\n");
            continue;
        }
        bool copy = kind == LineKind::Mail;
        if (!summing && kind == LineKind::Total) copy = mvk::has(line, "To:");
        if (copy && !out.write(line + "\n")) return false;
        if (summing && (kind == LineKind::Mail || kind == LineKind::Total)) sum_line(line, kind, table);
    }
    return in.tell() >= in.size();
}

bool write_block(dosfs::File& out, const mvk::SummaryTable& table) {
    std::string block = block_head(mvk::get_date());
    for (const auto& [name, sum] : table.entries()) block += total_line(name, sum);
    block += "\n";
    return out.write(block);
}

// The old content goes back under the mail log's name, over a new log
// that could not be finished.
void give_back(const std::string& logname) {
    if (dosfs::replace_file(WORK, logname)) return;
    const std::string why = dosfs::error_text(dosfs::last_error());
    say("Sorry, could not rename TMPMADM.MVK back into >%s< !\n", logname.c_str());
    write_errlog("ERROR: Content of mail log >" + logname + "< left in >" + WORK + "< (" + why + ") !");
}

}  // namespace

void eval_amountfile(const std::string& adminfile) {
    const bool sdb = g().sdb;
    if (sdb) say_text("got DATE !\n");
    // The log keeps the spelling of its name when it is written anew.
    const std::string logname = dosfs::spelled(adminfile);
    mvk::keep_leftover(WORK);
    if (!dosfs::rename_file(logname, WORK)) {
        say("Sorry, could not rename >%s< into TMPMADM.MVK !\n", adminfile.c_str());
        return;
    }
    dosfs::File old(WORK, dosfs::Mode::ReadText);
    if (!old) {
        say_text("Sorry, could not open tmpmadm.mvk for reading !\n");
        give_back(logname);
        return;
    }
    if (sdb) say_text("TMPMADM.MVK open for reading...!\n");
    dosfs::File out(logname, dosfs::Mode::WriteText);
    if (!out) {
        say("Sorry, cound not open >%s< for writing !\n", adminfile.c_str());
        old.close();
        give_back(logname);
        return;
    }
    if (sdb) say_text("Adminfile opened for rewriting .... !\n");

    mvk::SummaryTable table;
    bool ok = rewrite_lines(old, out, table);
    if (ok && sdb) say_text("Logfile rewriting complete... !\n");
    ok = ok && write_block(out, table) && out.sync();
    ok = out.close() && ok;
    old.close();
    if (!ok) {
        const std::string why = dosfs::error_text(out.error() ? out.error() : dosfs::last_error());
        say("Sorry, could not write >%s<, its old content is kept !\n", adminfile.c_str());
        write_errlog("ERROR: Could not rewrite mail log >" + logname + "< (" + why + "), old content kept.");
        give_back(logname);
        return;
    }
    dosfs::sync_dir_of(logname);  // the new log's entry is on disk before the old content goes
    if (!dosfs::remove_file(WORK))
        write_errlog(std::string("Could not delete work file >") + WORK + "< after the summary !");
}

}  // namespace telvarn
