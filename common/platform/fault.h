// fault.h - fault seam of the platform layer.
//
// A test build (MVK_FAULT_SEAM) counts the writes, flushes (of files and of
// directories), renames, second names (links), deletes and directory makes
// of the layer and, as MVK_FAULT asks, kills the process at the k-th one
// ("k:kill"), fails that one ("k:fail", EIO) or fails it and every later
// write ("k:full", ENOSPC: a full disk), or it and every later operation
// that changes the file system ("k:eacces", "k:eperm", "k:erofs": a
// directory or file that refuses writes, an immutable file, a read-only
// file system).  With MVK_FAULT_PATH set to a host path, only operations on
// that path or below it fail (a full or read-only drive among others); the
// others are counted all the same.  MVK_FAULT_TRACE names a file that
// receives each counted operation ("N OP HOSTPATH"), in order.
// MVK_FAULT_COUNT names a file that receives the number of operations
// counted when the process ends normally.  Notes on the error stream tell
// where a run was killed ("fault seam: killed at OP") and, when
// MVK_FAULT_NOTES is set, which write a full disk refused first ("fault
// seam: no room for OP").  MVK_FAULT_GROUP=N makes groups of rewrites
// hold at most N files, so that a small tree meets the bounds of groups.
// MVK_FAULT_SYNCFS=together makes a group's files be flushed with one
// flush of their file system whatever file system it is, =each with a
// flush of each file, so that both ways are tried on any test machine.
// MVK_FAULT_NAMES=any lets the scans take job names with control
// characters, which they refuse otherwise, so that a test can show that
// the run journal holds against such names by itself.  The reading of
// inputs has its own count (check_read).
// The release build compiles the seam away.
//
// May touch: nothing itself (declarations; see fault.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace dosfs::fault {

#ifdef MVK_FAULT_SEAM
// 0 to go on, else the errno with which the operation `op` on the host
// path `host` must fail.
int check(const char* op, const std::string& host);
// For tests inside one process: the seam starts counting anew, as
// MVK_FAULT = `spec` asks ("" for no fault).
void restart(const char* spec);
// The most files a group of rewrites may hold in this test run; 0: no bound
// beyond the program's own.
int group_files();
// 1: files flushed together with one flush of their file system, -1: each
// on its own, 0: as the file system allows.
int group_flush();
// The same for the reading of inputs, counted on their own so that the
// operations above keep their numbers: every open of a file for reading
// ("open"), every read of a buffer full ("read") and every search of a
// directory ("list").  MVK_FAULT_READ="k:ERR" fails the k-th of them with
// ERR ("enoent", "eacces", "eio" or "eintr"), "k:ERR+" it and every later
// one; MVK_FAULT_READ_PATH limits both the count and the faults to one
// host path (and what lies below it); MVK_FAULT_READ_TRACE and
// MVK_FAULT_READ_COUNT are the trace and the count of these operations.
int check_read(const char* op, const std::string& host);
#else
inline int check(const char*, const std::string&) { return 0; }
inline int check_read(const char*, const std::string&) { return 0; }
inline int group_files() { return 0; }
inline int group_flush() { return 0; }
#endif

// A step of a program above the layer (hubstat's insert of one record)
// that the seam counts like one of its own operations, so that a test can
// kill the program there.  Compiled into both variants of the layer: the
// callers are built once; the release variant always returns 0.
int program_point(const char* op, const std::string& host);
// True when the scans are to take job names with control characters
// (MVK_FAULT_NAMES=any); compiled into both variants, always false in the
// release one.
bool any_job_name();

}  // namespace dosfs::fault
