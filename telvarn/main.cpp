// main.cpp - the telvarn program.
//
// May touch: nothing itself (reads DOS_DRIVES through the platform layer).
// Reports: standard error (an ignored DOS_DRIVES entry).
#include <cstdio>

#include "common/platform/dosfs.h"

#include "telvarn/telvarn.h"

int main(int argc, char** argv) {
    for (const auto& entry : dosfs::init())
        std::fprintf(stderr, "telvarn: DOS_DRIVES entry >%s< ignored (use X=/absolute/dir)\n", entry.c_str());
    return telvarn::telvarn_main(argc, argv);
}
