// options.h - hubstat's command line.
//
//   hubstat [--accounting FILE] [--maillog FILE] [--adminlog FILE] --record DB
//   hubstat [--accounting FILE] [--maillog FILE] [--adminlog FILE] | --db DB
//           [--from DATE] [--to DATE] [--by day|week|month] [--top N]
//           [--format text|csv|json] [--html OUT]
//   hubstat --help | --version
//
// Each option with a value takes it as the next word or after "="; options
// are read with getopt_long (common/options.h): they stand anywhere, "--"
// ends them.  The options are one table (VALUE_OPTIONS in options.cpp):
// name, field, and the check its value must pass.
//
// May touch: nothing itself (declarations; see options.cpp).
// Reports: nothing itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hubstat/report.h"

namespace hubstat {

enum class Format { Text, Csv, Json };

struct Options {
    std::string accounting;  // DOS path of Morvik's accounting log, or empty
    std::string maillog;     // DOS path of Telvarn's mail log, or empty
    std::string adminlog;    // DOS path of Morvik's admin (error) log, or empty
    std::string record;      // DOS path of the history store to add to, or empty
    std::string db;          // DOS path of the history store to report from, or empty
    std::string from, to;    // "YYYY-MM-DD" or empty
    std::string by_text, top_text, format_text, html;
    Period by = Period::Day;
    size_t top = 10;
    Format format = Format::Text;
    bool help = false;
    bool version = false;
};

// False with `error` set for an unknown option, a missing, empty or wrong
// value, an option given twice or a stray word (also one after "--").
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error);

extern const char* const USAGE;

}  // namespace hubstat
