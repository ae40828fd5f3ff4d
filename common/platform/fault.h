// fault.h - fault seam of the platform layer.
//
// A test build (MVK_FAULT_SEAM) counts the writes, renames, deletes and
// directory makes of the layer and, as MVK_FAULT asks, kills the process at
// the k-th one ("k:kill"), fails that one ("k:fail", EIO) or fails it and
// every later write ("k:full", ENOSPC: a full disk).  MVK_FAULT_COUNT names
// a file that receives the number of operations counted when the process
// ends normally.  The release build compiles the seam away.
#pragma once

namespace dosfs::fault {

#ifdef MVK_FAULT_SEAM
// 0 to go on, else the errno with which the operation must fail.
int check(const char* op);
#else
inline int check(const char*) { return 0; }
#endif

}  // namespace dosfs::fault
