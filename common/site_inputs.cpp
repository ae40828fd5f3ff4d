// site_inputs.cpp - the count of site beginnings behind the input copies.
//
// May touch: nothing (counts site beginnings).
// Reports: nothing.
#include "common/site_inputs.h"

namespace mvk {

unsigned long& site_inputs_generation() {
    static unsigned long n = 0;
    return n;
}

}  // namespace mvk
