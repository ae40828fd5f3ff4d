// run_report.h - what a run tells the host's cron log and monitoring at its
// end: the start time of the --summary line, and the --metrics file in the
// node exporter's textfile format.
//
// May touch: nothing itself (declarations; see run_report.cpp).
// Reports: nothing itself.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace mvk {

// When a run began, by the wall clock (for the summary and the metrics)
// and by the steady one (for its duration).
struct RunClock {
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    double seconds_so_far() const;
    double start_seconds() const;  // since the epoch
    std::string start_text() const;  // "YYYY-MM-DDTHH:MM:SSZ", UTC
};

// One figure of a run: a gauge named PREFIX_NAME.
struct Metric {
    const char* name;
    const char* help;
    double value;
};

// The node exporter's textfile format: "# HELP", "# TYPE ... gauge" and
// the value of each metric, every name with `prefix` ("morvik") and "_".
std::string metrics_text(const char* prefix, const std::vector<Metric>& metrics);

// Puts the metrics in the host file `host` in one step (temporary file
// beside it, then rename).  A failure is named on standard error
// ("PROGRAM: metrics file >HOST< could not be written (CAUSE)"); the run's
// status stays what it was.  False then.
bool write_metrics(const char* program, const std::string& host, const std::string& text);

}  // namespace mvk
