// dosproc.h - programs started and the console.
//
// The command interpreter is /bin/sh -c LINE, run in the host directory of
// the current DOS directory.  A program whose arguments come from outside is
// started without a shell.  The caller waits in both cases.  Listings kept
// by the layer are forgotten afterwards, since the program may have changed
// any directory.
//
// May touch: nothing itself (declarations; see dosproc.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

namespace dosfs {

// Exit status of the command line, or -1 when it could not be started.
int run_shell(const std::string& line);
// `program` looked up on PATH, with `args` as its arguments and its standard
// input read from the DOS file `input` (none when empty).
int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input);

// How many programs this process has started (or tried to): a copy of a
// file read before the count changed may be stale.
unsigned long programs_started();

// Quotes a text for /bin/sh as one word.
std::string shell_quote(const std::string& text);

bool console_is_terminal();
// Clears the screen, only when standard output is a terminal.
void clear_screen();

}  // namespace dosfs
