// settings.cpp - Morvik's program-wide values.
#include "morvik/run/settings.h"

#include "common/linefile.h"

#include "morvik/run/run_state.h"

namespace morvik {

RunState& run_state() {
    static RunState state;
    return state;
}

Settings& g() { return run_state().settings; }

int worktype_code(const std::string& worktype) {
    static const char* const keywords[] = {"MAIL", "NEWS", "BOTH", "WALL", "EXTENDED"};
    int code = 0;
    for (int i = 0; i < 5; ++i)
        if (mvk::has(worktype, keywords[i])) code = i + 1;
    return code;
}

}  // namespace morvik
