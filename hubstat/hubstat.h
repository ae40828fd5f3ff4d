// hubstat.h - the hubstat program: a read-only report over the hub's logs.
//
// May touch: nothing itself (declaration; see hubstat.cpp).
// Reports: nothing itself.
#pragma once

namespace hubstat {

inline constexpr const char* VERSION = MVK_VERSION;  // one version for the three programs

// Runs the program; returns the exit status: 0 done, 1 a log could not be
// read or the page not written, 2 a command-line error.
int hubstat_main(int argc, char** argv);

}  // namespace hubstat
