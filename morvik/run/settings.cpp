// settings.cpp - Morvik's program-wide values.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#include "morvik/run/settings.h"

#include "common/linefile.h"

namespace morvik {

Settings& g() {
    static Settings s;
    return s;
}

void end_program(int status) { throw ProgramEnd{status}; }

int worktype_code(const std::string& worktype) {
    static const char* const keywords[] = {"MAIL", "NEWS", "BOTH", "WALL", "EXTENDED"};
    int code = 0;
    for (int i = 0; i < 5; ++i)
        if (mvk::has(worktype, keywords[i])) code = i + 1;
    return code;
}

}  // namespace morvik
