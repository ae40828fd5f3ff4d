// run_journal.h - the steps a run has done, kept until the run is over.
//
// A run notes each step of a job once it is complete and on its way to
// disk (a charge, a rewrite, a mail wall notice handed over, some with a
// value) and, when every step of the job is done, the job itself, in its
// journal ("morvik.jnl" beside Morvik's error log, "telvarn.jnl" beside
// Telvarn's mail log); it removes the journal when the run is over.  A
// journal met at the start was left by a run that was killed or could not
// finish: the steps it names are not done again, so a rerun does exactly
// what that run did not.  A step whose note could not be written counts as
// not done.
//
// The names in a note come from a site's spool, where outsiders name the
// files: no byte of them may end a field or a line.  The journal's first
// line is "MVKJNL 2"; each note is one line of five fields separated by
// tabs, SITE, NAME, STEP (empty for the job itself), VALUE and a check: the
// first four with '%' and every control byte written as "%XX" (hexadecimal),
// the check the CRC-32 of the line before its last tab (8 hexadecimal
// digits).  A line that does not read back so (torn by a crash, altered) is
// ignored, with an error-log line.  A journal without that first line was
// written by an older version (whose notes a name could forge): it is not
// read, and the run refuses to start until it is finished or removed.
//
// An append to a log (a charge, a mail line) is noted twice: before it,
// with the log's size, its identity (device and inode) and the text
// appended; after it, as done.  A rerun that finds the first note without
// the second judges the log by what stands at the noted size: the whole
// text counts as the append made; a part of it at the log's end (a write
// cut short) is cut off; anything else (records added since, another file
// under the log's name) is left as it is, reported, and the text goes in
// again at the log's end.  So every line is in its log exactly once, and
// nothing the run did not write is cut away.  Several appends written to
// the log together are noted each with its own place: the rerun judges
// each by what stands there, in the order of the places.
//
// Without a place for the journal (its directory does not exist, a dry
// run) nothing is noted and a run behaves as if it had none; a journal
// that the file system refuses to take (once more after a failed write)
// is broken, and every step that needs a note counts as not done.  A step
// done outside the run that no rerun can take back (a notice rmail.exe
// took) whose note could not be written stays owed: it is written at the
// end of the run when the journal takes it then.
//
// May touch: nothing itself (declarations; see run_journal.cpp).
// Reports: nothing itself.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/platform/dosfile.h"

namespace mvk {

class RunJournal {
public:
    // Reads a leftover journal at `path` and opens it for appending.  A
    // last line without its line end (cut by a failure) does not count and
    // is cut off.
    void open(const std::string& path);
    // The journal found was written by an older version: it was not read
    // and is left as it is (refuse_foreign_journal()).
    bool foreign() const { return foreign_; }
    // A journal of an interrupted run was found at the start.
    bool resumed() const { return resumed_; }
    // The interrupted run noted jobs.
    bool any_handled() const { return !notes_.empty(); }
    // The interrupted run did this job (with `step`: that step of it).
    bool handled(const std::string& site, const std::string& name, const std::string& step = "") const;
    // The value of the interrupted run's last note of that step; nullptr
    // without one.
    const std::string* value(const std::string& site, const std::string& name, const std::string& step) const;
    struct Entry {
        std::string site, name, value;
    };
    // The interrupted run's last notes of `step`, one per job.
    std::vector<Entry> entries(const std::string& step) const;

    // This run has done the job, or `step` of it.  False when the note
    // could not be written: the step must count as not done.
    bool note(const std::string& site, const std::string& name, const std::string& step = "",
              const std::string& value = "");
    // The same for a step already done outside the run that no rerun can
    // take back (rmail.exe took a notice): when the note cannot be written
    // now it stays owed and is written when the run ends (finish_kept()).
    bool note_done_outside(const std::string& site, const std::string& name, const std::string& step,
                           const std::string& value = "");
    // The same for a step that a rerun found done by the interrupted run:
    // it counts as handled from now on.
    bool confirm(const std::string& site, const std::string& name, const std::string& step,
                 const std::string& value = "");
    // A note could not be written: nothing more is noted in this run.
    bool broken() const { return broken_; }
    // Forces the notes to disk (before the counter that covers them is
    // replaced).  False when that failed.
    bool sync();

