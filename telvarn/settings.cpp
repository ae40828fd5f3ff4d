// settings.cpp - Telvarn's program-wide values and the start of a run that makes them anew.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#include "telvarn/settings.h"

#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/logs.h"

namespace telvarn {

void begin_run() {
    g() = Settings{};
    mvk::set_errlog_path(std::string());
    dosfs::forget_write_failure();
    dosfs::set_dry_run(false);  // dry only when this run's command line asks
}

Settings& g() {
    static Settings state;
    return state;
}

}  // namespace telvarn
