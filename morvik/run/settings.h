// settings.h - Morvik's program-wide values.
//
// Set by the entry (configuration file, environment, static file) and by
// the site walk (what the run did); read by the mail, news and accounting
// work.  One instance for the run.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#pragma once

#include <climits>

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
    long notices_sent = 0;  // copies of mail wall notices that rmail.exe took
    bool batcher_ran = false;
    int batcher = 0;
};

// The keywords of the worktype line.
enum class Worktype { None, Mail, News, Both, Wall, Extended };

// What a worktype line asks for.  `type` is the last keyword, in the order
// MAIL NEWS BOTH WALL EXTENDED, that the line contains; the kinds of work
// are those of every keyword it contains.
struct WorktypeLine {
    Worktype type = Worktype::None;
    bool mail = false;       // MAIL, BOTH, WALL, EXTENDED
    bool news = false;       // NEWS, BOTH, EXTENDED
    bool wall = false;       // WALL, EXTENDED: the mail wall is on
    bool wall_only = false;  // WALL: the wall only, no rewriting
};
WorktypeLine read_worktype(const std::string& line);

struct Settings {
    // entry
    bool enhanced_logging = false;   // MVKDEBUG holds "1"
    bool body_lengths_only = false;  // the count type asks for body lengths
    bool accounting_on = false;      // MAILAMOUNT set: accounting runs
    Worktype worktype = Worktype::None;
    std::string error_log;              // WAFADMIN
    std::string first_domain;           // WAFDOMAIN
    std::string default_second_domain;  // WAFSUBDOMAIN
    std::string accounting_log;         // MAILAMOUNT
    mvk::StaticValues static_values;    // spooldir, spooldir2, oldpath
    mvk::RunJournal journal;            // steps and jobs done, until the run is over
    bool summary = false;               // --summary given
    std::string metrics_file;           // --metrics FILE (a host path; empty: none)
    bool check_only = false;            // --check: the host checked, no run
};

Settings& g();

// What the run has done so far, set by the mail, news and accounting work.
struct RunProgress {
    bool length_charged = false;       // a length record was charged in this run
    bool counter_written = false;      // the walk wrote the new job index
    long lowest_unfinished_job = 0;    // the lowest job number whose handling failed (0: none)
    // The highest job number the walk found in the sites' spools before it
    // began: the jobs of this run.  A job numbered above it arrived during
    // the run and is the next run's.  LONG_MAX: no bound (no walk).
    long newest_job = LONG_MAX;
    int notices_kept = 0;              // refused mail notices that rmail.exe has not taken
    bool news_left = false;            // a batch file kept its old lines for want of an input: no batching
    // A batch file kept its old lines because the article copies it was to
    // name could not be flushed to disk: the batcher would send those
    // articles as they are, so it is not started (the next run makes the
    // copies and sends them).
    bool copies_not_on_disk = false;
    int accounting_trace_number = 99;  // numbers the accounting traces of enhanced logging
    RunFigures figures;                // for the line of --summary
};

RunProgress& run_progress();

using mvk::ProgramEnd;
using mvk::end_program;

}  // namespace morvik
