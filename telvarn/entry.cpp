// entry.cpp - Telvarn's entry (not built yet).
#include "telvarn/telvarn.h"

#include <cstdio>

namespace telvarn {

int telvarn_main(int, char**) {
    std::puts("Telvarn V1.41: the incoming mail counter is not built yet.");
    return 1;
}

}  // namespace telvarn
