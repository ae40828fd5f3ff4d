// options.cpp - the command lines of the three programs, read with getopt_long.
//
// May touch: nothing (command-line words only).
// Reports: standard error (a usage error: the line naming it and the usage
// text).
#include "common/options.h"

#include <cstdio>
#include <getopt.h>

#include "common/platform/dosfs.h"

namespace mvk {
namespace {

// getopt_long's codes of the table's options lie above every short option
// character; 1 is its code of a word that is no option.
constexpr int FIRST_CODE = 256;
constexpr int WORD_CODE = 1;

enum ProgramOption { DRY_RUN, SUMMARY, HELP, VERSION, METRICS, CHECK };
const std::vector<LongOption> PROGRAM_OPTIONS = {
    {"dry-run", false},
    {"summary", false},
    {"help", false},
    {"version", false},
    {"metrics", true},
    {"check", false},
};

}  // namespace

bool read_command_line(const std::vector<std::string>& args, const std::vector<LongOption>& table,
                       std::vector<CommandWord>& words, CommandLineError& error) {
    words.clear();
    error = CommandLineError{};
    std::vector<std::string> store(args);
    std::vector<char*> argv;
    static char program[] = "program";
    argv.push_back(program);
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    std::vector<option> longopts;
    for (size_t i = 0; i < table.size(); ++i)
        longopts.push_back({table[i].name, table[i].takes_value ? required_argument : no_argument, nullptr,
                            FIRST_CODE + static_cast<int>(i)});
    longopts.push_back({nullptr, 0, nullptr, 0});

    // "-": every word in its order (independent of POSIXLY_CORRECT), words
    // that are no option given back as code 1; ":": a missing value is told
    // apart and nothing is printed.  optind 0 starts getopt afresh, also for
    // a second run in the same process.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv.data(), "-:", longopts.data(), nullptr)) != -1;) {
        if (c == WORD_CODE) {
            words.push_back({CommandWord::NOT_AN_OPTION, optarg});
        } else if (c == ':') {
            error.kind = CommandLineError::Kind::MissingValue;
            error.word = std::string("--") + table[static_cast<size_t>(optopt - FIRST_CODE)].name;
            return false;
        } else if (c == '?') {
            error.kind = CommandLineError::Kind::UnknownOption;
            const bool short_option = optopt > 0 && optopt < FIRST_CODE;
            error.word = short_option ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            return false;
        } else {
            words.push_back({c - FIRST_CODE, optarg != nullptr ? optarg : ""});
        }
    }
    // The words after "--".
    for (int i = optind; i < argc; ++i) words.push_back({CommandWord::NOT_AN_OPTION, argv[static_cast<size_t>(i)]});
    return true;
}

Options read_options(int argc, char** argv) {
    Options o;
    std::vector<CommandWord> words;
    CommandLineError error;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!read_command_line(args, PROGRAM_OPTIONS, words, error)) {
        o.action = Options::Action::UsageError;
        o.error = error.kind == CommandLineError::Kind::MissingValue ? error.word + " needs a file name"
                                                                     : "unknown option " + error.word;
        return o;
    }
    bool dry_run = false, help = false, version = false;
    for (const CommandWord& w : words) {
        switch (w.option) {
        case CommandWord::NOT_AN_OPTION:
            if (o.has_config) {
                o.action = Options::Action::UsageError;
                o.error = "unexpected argument " + w.value + " (only one configuration file)";
                return o;
            }
            o.has_config = true;
            o.config = w.value;
            break;
        case DRY_RUN: dry_run = true; break;
        case SUMMARY: o.summary = true; break;
        case HELP: help = true; break;
        case VERSION: version = true; break;
        case METRICS: o.metrics = w.value; break;
        case CHECK: o.check = true; break;
        }
    }
    if (help)
        o.action = Options::Action::Help;
    else if (version)
        o.action = Options::Action::Version;
    else if (dry_run || o.check)
        dosfs::set_dry_run(true);
    return o;
}

void show_usage_error(const char* program, const Options& options, const std::string& usage) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n%s", program, options.error.c_str(), usage.c_str());
}

}  // namespace mvk
