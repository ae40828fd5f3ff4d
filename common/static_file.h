// static_file.h - readers of the host's static file (path in WAFFLE).
//
// Morvik reads it in two fixed modes (spool directory; old news path),
// Telvarn looks up one key per call.  Both read it as text, 199 characters
// per read, testing each line in lower case.
//
// May touch: nothing itself (declarations; see static_file.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace mvk {

// Morvik's values, filled by the two modes.
struct StaticValues {
    std::string spooldir;   // mode 1: lower case, backslashes
    std::string spooldir2;  // copy of spooldir
    std::string oldpath;    // mode 0: the host's news name, lower case
};

enum StaticMode { STATIC_NEWS_NAME = 0, STATIC_SPOOL = 1 };
// Morvik's get_from_static(typ); `first_domain` is the fallback news name.
void morvik_static(int typ, StaticValues& values, const std::string& first_domain);

// Telvarn's get_from_static(key, value): true and the value in `value` when
// a line begins with the key, else false with `value` unchanged.
bool telvarn_static(const std::string& key, std::string& value);

}  // namespace mvk
