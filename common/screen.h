// screen.h - the programs' screen output and formatted texts.
//
// The screen is standard output.  strf() formats into a string of any
// length, so no value is ever cut to fit a buffer.
//
// May touch: nothing itself (declarations; see screen.cpp).
// Reports: nothing itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mvk {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints formatted text on the screen.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints text as it is.
void say_text(std::string_view text);

// Output held back: while a group of rewrites waits to be made durable,
// the screen text, the log lines and the journal notes that follow are
// kept in their order and given out together once the group is in place
// (so a message that depends on the group's outcome still stands where it
// belongs, and a note is never made before what it notes).
void hold_output();
bool output_held();
// Runs `action` now, or in its turn when output is held.
void in_turn(std::function<void()> action);
// A place in the held output for what is known only later; fill_held()
// gives it its action (none: nothing stands there).
size_t reserve_held();
void fill_held(size_t place, std::function<void()> action);
// Gives out what is held, in order, and holds no more.
void release_output();
// The place after everything held so far; release_held_until() gives out
// what is held before such a place, in order, and holds the rest.
size_t held_end();
void release_held_until(size_t end);

// At the end of a run: when a write was refused for lack of room, says so
// on the screen ("<program>: >FILE< could not be written (...), the run is
// not complete !"), since the error log has likely lost its lines as well.
// The same for the first input that was there and could not be read
// ("<program>: >FILE< could not be read (...), the run is not complete !").
// True when there was such a failure.
bool say_write_failure(const char* program);

// At the end of a dry run: every change a real run would have made, and the
// status it would have ended with.  Nothing when the run was a real one.
void say_dry_run_report(int status);

}  // namespace mvk
