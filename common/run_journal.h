// run_journal.h - the jobs a run has handled, kept until the run is over.
//
// A run notes each job it has handled, one line "SITE<TAB>NAME", in its
// journal ("morvik.jnl" beside Morvik's error log, "telvarn.jnl" beside
// Telvarn's mail log), and removes the journal when it is over.  A journal
// met at the start was left by a run that was killed or could not finish:
// the jobs it names were handled by that run and are not handled again, so
// a rerun completes the run instead of repeating it; steps of a job that
// cannot be repeated harmlessly (a charge, a bounce) are noted on their own,
// so that the job that was in hand is completed too.  Each note is on disk
// (flushed) before the next job is taken.  Without a usable journal (a
// directory that cannot be written, a dry run) nothing is noted and a run
// behaves as if it had none.
#pragma once

#include <set>
#include <string>

#include "common/platform/dosfile.h"

namespace mvk {

class RunJournal {
public:
    // Reads a leftover journal at `path` and opens it for appending.
    void open(const std::string& path);
    // A journal of an interrupted run was found at the start.
    bool resumed() const { return resumed_; }
    // The interrupted run noted jobs.
    bool any_handled() const { return !handled_.empty(); }
    // The interrupted run handled this job (with `step`: did that step of
    // it, a line "SITE<TAB>NAME<TAB>STEP").
    bool handled(const std::string& site, const std::string& name, const std::string& step = "") const;
    // This run has handled the job, or done `step` of it.
    void note(const std::string& site, const std::string& name, const std::string& step = "");
    // The run is over: the journal is removed.  finish_kept() leaves it
    // for the next run (a run that could not finish its work) when it
    // names a job.
    void finish();
    void finish_kept();

private:
    std::string path_;
    dosfs::File file_;
    std::set<std::string> handled_;
    bool resumed_ = false;
    bool noted_ = false;
};

}  // namespace mvk
