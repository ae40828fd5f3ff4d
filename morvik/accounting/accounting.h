// accounting.h - Morvik's accounting log and its summary.
//
// The accounting log (path in MAILAMOUNT) holds one line per charged mail
// job, written in pieces, and at its end one summary block of per-user
// totals.  write_useramount is the one writer of its pieces.
//
// May touch: nothing itself (declarations; see amount_log.cpp and
// summary.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "common/linefile.h"
#include "common/run_journal.h"

namespace morvik {

// Pieces of the accounting log.
enum AmountPiece {
    AMOUNT_SENDER = 1,        // "DATE U: <sender>, M: <recipients>, "
    AMOUNT_LENGTH = 2,        // "S: <site>, Len: <n>\n"
    AMOUNT_BLOCK_HEAD = 3,    // "\nAmount:________DATE\n"
    AMOUNT_TOTAL = 4,         // "Total:   U: <user> , Sum: <n>\n"
    AMOUNT_BLOCK_END = 5,     // "\n"
    AMOUNT_ROUTED_FROM = 6,   // "DATE From: <sender>, To: <recipients>, "
    AMOUNT_ROUTED_LENGTH = 7  // "Laenge: <n>\n"
};

// write_useramount: appends the piece `type` to the accounting log.  1 when
// the log could be opened, 0 when not (the piece is lost silently).  Line
// ends inside `sender` and `line` become blanks, so a piece never splits a
// record; a line left unfinished by a killed run is ended first.
int write_useramount(const std::string& sender, const std::string& line, long long length, int type);

// While a record is held, write_useramount collects the pieces of one
// job's record; the release appends them in one step (true when a record
// was written), the drop forgets them (a job charged before).
void hold_amount_record();
bool release_amount_record();
void drop_amount_record();
// The release of a job's record as step "charged" of job `name` of `site`,
// appended exactly once through the run journal (mvk::append_once): true
// when it is in the log and noted, or when nothing was held.  After a
// failed charge nothing more is charged in this run.
bool release_amount_record(mvk::RunJournal& journal, const std::string& site, const std::string& name);
// At the start of a run: a charge of the interrupted run that its journal
// does not confirm is confirmed when it is whole in the log, else cut off
// (mvk::recover_appends).  False when the log could not be mended: no
// charges in this run.
bool recover_amount_log(mvk::RunJournal& journal);
// A charge failed in this run: the log may end where the journal does not
// know it, so no summary may move its lines.
bool amount_log_broken();
// A job is left to the next run for want of an input that could not be
// read: no later job is charged in this run (nor the log summarised), so
// that the records stay in the order of one clean run.
void stop_charging();
// A length record is held for the job in hand (a charge is to be made).
bool amount_record_held();

// Where the log stands for this run: `checked` names the log (host path)
// that was looked at for a line a killed run left unfinished; mid_line
// while a record's first piece has been written and its length piece has
// not.  Part of the run state (morvik/run/run_state.h).
struct AmountLogState {
    std::string checked;
    bool mid_line = false;
    bool holding = false;  // a job's record is being collected
    std::string held;      // its pieces so far
    bool broken = false;   // a charge failed: no more in this run
    dosfs::File file;      // the log, kept open between appends
};

// Forgets what write_useramount knew of the log, for a run that starts
// anew in the same process.
void reset_amount_log_state();

// The text of one piece with its date stamp, as write_useramount writes it
// (with enhanced logging, the trace line goes to the error log).
std::string amount_piece(const std::string& sender, const std::string& line, long long length, int type);

// A sender half written for a job whose length record will not follow (the
// job turned out to be news, or from an address) is ended with a length
// record of 0 for `site`, so that every record stays a line of its own and
// the next one cannot be charged to this sender.
void close_open_record(const std::string& site);

// Line classes of the accounting log, told by their structure: a block head
// begins with "Amount:", an old total with "Total:", an internal sender's
// record with a date stamp and " U: <", a routed record with a date stamp
// and " From: <".  Texts from jobs inside a line cannot change its class.
enum class AmountLineKind { Other, BlockHead, OldTotal, InternalRecord, RoutedRecord };

// The longest user a summary takes; a longer one is no user of the host.
constexpr size_t USER_MOST = mvk::LINE_PART;

struct AmountLine {
    AmountLineKind kind = AmountLineKind::Other;
    bool has_user = false;  // a user between "U: <" and ">"
    std::string user;
    size_t user_size = 0;   // the user's length: beyond USER_MOST, `user` is only its start
    long long value = 0;    // last "Len: <" (record) or last "Sum: <" (total)
    bool cut = false;       // the value had more digits than were read
};

AmountLine classify_amount_line(const std::string& line);
// The same for a line of any length (one left in its file too).
AmountLine classify_amount_line(const mvk::LineText& line);

// eval_amountfile: reorganises the accounting log `adminfile` (a bare name
// in the current directory) into its records and one summary block.
// Always 1; failures are shown on the screen and leave the log as it was.
int eval_amountfile(const std::string& adminfile);

}  // namespace morvik
