// run_lock.cpp - the run lock beside a program's own file.
#include "common/run_lock.h"

#include "common/platform/dosfile.h"

#include "common/logs.h"
#include "common/screen.h"

namespace mvk {
namespace {

dosfs::RunLock& the_lock() {
    static dosfs::RunLock lock;
    return lock;
}

// "c:\waffle\admin\" of "c:\waffle\admin\morvik.log", "c:" of "c:x".
std::string directory_of(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

}  // namespace

std::string beside(const std::string& path, const char* name) { return directory_of(path) + name; }

bool take_run_lock(const std::string& next_to, const char* lock_name, const char* program) {
    const std::string path = beside(next_to, lock_name);
    if (the_lock().acquire(path) != dosfs::RunLock::State::Held) return true;
    say("%s is already running: the lock file >%s< is held by another run !\n\n", program, path.c_str());
    write_errlog("Run lock >" + path + "< is held by another run, nothing done !");
    return false;
}

void release_run_lock() { the_lock().release(); }

}  // namespace mvk
