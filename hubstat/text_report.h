// text_report.h - the report as aligned plain-text tables for the screen.
//
// Each log gets a head line with its path and totals, then its tables:
// a heading row, a rule, one row per name; the name column is as wide as
// its widest entry, the numbers are right-aligned.  The last line tells how
// many lines were not understood.
#pragma once

#include <string>

#include "hubstat/tally.h"

namespace hubstat {

std::string text_table(const Table& table);
std::string text_report(const Report& report);

// "N lines not understood" ("1 line ..." for one).
std::string not_understood_line(long long n);

}  // namespace hubstat
