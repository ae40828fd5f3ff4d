// run_state.h - everything a Morvik run keeps while it lasts, in one object.
//
// A run begins with `run_state() = RunState{}`, so that nothing a run
// learnt reaches the next one in the same process (the fuzz harness and
// the tests run many).  State of the run belongs here, reached through the
// thin accessors of its module (g(), run_progress(), news_flags(), ...).
//
// May touch: nothing (plain data of the run).
// Reports: nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "morvik/accounting/accounting.h"
#include "morvik/mail/mail.h"
#include "morvik/news/article.h"
#include "morvik/run/settings.h"

namespace morvik {

struct RunState {
    Settings settings;                        // g()
    RunProgress progress;                     // run_progress()
    NewsFlags news;                           // news_flags()
    AmountLogState amount_log;                // what write_useramount knows of the log
    std::vector<std::string> copies_to_sync;  // article copies not flushed to disk yet
    std::map<std::string, ListedJobs> listed_jobs;  // each site's execute files, searched before the walk
};

RunState& run_state();

}  // namespace morvik
