// screen.cpp - formatted texts and screen output.
#include "common/screen.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

namespace mvk {
namespace {

std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string strf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

void say_text(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool say_write_failure(const char* program) {
    const dosfs::WriteFailure& full = dosfs::write_failure();
    if (full.err == 0) return false;
    say("\n%s: >%s< could not be written (%s), the run is not complete !\n", program, full.path.c_str(),
        dosfs::error_text(full.err).c_str());
    return true;
}

void say_dry_run_report(int status) {
    if (!dosfs::dry_run()) return;
    say_text("\n");
    for (const auto& line : dosfs::dry_run_report()) say("%s\n", line.c_str());
    say("dry-run: nothing was changed; a real run would end with status %d\n", status);
}

}  // namespace mvk
