// walk.h - Telvarn's walk over its site list.
//
// May touch: nothing itself (declarations; see walk.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace telvarn {

// Enters each listed site's directory below the current (spool) directory
// and scans it; ends the program (status -1) when a site directory cannot
// be left.
void work(const std::string& site_list_path);

// The site entry of a site list line: empty for a "#" line, else the text
// before the first "#", then before the first blank.
std::string site_entry(const std::string& line);

}  // namespace telvarn
