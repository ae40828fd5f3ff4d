// screen.cpp - formatted texts and screen output.
//
// May touch: no file (standard output only; output held by a group of rewrites
// is kept in memory until released).
// Reports: the screen: every say() and say_text(), the refused-write line and
// the dry-run report.
#include "common/screen.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <iterator>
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

struct Held {
    bool on = false;
    bool releasing = false;  // a part given out: what its actions say goes out at once
    size_t base = 0;         // the place of actions[0]
    std::vector<std::function<void()>> actions;
};


Held& held() {
    static Held h;
    return h;
}

bool holding() { return held().on && !held().releasing; }

void put_screen(std::string text) {
    if (holding()) {
        held().actions.push_back([t = std::move(text)] { std::fwrite(t.data(), 1, t.size(), stdout); });
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void hold_output() { held().on = true; }

bool output_held() { return held().on; }

void in_turn(std::function<void()> action) {
    if (holding())
        held().actions.push_back(std::move(action));
    else
        action();
}

size_t reserve_held() {
    held().actions.emplace_back();
    return held().base + held().actions.size() - 1;
}

void fill_held(size_t place, std::function<void()> action) {
    Held& h = held();
    if (place >= h.base && place - h.base < h.actions.size()) h.actions[place - h.base] = std::move(action);
}

size_t held_end() { return held().base + held().actions.size(); }

void release_held_until(size_t end) {
    Held& h = held();
    if (!h.on || end <= h.base) return;
    const size_t n = std::min(end - h.base, h.actions.size());
    std::vector<std::function<void()>> actions(std::make_move_iterator(h.actions.begin()),
                                               std::make_move_iterator(h.actions.begin() + static_cast<long>(n)));
    h.actions.erase(h.actions.begin(), h.actions.begin() + static_cast<long>(n));
    h.base += n;
    // They come before everything still held: what they give out goes out now.
    h.releasing = true;
    for (auto& a : actions)
        if (a) a();
    h.releasing = false;
}

void release_output() {
    Held& h = held();
    std::vector<std::function<void()>> actions;
    actions.swap(h.actions);
    h.base += actions.size();
    h.on = false;
    for (auto& a : actions)
        if (a) a();
}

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
    put_screen(std::move(s));
}

void say_text(std::string_view text) { put_screen(std::string(text)); }

// The refused-write line and the dry-run report are fixed texts, exact on purpose, spelling and language included;
// the run, safety and reliability tests pin them.
bool say_write_failure(const char* program) {
    const dosfs::WriteFailure& full = dosfs::write_failure();
    const dosfs::WriteFailure& unread = dosfs::read_failure();
    if (full.err != 0)
        say("\n%s: >%s< could not be written (%s), the run is not complete !\n", program, full.path.c_str(),
            dosfs::error_text(full.err).c_str());
    if (unread.err != 0)
        say("\n%s: >%s< could not be read (%s), the run is not complete !\n", program, unread.path.c_str(),
            dosfs::error_text(unread.err).c_str());
    return full.err != 0 || unread.err != 0;
}

void say_dry_run_report(int status) {
    if (!dosfs::dry_run()) return;
    say_text("\n");
    for (const auto& line : dosfs::dry_run_report()) say("%s\n", line.c_str());
    say("dry-run: nothing was changed; a real run would end with status %d\n", status);
}

}  // namespace mvk
