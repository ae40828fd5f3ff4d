// screen.h - the programs' screen output and formatted texts.
//
// The screen is standard output.  strf() formats into a string of any
// length, so no value is ever cut to fit a buffer.
#pragma once

#include <string>
#include <string_view>

namespace mvk {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints formatted text on the screen.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints text as it is.
void say_text(std::string_view text);

// At the end of a run: when a write was refused for lack of room, says so
// on the screen ("<program>: >FILE< could not be written (...), the run is
// not complete !"), since the error log has likely lost its lines as well.
// True when there was such a failure.
bool say_write_failure(const char* program);

// At the end of a dry run: every change a real run would have made, and the
// status it would have ended with.  Nothing when the run was a real one.
void say_dry_run_report(int status);

}  // namespace mvk
