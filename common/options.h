// options.h - the command lines of the three programs, read with getopt_long.
//
// Options stand anywhere among the other words ("morvik CONFIG --dry-run"),
// "--" ends them, a value follows its option as the next word or after "=".
// Each program keeps its options in one table; read_command_line() gives
// the words back in their order, options by their place in that table.
//
// May touch: nothing itself (declarations; see options.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

namespace mvk {

// One long option: "--name", with a value or without.
struct LongOption {
    const char* name;  // without the leading "--"
    bool takes_value;
};

// One word of a command line after reading: an option (its index in the
// table and its value) or a word that is no option (NOT_AN_OPTION).
struct CommandWord {
    static constexpr int NOT_AN_OPTION = -1;
    int option;
    std::string value;
};

struct CommandLineError {
    enum class Kind { None, UnknownOption, MissingValue };
    Kind kind = Kind::None;
    std::string word;  // the word as given (UnknownOption) or "--name" (MissingValue)
};

// Reads `args` (the words after the program name) against `table`.  A word
// that begins with "-" (a lone "-" is no option) and is not in the table is
// an unknown option; so is a value given to an option that takes none.
// False with `error` set at the first such word.
bool read_command_line(const std::vector<std::string>& args, const std::vector<LongOption>& table,
                       std::vector<CommandWord>& words, CommandLineError& error);

// Morvik's and Telvarn's command line: options and one configuration file.
struct Options {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    bool has_config = false;  // false: the configuration file is missing
    std::string config;       // the configuration file
    bool summary = false;     // --summary: one line of figures at the end
    bool check = false;       // --check: the host's configuration checked, nothing run
    std::string metrics;      // --metrics FILE: a host path for the run's figures (empty: none)
    std::string error;        // UsageError: what is wrong with the command line
};

// Reads --dry-run (switches the platform layer's dry run on for a run),
// --check (switches it on as well: a check changes nothing), --summary,
// --metrics FILE, --help, --version and the configuration file.  An unknown
// option or a second word that is no option is a usage error.
Options read_options(int argc, char** argv);

// A usage error on the error stream: "PROGRAM: what is wrong", then `usage`.
void show_usage_error(const char* program, const Options& options, const std::string& usage);

}  // namespace mvk
