// options.cpp - parsing hubstat's command line.
#include "hubstat/options.h"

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

const ValueOption VALUE_OPTIONS[] = {
    {"--accounting", &Options::accounting},
    {"--maillog", &Options::maillog},
    {"--html", &Options::html},
};

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            out.help = true;
            continue;
        }
        if (arg == "--version") {
            out.version = true;
            continue;
        }
        const ValueOption* option = nullptr;
        std::string value;
        bool has_value = false;
        for (const ValueOption& o : VALUE_OPTIONS) {
            const std::string name = o.name;
            if (arg == name) {
                option = &o;
                if (i + 1 < args.size()) {
                    value = args[++i];
                    has_value = true;
                }
            } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
                option = &o;
                value = arg.substr(name.size() + 1);
                has_value = true;
            }
        }
        if (option == nullptr) {
            error = arg.compare(0, 1, "-") == 0 ? mvk::strf("unknown option %s", arg.c_str())
                                                : mvk::strf("unexpected argument %s", arg.c_str());
            return false;
        }
        if (!has_value || value.empty()) {
            error = mvk::strf("%s needs a file name", option->name);
            return false;
        }
        std::string& field = out.*(option->field);
        if (!field.empty()) {
            error = mvk::strf("%s given twice", option->name);
            return false;
        }
        field = value;
    }
    return true;
}

}  // namespace hubstat
