// options.h - the options both programs take before their configuration file.
#pragma once

namespace mvk {

struct Options {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    int config_arg = 1;  // argv index of the configuration file
};

// "--help" or "--version" as the first argument asks for that text alone;
// "--dry-run" switches the platform layer's dry run on and moves the
// configuration file one argument on.
Options read_options(int argc, char** argv);

}  // namespace mvk
