// run_report.cpp - the start time of the --summary line and the --metrics
// file.
//
// May touch: the --metrics file (a host path) through the platform layer
// (replace_host_file: a temporary file beside it, renamed over it).
// Reports: standard error (a metrics file that could not be written).
#include "common/run_report.h"

#include <cstdio>
#include <ctime>

#include "common/platform/dosfs.h"
#include "common/platform/hostaccess.h"

#include "common/screen.h"

namespace mvk {

double RunClock::seconds_so_far() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - steady).count();
}

double RunClock::start_seconds() const {
    return std::chrono::duration<double>(wall.time_since_epoch()).count();
}

std::string RunClock::start_text() const {
    const std::time_t t = std::chrono::system_clock::to_time_t(wall);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string metrics_text(const char* prefix, const std::vector<Metric>& metrics) {
    std::string out;
    for (const Metric& m : metrics) {
        const std::string name = std::string(prefix) + "_" + m.name;
        out += "# HELP " + name + " " + m.help + "\n";
        out += "# TYPE " + name + " gauge\n";
        // Whole figures as integers, the rest to the microsecond.
        const long long whole = static_cast<long long>(m.value);
        out += name + " " +
               (static_cast<double>(whole) == m.value ? std::to_string(whole) : strf("%.6f", m.value)) + "\n";
    }
    return out;
}

bool write_metrics(const char* program, const std::string& host, const std::string& text) {
    const int err = dosfs::replace_host_file(host, text);
    if (err == 0) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: metrics file >%s< could not be written (%s)\n", program, host.c_str(),
                 dosfs::error_text(err).c_str());
    return false;
}

}  // namespace mvk
