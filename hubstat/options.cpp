// options.cpp - parsing hubstat's command line.
#include "hubstat/options.h"

#include "common/options.h"
#include "common/screen.h"

namespace hubstat {

const char* const USAGE =
    "Usage: hubstat [--accounting FILE] [--maillog FILE] [--html OUT] [--help] [--version]\n"
    "Reports mail counts and bytes per site and per user from Morvik's accounting\n"
    "log and Telvarn's mail log.  FILE and OUT are DOS paths (drives from DOS_DRIVES).\n"
    "  --accounting FILE  Morvik's accounting log, e.g. c:\\waffle\\admin\\mailadm\n"
    "  --maillog FILE     Telvarn's mail log, e.g. c:\\waffle\\admin\\mailcnt\n"
    "  --html OUT         also write the report as one HTML page to OUT\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

namespace {

struct ValueOption {
    const char* name;
    std::string Options::*field;
};

struct FlagOption {
    const char* name;
    bool Options::*field;
};

// One line an option; names without the leading "--".
const ValueOption VALUE_OPTIONS[] = {
    {"accounting", &Options::accounting},
    {"maillog", &Options::maillog},
    {"html", &Options::html},
};

const FlagOption FLAG_OPTIONS[] = {
    {"help", &Options::help},
    {"version", &Options::version},
};

constexpr size_t VALUE_COUNT = sizeof VALUE_OPTIONS / sizeof VALUE_OPTIONS[0];

// The table for the shared reader: the value options first, then the flags.
std::vector<mvk::LongOption> option_table() {
    std::vector<mvk::LongOption> table;
    for (const ValueOption& o : VALUE_OPTIONS) table.push_back({o.name, true});
    for (const FlagOption& o : FLAG_OPTIONS) table.push_back({o.name, false});
    return table;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error) {
    std::vector<mvk::CommandWord> words;
    mvk::CommandLineError bad;
    if (!mvk::read_command_line(args, option_table(), words, bad)) {
        error = bad.kind == mvk::CommandLineError::Kind::MissingValue
                    ? mvk::strf("%s needs a file name", bad.word.c_str())
                    : mvk::strf("unknown option %s", bad.word.c_str());
        return false;
    }
    for (const mvk::CommandWord& w : words) {
        if (w.option == mvk::CommandWord::NOT_AN_OPTION) {
            error = mvk::strf("unexpected argument %s", w.value.c_str());
            return false;
        }
        const auto index = static_cast<size_t>(w.option);
        if (index >= VALUE_COUNT) {
            out.*(FLAG_OPTIONS[index - VALUE_COUNT].field) = true;
            continue;
        }
        const ValueOption& option = VALUE_OPTIONS[index];
        if (w.value.empty()) {
            error = mvk::strf("--%s needs a file name", option.name);
            return false;
        }
        std::string& field = out.*(option.field);
        if (!field.empty()) {
            error = mvk::strf("--%s given twice", option.name);
            return false;
        }
        field = w.value;
    }
    return true;
}

}  // namespace hubstat
