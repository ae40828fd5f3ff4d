// settings.h - Telvarn's program-wide values.
//
// Set by the entry (configuration file, environment, static file) and by
// the spool scan (new mail logged); read by the walk, the scan and the
// summary.  One instance for the run.
#pragma once

#include <string>

#include "common/platform/dosfile.h"
#include "common/program_end.h"
#include "common/run_journal.h"

namespace telvarn {

struct Settings {
    bool sdb = false;         // enhanced logging (MVKDEBUG holds "1")
    bool onlybody = false;    // count type asks for body lengths
    bool doreorg = false;     // a mail line was appended in this run
    std::string alias;        // node name, a blank, the further names
    std::string outlogfile;   // the mail log as configured
    dosfs::File counth;       // the mail log, open for appending during the walk
    bool counth_broken = false;  // an append failed: nothing more is appended
    bool counth_cut = false;     // the log ends inside a line: the first append ends it
    mvk::RunJournal journal;  // jobs logged, until the run is over
    bool finished = false;    // the run got through all of its steps

    // what the run did, for the line of --summary
    bool summary = false;     // --summary given
    long sites = 0;           // site list lines walked
    long mail_jobs = 0;       // mail jobs analysed
    long log_lines = 0;       // lines appended to the mail log
};

Settings& g();

using mvk::ProgramEnd;
using mvk::end_program;

}  // namespace telvarn