    // Notes written together: from hold_notes() on, note() and confirm()
    // keep each note in memory, in order, and write_held_notes() writes all
    // of them with one write, where the caller's steps are complete (a
    // group's commit).  handled() answers for a held note as for a written
    // one.  A note whose step follows it at once outside the journal goes
    // out with the held ones before that step: the first note of an append
    // (append_once()), a step done outside the run (note_done_outside()),
    // and what the caller writes through itself; so do sync() and
    // finish_kept().  When the held notes cannot be written (once more
    // after a failed write) the journal is broken and every held note's
    // step counts as not done: the run is not complete, and the rerun does
    // those steps again.  end_holding() writes what is held and writes
    // every later note through.
    void hold_notes() { holding_ = true; }
    bool holding_notes() const { return holding_; }
    bool write_held_notes();
    bool end_holding();

    // The run is over: the journal is removed.  finish_kept() leaves it
    // for the next run (a run that could not finish its work) when it
    // names a job.
    void finish();
    void finish_kept();

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // site, name, step ("": the job)
    struct HeldNote {
        std::string line;  // framed
        bool outside;      // of a step done outside the run: owed when it cannot be written
    };
    bool add_note(const std::string& line, bool outside);
    bool write_through(const std::string& text);
    bool write_note(const std::string& line);
    void break_journal();
    bool reopen();
    void pay_owed();

    std::string path_;
    dosfs::File file_;
    std::map<Key, std::string> notes_;
    std::vector<std::string> owed_;  // framed notes not written yet
    std::vector<HeldNote> held_;     // noted while holding, not written yet
    bool holding_ = false;
    bool foreign_ = false;
    bool resumed_ = false;
    bool noted_ = false;
    bool broken_ = false;
};

// Appends `text` to `log` (open for appending; `text_mode` as it was
// opened) as step `done` of the job, noted first as step `at` with the
// log's size: true when the text is in the log and noted.  After a failed
// write the log is cut back to its old size.
bool append_once(RunJournal& journal, const std::string& site, const std::string& name, const std::string& at,
                 const std::string& done, dosfs::File& log, const std::string& text, bool text_mode);
// One text of append_all_once(): step `done` of job `name` of `site`.
struct LogAppend {
    std::string site, name, text;
};
// The same for several texts in one write: each is noted first as step
// `at` with the place its own text takes in the log (the log's size plus
// the texts before it), then all go into the log together, then each is
// noted as `done` (held, with a journal that holds its notes: the rerun
// finds the texts in place without these notes).  A crash in between
// leaves the log ending after some whole texts and perhaps a part of the
// next: the rerun finds the whole ones in place, cuts the part off and
// writes the rest again.  After a failed write the log is cut back to its
// old size and none counts as done.  True when every text is in the log
// and noted.
bool append_all_once(RunJournal& journal, const std::vector<LogAppend>& appends, const std::string& at,
                     const std::string& done, dosfs::File& log, bool text_mode);
// Before anything is appended to the log `path` in this run: each append
// of the interrupted run noted as `at` but not as `done` is confirmed when
// the log holds its text at the noted size; a part of its text at the
// log's end is cut off (with an error-log line); other text there, or
// another file, is left as it is (with an error-log line naming the log);
// in these cases the step stays to be done.  The notes are judged in the
// order of their places in the log: where the log ends at the place of an
// append that was not made, the later appends of the same run were not
// made either.  A note whose size does not fit a file offset is ignored.  False when the log could not be read or
// cut back: nothing may be appended to it.
bool recover_appends(RunJournal& journal, const std::string& at, const std::string& done, const std::string& path);

// Whether the journal at `path` was written by an older version (it has
// not the first line of this one's): a run would refuse to start.
bool journal_of_older_version(const std::string& path);
// A journal written by an older version: the screen and the error log say
// so ("Run journal >PATH< was written by an older version ...") and the
// caller ends the run before it reads a job.  False when it is none.
bool refuse_foreign_journal(const RunJournal& journal, const std::string& path);

// The framing of one field of a note and its reading back (false when
// `framed` is no framed field); for a value made of several fields of
// its own (a kept notice and its recipients).
std::string framed_field(const std::string& text);
bool unframed_field(const std::string& framed, std::string& text);
// A name as the error log may show it: each control byte as '?'.
std::string visible_name(const std::string& name);

}  // namespace mvk
