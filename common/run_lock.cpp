// run_lock.cpp - the run lock beside a program's own file.
#include "common/run_lock.h"

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/logs.h"
#include "common/screen.h"

namespace mvk {
namespace {

dosfs::RunLock& the_lock() {
    static dosfs::RunLock lock;
    return lock;
}

}  // namespace

std::string beside(const std::string& path, const char* name) { return dosfs::directory_part(path) + name; }

bool take_run_lock(const std::string& next_to, const char* lock_name, const char* program) {
    const std::string path = beside(next_to, lock_name);
    if (the_lock().acquire(path) != dosfs::RunLock::State::Held) return true;
    say("%s is already running: the lock file >%s< is held by another run !\n\n", program, path.c_str());
    write_errlog("Run lock >" + path + "< is held by another run, nothing done !");
    return false;
}

void release_run_lock() { the_lock().release(); }

}  // namespace mvk
