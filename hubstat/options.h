// options.h - hubstat's command line.
//
//   hubstat [--accounting FILE] [--maillog FILE] [--html OUT] [--help] [--version]
//
// Each option with a value takes it as the next word or after "="; options
// are read with getopt_long (common/options.h): "--" ends them.
#pragma once

#include <string>
#include <vector>

namespace hubstat {

struct Options {
    std::string accounting;  // DOS path of Morvik's accounting log, or empty
    std::string maillog;     // DOS path of Telvarn's mail log, or empty
    std::string html;        // DOS path of the HTML page to write, or empty
    bool help = false;
    bool version = false;
};

// False with `error` set for an unknown option, a missing or empty value,
// an option given twice or a stray word (also one after "--").
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error);

extern const char* const USAGE;

}  // namespace hubstat
