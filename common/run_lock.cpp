// run_lock.cpp - the run locks beside a program's own file and in its spool.
//
// May touch: the lock files "morvik.lck" or "telvarn.lck" beside the program's
// own file and in its spool directory: created, locked (flock) and removed
// when the run lets them go.
// Reports: the screen and the error log (a lock held by another run).
#include "common/run_lock.h"

#include <memory>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/logs.h"
#include "common/screen.h"

namespace mvk {
namespace {

struct HeldLock {
    std::string path;
    dosfs::RunLock lock;
};

std::vector<std::unique_ptr<HeldLock>>& the_locks() {
    static std::vector<std::unique_ptr<HeldLock>> locks;
    return locks;
}

// A lock file this run holds already under `path` (the spool may be the
// directory of the error log too): a second lock on it would be refused
// by the first.
bool held_here(const std::string& path) {
    for (const auto& held : the_locks())
        if (dosfs::host_path(held->path) == dosfs::host_path(path) || dosfs::same_file(held->path, path)) return true;
    return false;
}

// The lock refusal's screen and log lines are fixed texts, exact on purpose, spelling and language included;
// tests/morvik/safety_test.cpp and tests/telvarn/safety_test.cpp pin them.
bool take_lock(const std::string& path, const char* program) {
    if (held_here(path)) return true;
    auto held = std::make_unique<HeldLock>();
    held->path = path;
    if (held->lock.acquire(path) != dosfs::RunLock::State::Held) {
        the_locks().push_back(std::move(held));
        return true;
    }
    say("%s is already running: the lock file >%s< is held by another run !\n\n", program, path.c_str());
    write_errlog("Run lock >" + path + "< is held by another run, nothing done !");
    return false;
}

}  // namespace

std::string beside(const std::string& path, const char* name) { return dosfs::directory_part(path) + name; }

std::string inside(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':'))
        return dir + name;
    return dir + "\\" + name;
}

bool take_run_lock(const std::string& next_to, const char* lock_name, const char* program) {
    return take_lock(beside(next_to, lock_name), program);
}

bool take_spool_lock(const std::string& spool_dir, const char* lock_name, const char* program) {
    return take_lock(inside(spool_dir, lock_name), program);
}

void release_run_lock() {
    auto& locks = the_locks();
    // The last one taken goes first.
    while (!locks.empty()) locks.pop_back();
}

}  // namespace mvk
