// settings.cpp - Telvarn's program-wide values and the end of a run.
#include "telvarn/settings.h"

namespace telvarn {

Settings& g() {
    static Settings s;
    return s;
}

}  // namespace telvarn
