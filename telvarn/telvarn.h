// telvarn.h - Telvarn, the incoming mail counter.
//
// May touch: nothing itself (declaration; see entry.cpp).
// Reports: nothing itself.
#pragma once

namespace telvarn {

// The whole program: returns the exit status.
int telvarn_main(int argc, char** argv);

}  // namespace telvarn
