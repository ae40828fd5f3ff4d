// program_end.h - the end of a program from deep inside its work.
//
// end_program throws a ProgramEnd that the program's main catches: the
// stack unwinds, open files are closed, and main returns the status.
//
// May touch: nothing (a type and the function that throws it).
// Reports: nothing.
#pragma once

namespace mvk {

struct ProgramEnd {
    int status;
};

// Ends the program with `status` (unwinds to the program's main).
[[noreturn]] inline void end_program(int status) { throw ProgramEnd{status}; }

}  // namespace mvk
