// check.h - Telvarn's --check.
//
// May touch: nothing itself (declaration; see check.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace telvarn {

// Every problem of the host's configuration that a run would meet, on the
// screen; 0 without problems, 1 with.  Changes nothing.
int check_host(const std::string& config_file);

}  // namespace telvarn
