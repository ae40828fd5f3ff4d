// check_report.h - the problems a --check finds, and the checks both
// programs share: the drive map, readable files, writable places, programs
// on PATH, run locks and journals of other runs, the mailer bridge's alias
// file, the names of a site list.
//
// A check reads and tests only (the platform layer's dry run is on while
// it works, so nothing it calls can change the host tree).  Each problem
// is one line "FILE [HOST]:LINE: message" (the DOS name and, in brackets,
// the host path; a problem of the whole file has no line), or
// "PROGRAM: WHAT: message" for one of the environment.
//
// May touch: nothing itself (declarations; see check_report.cpp).
// Reports: nothing itself.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mvk {

class Problems {
public:
    explicit Problems(const char* program) : program_(program) {}
    // At line `line` of the DOS file `file` (0: the whole file).
    void at(const std::string& file, long line, const std::string& message);
    // At line `line` of the host file `host` (a file of the host's tools).
    void at_host(const std::string& host, long line, const std::string& message);
    // Of the environment or the command line: "PROGRAM: WHAT: message".
    void of(const std::string& what, const std::string& message);
    // The closing line ("PROGRAM: N problems" or "PROGRAM: no problems")
    // after the problems; the status: 0 without problems, 1 with.
    int finish();
    // The problems found so far.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    const char* program_;
    std::vector<std::string> lines_;
};

// "c:\x\y [/srv/c/x/y]": a DOS name with its host path (or with
// "[no mapped drive]").
std::string shown(const std::string& dos);

// The lines of a DOS text file without their line ends (a CR LF, a lone
// LF or a lone CR ends a line); false when it cannot be opened.
bool read_lines(const std::string& dos, std::vector<std::string>& lines);

// The entries of DOS_DRIVES that cannot be used, and mapped drives whose
// host directory is not there.
void check_drive_map(Problems& p);

// The directory of the DOS path `path` (its drive's current directory
// when it has none).
std::string directory_of(const std::string& path);

// The directory `dir` exists and a run may make and change files in it;
// `what` says what the run keeps there.  False when it does not exist.
bool check_writable_dir(Problems& p, const std::string& dir, const std::string& what, const std::string& file = "",
                        long line = 0);
// An existing file `file` that a run changes may be written.
void check_writable_file(Problems& p, const std::string& file, const std::string& what, const std::string& named_in = "",
                         long line = 0);

// A lock file of the program held by a running run, and a journal that an
// interrupted run left (the next run completes it first).
void check_lock(Problems& p, const std::string& lock);
void check_journal(Problems& p, const std::string& journal);

// A program a run starts: `command`'s first word found on PATH (or as the
// path it is) and executable.  `what` says who names it ("BATCHCMD").  A
// shell builtin counts as found when `shell` is true.
void check_program(Problems& p, const std::string& what, const std::string& command, bool shell);

// The bridge's alias file (lines "name: address", "#" comments, names
// case-blind): the lines that give no usable address are problems.  Gives
// the names it maps (lower case) with their lines.
struct AliasFile {
    std::string host;  // empty: no alias file in use
    std::map<std::string, long> names;
    bool maps(const std::string& name) const;
};
AliasFile check_alias_file(Problems& p);

// The site names a site list has given so far (both programs' lists: one
// site a line, its name naming its spool directory).
class SiteNames {
public:
    // Line `at` of the list `list` gives the site `name`: true when it names
    // a directory and no earlier line gave it (case-blind); otherwise false,
    // with the problem reported.
    bool accept(Problems& p, const std::string& list, long at, const std::string& name);

private:
    std::map<std::string, long> first_line_;  // lower-case name -> its first line
};

// The first word of a command line (as /bin/sh would split a simple one).
std::string first_word(const std::string& command);

}  // namespace mvk
