// fault.cpp - the fault seam of test builds (see fault.h).
//
// May touch: test builds only: the files named by MVK_FAULT_TRACE (appended
// to) and MVK_FAULT_COUNT (written); the release build compiles it away.
// Reports: standard error ("fault seam: killed at OP", and with
// MVK_FAULT_NOTES the first refused write).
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
    std::string mode;     // "kill", "fail", "full", "eacces", "erofs" or "eperm"
    std::string under;    // MVK_FAULT_PATH: only operations here fail
    long count = 0;
    bool full = false;     // from the fault point on, writes are refused
    int refusal = ENOSPC;  // with this errno
    bool refused = false;  // a write was refused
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

// The errno of a refused operation; the first one is noted on the error
// stream, so that a test knows a write was refused.
int refuse(const char* op) {
    Seam& s = seam();
    if (!s.refused && std::getenv("MVK_FAULT_NOTES") != nullptr)
        note(s.refusal == ENOSPC ? "fault seam: no room for " : "fault seam: refused ", op);
    s.refused = true;
    return s.refusal;
}

// A path the fault applies to: every one without MVK_FAULT_PATH.
bool applies_to(const std::string& host) {
    const std::string& under = seam().under;
    if (under.empty()) return true;
    return host.compare(0, under.size(), under) == 0 &&
           (host.size() == under.size() || host[under.size()] == '/' || under.back() == '/');
}

void take_spec(const char* spec) {
    Seam& s = seam();
    char* end = nullptr;
    s.at = std::strtol(spec, &end, 10);
    if (end != nullptr && *end == ':') s.mode = end + 1;
    s.refusal = s.mode == "eacces" ? EACCES : s.mode == "erofs" ? EROFS : s.mode == "eperm" ? EPERM : ENOSPC;
}

void prepare() {
    Seam& s = seam();
    s.ready = true;
    if (const char* spec = std::getenv("MVK_FAULT")) take_spec(spec);
    if (const char* under = std::getenv("MVK_FAULT_PATH")) s.under = under;
    std::atexit(write_count);
}

}  // namespace

// MVK_FAULT_TRACE names a file that receives one line per counted
// operation: "N OP HOSTPATH", for tests of the order of the steps.
void trace(long n, const char* op, const std::string& host) {
    const char* out = std::getenv("MVK_FAULT_TRACE");
    if (out == nullptr || *out == '\0') return;
    if (FILE* f = std::fopen(out, "a")) {
        std::fprintf(f, "%ld %s %s\n", n, op, host.c_str());
        std::fclose(f);
    }
}

int check(const char* op, const std::string& host) {
    Seam& s = seam();
    if (!s.ready) prepare();
    ++s.count;
    trace(s.count, op, host);
    // A full disk refuses what needs room; renames, second names, deletes
    // and truncations still work.  A refusing file system refuses them all,
    // but the flush of a directory, which writes nothing of the program's,
    // is never refused.
    const bool needs_room = std::strcmp(op, "dirsync") != 0 &&
                            (s.refusal != ENOSPC ||
                             (std::strcmp(op, "rename") != 0 && std::strcmp(op, "remove") != 0 &&
                              std::strcmp(op, "link") != 0 && std::strcmp(op, "truncate") != 0));
    if (s.full) return needs_room && applies_to(host) ? refuse(op) : 0;
    if (s.at == 0 || s.count != s.at) return 0;
    if (s.mode == "kill") {
        // Nothing buffered reaches the disk: a real crash at this point.
        note("fault seam: killed at ", op);
        std::signal(SIGKILL, SIG_DFL);
        kill(getpid(), SIGKILL);
        _exit(137);
    }
    if (s.mode == "full" || s.mode == "eacces" || s.mode == "erofs" || s.mode == "eperm") {
        s.full = true;
        return needs_room && applies_to(host) ? refuse(op) : 0;
    }
    return EIO;
}

namespace {

struct ReadSeam {
    long at = 0;         // operation that fails; 0: none
    int err = 0;         // with this errno
    bool onwards = false;  // and every later one
    std::string under;   // MVK_FAULT_READ_PATH: only operations here count
    long count = 0;
    bool ready = false;
};

ReadSeam& read_seam() {
    static ReadSeam s;
    return s;
}

void write_read_count() {
    const char* out = std::getenv("MVK_FAULT_READ_COUNT");
    if (out == nullptr || *out == '\0') return;
    if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%ld\n", read_seam().count);
        std::fclose(f);
    }
}

int errno_named(const std::string& name) {
    if (name == "enoent") return ENOENT;
    if (name == "eacces") return EACCES;
    if (name == "eintr") return EINTR;
    return EIO;
}

void prepare_read() {
    ReadSeam& s = read_seam();
    s.ready = true;
    if (const char* spec = std::getenv("MVK_FAULT_READ")) {
        char* end = nullptr;
        s.at = std::strtol(spec, &end, 10);
        std::string mode = end != nullptr && *end == ':' ? end + 1 : "eio";
        if (!mode.empty() && mode.back() == '+') {
            s.onwards = true;
            mode.pop_back();
        }
        s.err = errno_named(mode);
    }
    if (const char* under = std::getenv("MVK_FAULT_READ_PATH")) s.under = under;
    std::atexit(write_read_count);
}

bool read_applies_to(const std::string& host) {
    const std::string& under = read_seam().under;
    if (under.empty()) return true;
    return host.compare(0, under.size(), under) == 0 &&
           (host.size() == under.size() || host[under.size()] == '/' || under.back() == '/');
}

}  // namespace

int check_read(const char* op, const std::string& host) {
    ReadSeam& s = read_seam();
    if (!s.ready) prepare_read();
    if (!read_applies_to(host)) return 0;
    ++s.count;
    if (const char* out = std::getenv("MVK_FAULT_READ_TRACE"); out != nullptr && *out != '\0') {
        if (FILE* f = std::fopen(out, "a")) {
            std::fprintf(f, "%ld %s %s\n", s.count, op, host.c_str());
            std::fclose(f);
        }
    }
    if (s.at == 0 || s.count < s.at || (s.count > s.at && !s.onwards)) return 0;
    return s.err;
}

void restart(const char* spec) {
    Seam& s = seam();
    if (!s.ready) prepare();
    s.at = 0;
    s.mode.clear();
    s.count = 0;
    s.full = s.refused = false;
    take_spec(spec);
}

int group_files() {
    static const int n = [] {
        const char* v = std::getenv("MVK_FAULT_GROUP");
        return v == nullptr ? 0 : std::atoi(v);
    }();
    return n;
}

int group_flush() {
    static const int way = [] {
        const char* v = std::getenv("MVK_FAULT_SYNCFS");
        const std::string asked = v == nullptr ? "" : v;
        return asked == "together" ? 1 : asked == "each" ? -1 : 0;
    }();
    return way;
}

bool any_job_name() {
    static const bool any = [] {
        const char* v = std::getenv("MVK_FAULT_NAMES");
        return v != nullptr && std::string(v) == "any";
    }();
    return any;
}

}  // namespace dosfs::fault

#else

namespace dosfs::fault {

bool any_job_name() { return false; }

}  // namespace dosfs::fault

#endif

namespace dosfs::fault {

int program_point(const char* op, const std::string& host) { return check(op, host); }

}  // namespace dosfs::fault
