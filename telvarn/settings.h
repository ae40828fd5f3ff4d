// settings.h - Telvarn's program-wide values.
//
// Set by the entry (configuration file, environment, static file) and by
// the spool scan (new mail logged); read by the walk, the scan and the
// summary.  One instance for the run.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#pragma once

#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/program_end.h"
#include "common/run_journal.h"

namespace telvarn {

struct Settings {
    bool enhanced_logging = false;  // MVKDEBUG holds "1"
    bool count_body_only = false;   // the count type asks for body lengths
    bool summarise_log = false;     // the mail log holds mail of this run (or of the one it completes)
    std::string host_names;         // node name, a blank, the further names
    std::string mail_log_path;      // the mail log as configured
    dosfs::File mail_log;           // open for appending during the walk
    bool mail_log_broken = false;   // an append failed: nothing more is appended
    bool mail_log_unended = false;  // the log ends inside a line: the first append ends it
    mvk::RunJournal journal;        // jobs logged, until the run is over
    std::vector<mvk::LogAppend> pending_lines;  // mail lines of the site analysed, not written yet
    size_t pending_bytes = 0;                   // their length
    long pending_jobs = 0;                      // jobs analysed since the first of them
    size_t pending_message = 0;                 // their place in the held output, for a failed write
    bool finished = false;          // the run got through all of its steps

    // what the run did, for the line of --summary
    bool summary_wanted = false;  // --summary given
    std::string metrics_file;     // --metrics FILE (a host path; empty: none)
    std::string cause;            // why the run ended before its end (the first cause named)
    bool check_only = false;      // --check: the host checked, no run
    long sites_walked = 0;        // site list lines walked
    long mail_jobs = 0;           // mail jobs analysed
    long log_lines = 0;           // lines appended to the mail log
};

// Makes the whole state of a new run, also of a second one in the same
// process: Telvarn's values above, no error log until the static file is
// read, no refused write counted, no dry run unless the command line asks.
// Nothing of an earlier run is left.
void begin_run();

Settings& g();

using mvk::ProgramEnd;
using mvk::end_program;

}  // namespace telvarn
