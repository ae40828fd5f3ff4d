// fault.cpp - the fault seam of test builds (see fault.h).
#include "common/platform/fault.h"

#ifdef MVK_FAULT_SEAM

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace dosfs::fault {
namespace {

struct Seam {
    long at = 0;          // operation that fails or kills; 0: none
    std::string mode;     // "kill", "fail" or "full"
    long count = 0;
    bool full = false;
    bool refused = false;  // a write was refused for lack of room
    bool ready = false;
};

Seam& seam() {
    static Seam s;
    return s;
}

void write_count() {
    const char* out = std::getenv("MVK_FAULT_COUNT");
    if (out == nullptr || *out == '\0') return;
    if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%ld\n", seam().count);
        std::fclose(f);
    }
}

void note(const char* what, const char* op) {
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, op, std::strlen(op));
    (void)!write(2, "\n", 1);
}

// ENOSPC for an operation of a full disk; the first one is noted on the
// error stream, so that a test knows a write was refused.
int refuse(const char* op) {
    Seam& s = seam();
    if (!s.refused && std::getenv("MVK_FAULT_NOTES") != nullptr) note("fault seam: no room for ", op);
    s.refused = true;
    return ENOSPC;
}

void prepare() {
    Seam& s = seam();
    s.ready = true;
    if (const char* spec = std::getenv("MVK_FAULT")) {
        char* end = nullptr;
        s.at = std::strtol(spec, &end, 10);
        if (end != nullptr && *end == ':') s.mode = end + 1;
    }
    std::atexit(write_count);
}

}  // namespace

int check(const char* op) {
    Seam& s = seam();
    if (!s.ready) prepare();
    ++s.count;
    // A full disk refuses what needs room; renames, second names, deletes
    // and the flush of a directory still work.
    const bool needs_room = std::strcmp(op, "rename") != 0 && std::strcmp(op, "remove") != 0 &&
                            std::strcmp(op, "link") != 0 && std::strcmp(op, "dirsync") != 0;
    if (s.full) return needs_room ? refuse(op) : 0;
    if (s.at == 0 || s.count != s.at) return 0;
    if (s.mode == "kill") {
        // Nothing buffered reaches the disk: a real crash at this point.
        note("fault seam: killed at ", op);
        std::signal(SIGKILL, SIG_DFL);
        kill(getpid(), SIGKILL);
        _exit(137);
    }
    if (s.mode == "full") {
        s.full = true;
        return needs_room ? refuse(op) : 0;
    }
    return EIO;
}

int group_files() {
    static const int n = [] {
        const char* v = std::getenv("MVK_FAULT_GROUP");
        return v == nullptr ? 0 : std::atoi(v);
    }();
    return n;
}

}  // namespace dosfs::fault

#endif
