// hostaccess.h - what the host's own tools share with the programs: files
// named by host path, programs on PATH, access rights and run locks tested.
//
// The programs speak DOS names; a monitor's file (--metrics) and the
// programs a run starts live in the host's own terms.  The tests here only
// look: nothing but replace_host_file() changes anything.
//
// May touch: nothing itself (declarations; see hostaccess.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace dosfs {

// Puts `content` in the host file `host` in one step: a temporary file in
// the same directory (".NAME.XXXXXX", a name the node exporter's textfile
// reader skips), written, flushed, then renamed over `host`, the directory
// flushed.  0 or the errno of the step that failed (the temporary file is
// then gone).  Never in a dry run: the caller does not ask for it then.
int replace_host_file(const std::string& host, const std::string& content);

// A program looked up as a run starts it: a name with a "/" as it is,
// else each directory of PATH in turn (an empty PATH entry is the
// directory the run stands in, `run_dir`, a host path).
struct ProgramFound {
    enum class State { Found, NotFound, NotExecutable };
    State state = State::NotFound;
    std::string host;  // where it was found (also when not executable)
};
ProgramFound find_program(const std::string& name, const std::string& run_dir);

// True when /bin/sh runs the first word `word` of a command line itself (a
// builtin, a keyword or an assignment): no program on PATH is needed.
bool shell_runs_itself(const std::string& word);

// True when this process may make and change files in the directory of
// the DOS path `dir` (an existing directory), and may write the existing
// file `file`.  Only the rights are tested (access(2)), nothing is made.
bool dir_writable(const std::string& dir);
bool file_writable(const std::string& file);

// True when another process holds the run lock `lock` (a DOS path): its
// lock file exists and cannot be locked now.  Opens it for reading only,
// locks and unlocks at once: nothing is made or changed.
bool lock_held_by_another(const std::string& lock);

}  // namespace dosfs

namespace dosfs {

// The content of the host file `host` (a regular file, not through a link
// in its place); false when it cannot be read.
bool read_host_file(const std::string& host, std::string& content);

}  // namespace dosfs
