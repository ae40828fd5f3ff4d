// options.cpp - the options both programs take before their configuration file.
#include "common/options.h"

#include <string_view>

#include "common/platform/dosfs.h"

namespace mvk {

Options read_options(int argc, char** argv) {
    Options o;
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help") {
        o.action = Options::Action::Help;
    } else if (first == "--version") {
        o.action = Options::Action::Version;
    } else if (first == "--dry-run") {
        dosfs::set_dry_run(true);
        o.config_arg = 2;
    }
    return o;
}

}  // namespace mvk
