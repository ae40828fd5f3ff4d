// run_journal.h - the steps a run has done, kept until the run is over.
//
// A run notes each step of a job once it is complete and on its way to
// disk ("SITE<TAB>NAME<TAB>STEP", some with a value after another tab: a
// charge, a rewrite, a notice sent) and, when every step of the job is
// done, the job itself ("SITE<TAB>NAME"), in its journal ("morvik.jnl"
// beside Morvik's error log, "telvarn.jnl" beside Telvarn's mail log); it
// removes the journal when the run is over.  A journal met at the start
// was left by a run that was killed or could not finish: the steps it
// names are not done again, so a rerun does exactly what that run did not.
// A step whose note could not be written counts as not done.
//
// An append to a log (a charge, a mail line) is noted twice: before it,
// with the log's size, its identity (device and inode) and the text
// appended; after it, as done.  A rerun that finds the first note without
// the second judges the log by what stands at the noted size: the whole
// text counts as the append made; a part of it at the log's end (a write
// cut short) is cut off; anything else (records added since, another file
// under the log's name) is left as it is, reported, and the text goes in
// again at the log's end.  So every line is in its log exactly once, and
// nothing the run did not write is cut away.
//
// Without a place for the journal (its directory does not exist, a dry
// run) nothing is noted and a run behaves as if it had none; a journal
// that the file system refuses to take is broken, and every step that
// needs a note counts as not done.
//
// May touch: nothing itself (declarations; see run_journal.cpp).
// Reports: nothing itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"

namespace mvk {

class RunJournal {
public:
    // Reads a leftover journal at `path` and opens it for appending.  A
    // last line without its line end (cut by a failure) does not count and
    // is cut off.
    void open(const std::string& path);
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
    // The same for a step that a rerun found done by the interrupted run:
    // it counts as handled from now on.
    bool confirm(const std::string& site, const std::string& name, const std::string& step,
                 const std::string& value = "");
    // A note could not be written: nothing more is noted in this run.
    bool broken() const { return broken_; }
    // Forces the notes to disk (before the counter that covers them is
    // replaced).  False when that failed.
    bool sync();

    // The run is over: the journal is removed.  finish_kept() leaves it
    // for the next run (a run that could not finish its work) when it
    // names a job.
    void finish();
    void finish_kept();

private:
    std::string path_;
    dosfs::File file_;
    std::map<std::string, std::string> notes_;  // key "SITE\tNAME[\tSTEP]" -> value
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
// Before anything is appended to the log `path` in this run: each append
// of the interrupted run noted as `at` but not as `done` is confirmed when
// the log holds its text at the noted size; a part of its text at the
// log's end is cut off (with an error-log line); other text there, or
// another file, is left as it is (with an error-log line naming the log);
// in these cases the step stays to be done.  A note whose size does not
// fit a file offset is ignored.  False when the log could not be read or
// cut back: nothing may be appended to it.
bool recover_appends(RunJournal& journal, const std::string& at, const std::string& done, const std::string& path);

}  // namespace mvk
