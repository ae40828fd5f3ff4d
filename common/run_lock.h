// run_lock.h - the one run of a program on a host and on a spool at a time.
//
// Each program holds an exclusive lock on a file with a lower-case 8.3 name
// beside a file of its own (Morvik's error log, Telvarn's mail log), and
// one of the same name in the spool directory it works on, while it runs;
// the locks die with their process.  Two runs with different own files
// on one spool are refused as two runs with the same ones are.
//
// May touch: nothing itself (declarations; see run_lock.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace mvk {

// The file `name` in the directory of the DOS path `path` ("c:\\adm\\x.log"
// gives "c:\\adm\\NAME", "c:x" gives "c:NAME"): where a program keeps the
// files of its run.
std::string beside(const std::string& path, const char* name);
// The file `name` in the DOS directory `dir` ("c:\\spool" gives
// "c:\\spool\\NAME", "c:\\" gives "c:\\NAME").
std::string inside(const std::string& dir, const char* name);

// Takes the lock `lock_name` in the directory of the DOS path `beside` (its
// drive's current directory when it has none).  When another run holds it,
// prints "<program> is already running: ...", writes the error-log line and
// returns false; the caller then ends with the failure status.  Where no
// lock file can be made, the run goes on without one.
bool take_run_lock(const std::string& beside, const char* lock_name, const char* program);
// The same with the lock file in the spool directory `spool_dir`.  A lock
// file this run holds already (the other one, when both are the same
// file) counts as taken.
bool take_spool_lock(const std::string& spool_dir, const char* lock_name, const char* program);

// Gives the locks up and removes their files.
void release_run_lock();

}  // namespace mvk
