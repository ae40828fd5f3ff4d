// text_report.h - the report as aligned plain-text tables for the screen.
//
// A head tells what was read, the period covered and when the report was
// made; then each log's section with its totals and its tables (a heading
// row, a rule, one row per name, a rule and the totals row), the traffic
// per period and site, the top-N tables and the wall refusals.  Columns
// are as wide as their widest entry in display cells (wide scripts take
// two), numbers are right-aligned, bytes in human units.  The last line
// tells how many lines were not understood.
//
// May touch: nothing itself (declarations; see text_report.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

#include "hubstat/report.h"

namespace hubstat {

// 512 -> "512 B", 6466 -> "6.3 KiB", then MiB, GiB, TiB, PiB, EiB.
std::string human_bytes(long long bytes);
// `part` of `whole` as "66.5%" ("0.0%" of nothing).
std::string share(long long part, long long whole);

// Name, Mails, Bytes and Share columns with a totals row; `totals` false
// leaves the rule and the totals row out (top-N tables).
std::string text_table(const Table& table, bool totals = true);
std::string text_report(const Report& report);

// "N lines not understood" ("1 line ..." for one).
std::string not_understood_line(long long n);

// Lays out rows of cells: the first row is the heading, a rule follows it;
// `right[i]` aligns column i right.  A row that is empty stands for a rule.
std::string text_columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

}  // namespace hubstat
