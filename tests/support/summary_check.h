// summary_check.h - the tail of a --summary line: ", status N, started
// YYYY-MM-DDTHH:MM:SSZ", with the start time checked against the clock
// around the run instead of pinned.
//
// May touch: nothing.
// Reports: nothing.
#pragma once

#include <ctime>
#include <regex>
#include <string>

namespace testsupport {

// The clock before a run, whole seconds: a start time is never earlier.
inline std::time_t clock_now() { return std::time(nullptr); }

// True when `line` ends with ", status STATUS, started T" for a UTC time T
// from `before` to now.  `why` says what did not fit.
inline bool ends_with_status_and_start(const std::string& line, int status, std::time_t before, std::string& why) {
    const std::regex tail(", status (-?[0-9]+), started ([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z\n?$");
    std::smatch m;
    if (!std::regex_search(line, m, tail)) {
        why = "no status and start time at the end of >" + line + "<";
        return false;
    }
    if (std::stoi(m[1]) != status) {
        why = "status " + m[1].str() + ", wanted " + std::to_string(status);
        return false;
    }
    std::tm t{};
    t.tm_year = std::stoi(m[2]) - 1900;
    t.tm_mon = std::stoi(m[3]) - 1;
    t.tm_mday = std::stoi(m[4]);
    t.tm_hour = std::stoi(m[5]);
    t.tm_min = std::stoi(m[6]);
    t.tm_sec = std::stoi(m[7]);
    const std::time_t started = timegm(&t);
    if (started < before || started > clock_now()) {
        why = "start time " + m[0].str() + " is not the time of the run";
        return false;
    }
    return true;
}

}  // namespace testsupport
