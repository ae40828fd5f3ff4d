// settings.cpp - Telvarn's program-wide values and the end of a run.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#include "telvarn/settings.h"

namespace telvarn {

Settings& g() {
    static Settings s;
    return s;
}

void end_program(int status) { throw ProgramEnd{status}; }

}  // namespace telvarn
