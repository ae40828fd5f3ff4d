// export.h - the report for other programs: CSV and JSON, bytes as numbers.
//
// CSV holds the billing table: one row per period and site, with the mails
// and bytes of each log and their sums (RFC 4180 quoting).  JSON holds the
// whole report.  Names are shown() forms, so both are valid UTF-8.
//
// May touch: nothing itself (declarations; see export.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "hubstat/report.h"

namespace hubstat {

std::string csv_report(const Report& report);
std::string json_report(const Report& report);

}  // namespace hubstat
