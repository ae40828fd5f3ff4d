// settings.h - Morvik's program-wide values.
//
// Set by the entry (configuration file, environment, static file) and by
// the site walk (what the run did); read by the mail, news and accounting
// work.  One instance for the run.
#pragma once

#include <string>

#include "common/program_end.h"
#include "common/run_journal.h"
#include "common/static_file.h"

namespace morvik {

// The figures of a run.  The batcher's status is that of the news batcher
// (-1: it could not be started); `batcher_ran` is false when it was not
// started (NOBATCH, or the run ended before).
struct RunFigures {
    long sites = 0;      // site list lines walked
    long new_jobs = 0;   // new jobs met (above the job index)
    long charged = 0;    // jobs whose record reached the accounting log
    long rewritten = 0;  // jobs rewritten into a site's domain
    long refused = 0;    // jobs refused by the mail wall
    long copies = 0;     // article copies made in the temporary news spool
    bool batcher_ran = false;
    int batcher = 0;
};

struct Settings {
    // entry
    bool sdb = false;         // enhanced logging (MVKDEBUG holds "1")
    bool onlybody = false;    // count type asks for body lengths
    bool mailamount = false;  // MAILAMOUNT set: accounting runs
    int cmdtype = 0;          // worktype code 0..5
    std::string admfile;      // WAFADMIN: error log
    std::string de;           // WAFDOMAIN: first domain
    std::string subsec;       // WAFSUBDOMAIN: default second domain
    std::string amountadmin;  // MAILAMOUNT: accounting log
    mvk::StaticValues stat;   // spooldir, spooldir2, oldpath
    bool domadm = false;      // a length record was charged in this run
    bool counter_written = false;  // the walk wrote the new job index
    mvk::RunJournal journal;  // steps and jobs done, until the run is over
    long unfinished = 0;      // the lowest job number whose handling failed (0: none)
    int notices_kept = 0;     // refused mail notices that rmail.exe has not taken

    int maillogrun = 99;      // numbers the accounting traces of enhanced logging

    // what the run did, for the line of --summary
    bool summary = false;     // --summary given
    RunFigures figures;
};

Settings& g();

using mvk::ProgramEnd;
using mvk::end_program;

// The worktype code of a worktype line: the last keyword, in the order
// MAIL NEWS BOTH WALL EXTENDED, that the line contains.
int worktype_code(const std::string& worktype);

}  // namespace morvik
