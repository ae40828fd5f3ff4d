// amount_log.cpp - the pieces of the accounting log and their one writer.
//
// Appends to the accounting log named by MAILAMOUNT (g().accounting_log), one
// piece per call in one write, the file kept open between appends while its
// name still names it (a log rotated away is noticed); while the mail
// scan holds a job's record, its pieces are collected and appended at once
// when it is released, so that a killed run leaves no half record.  A log
// that cannot be opened loses the piece without a message.  With enhanced
// logging every piece is traced in the error log when it is made.
//
// May touch: the accounting log named by MAILAMOUNT: appended to (kept open
// between appends) and created, its last byte read; the run journal (each record's append).
// Reports: the error log (traces of every piece with enhanced logging).
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/run/run_state.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

AmountLogState& log_line() { return run_state().amount_log; }

// A text of a record stays on its line: line ends become blanks.  A text
// ends at a NUL byte, as a C string does, so no NUL reaches the log.
std::string one_line(const std::string& text) {
    std::string out = text.substr(0, text.find('\0'));
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

bool ends_mid_line(const std::string& path) {
    dosfs::File f(path, dosfs::Mode::ReadRaw);
    if (!f) return false;
    const long long size = f.size();
    return size > 0 && f.seek(size - 1) && f.get() != '\n';
}

void note_piece_written(int type) {
    if (type == AMOUNT_SENDER || type == AMOUNT_ROUTED_FROM)
        log_line().mid_line = true;
    else if (type >= AMOUNT_LENGTH && type <= AMOUNT_ROUTED_LENGTH)
        log_line().mid_line = false;
}

}  // namespace

// The pieces of the accounting log are fixed texts, exact on purpose, spelling and language included ("Laenge");
// the accounting, mail-run and reliability tests and hubstat's readers pin them.
std::string amount_piece(const std::string& sender_text, const std::string& line_text, long long length, int type) {
    const std::string sender = one_line(sender_text), line = one_line(line_text);
    const std::string len = std::to_string(length);
    if (g().enhanced_logging)
        mvk::write_errlog("Function: write_useramount(" + sender + "," + line + "," + len + "," +
                          std::to_string(type) + ");");
    const std::string date = mvk::get_date();
    switch (type) {
    case AMOUNT_SENDER:
        return date + " U: <" + sender + ">, M: <" + line + ">, ";
    case AMOUNT_LENGTH:
        return "S: <" + sender + ">, Len: <" + len + ">\n";
    case AMOUNT_BLOCK_HEAD:
        return "\nAmount:________" + date + "\n";
    case AMOUNT_TOTAL:
        return "Total:   U: <" + sender + "> , Sum: <" + len + ">\n";
    case AMOUNT_BLOCK_END:
        return "\n";
    case AMOUNT_ROUTED_FROM:
        return date + " From: <" + sender + ">, To: <" + line + ">, ";
    case AMOUNT_ROUTED_LENGTH:
        return "Laenge: <" + len + ">\n";
    default:
        return std::string();
    }
}

void reset_amount_log_state() { log_line() = AmountLogState{}; }

// The accounting log open for the next append, kept open from the last one
// while its name still names it; false when it cannot be opened.  Before
// the first piece of a run to a log: a record cut off by a killed run is
// to be ended (`end_old_line`), so that this run's first record is not read
// as part of it.
bool log_for_append(bool& end_old_line) {
    const std::string& path = g().accounting_log;
    AmountLogState& state = log_line();
    end_old_line = false;
    if (state.file.still_open_on(path, dosfs::Mode::AppendText)) return true;
    const std::string host = dosfs::host_path(path);
    const bool first = state.checked != host;
    end_old_line = first && ends_mid_line(path);
    if (!state.file.open(path, dosfs::Mode::AppendText)) return false;
    if (first) {
        state.checked = host;
        state.mid_line = false;
    }
    return true;
}

// Appends `text` (one or more pieces of `type`) to the accounting log: 1
// when the log could be opened; `written` tells whether all of it went in.
int append_pieces(const std::string& text, int type, bool* written = nullptr) {
    bool end_old_line = false;
    if (!log_for_append(end_old_line)) return 0;
    dosfs::File& f = log_line().file;
    const bool ok = f.write(end_old_line ? "\n" + text : text) && f.flush();
    if (ok) note_piece_written(type);
    if (written != nullptr) *written = ok;
    return 1;
}

int write_useramount(const std::string& sender, const std::string& line, long long length, int type) {
    const std::string piece = amount_piece(sender, line, length, type);
    AmountLogState& state = log_line();
    if (state.holding) {
        state.held += piece;
        note_piece_written(type);
        return 1;
    }
    return append_pieces(piece, type);
}

void hold_amount_record() { log_line().holding = true; }

bool release_amount_record() {
    AmountLogState& state = log_line();
    state.holding = false;
    if (state.held.empty()) return false;
    const std::string held = std::move(state.held);
    state.held.clear();
    bool written = false;
    append_pieces(held, AMOUNT_LENGTH, &written);
    return written;
}

bool release_amount_record(mvk::RunJournal& journal, const std::string& site, const std::string& name) {
    AmountLogState& state = log_line();
    state.holding = false;
    const std::string held = std::move(state.held);
    state.held.clear();
    if (held.empty()) return true;
    if (state.broken) return false;
    bool end_old_line = false;
    bool ok = log_for_append(end_old_line);
    ok = ok && mvk::append_once(journal, site, name, "charging", "charged", state.file,
                                end_old_line ? "\n" + held : held, true);
    // After a failed charge the log may end where the journal does not
    // know it: nothing more is appended in this run.
    if (!ok) state.broken = true;
    return ok;
}

bool amount_log_broken() { return log_line().broken; }

void stop_charging() { log_line().broken = true; }

bool amount_record_held() { return !log_line().held.empty(); }

bool recover_amount_log(mvk::RunJournal& journal) {
    if (!g().accounting_on) return true;
    // A summary killed halfway left the log a second name: it goes first,
    // as a log with two names is not written.
    mvk::drop_second_name(g().accounting_log, "tmpmadm.mvk");
    if (mvk::recover_appends(journal, "charging", "charged", g().accounting_log)) return true;
    log_line().broken = true;
    return false;
}

void drop_amount_record() {
    AmountLogState& state = log_line();
    state.holding = false;
    state.held.clear();
    state.mid_line = false;
}

void close_open_record(const std::string& site) {
    if (log_line().mid_line) write_useramount(site, "none", 0, AMOUNT_LENGTH);
}

}  // namespace morvik
