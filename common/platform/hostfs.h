// hostfs.h - the host file system as the platform layer sees it.
//
// The few primitives on host paths that the DOS layer is built on.  With
// the dry-run switch on they work on a private overlay instead: files
// written, renamed, removed and directories made live there, reads see the
// overlay over the real tree, and the real tree is never changed.  Internal
// to the platform layer.
//
// May touch: nothing itself (declarations; see hostfs.cpp).
// Reports: nothing itself.
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dosfs {
struct FileFacts;
}

namespace dosfs::hostfs {

enum class Kind { None, File, Dir };

Kind kind(const std::string& path);  // follows links, as stat does
// Names in `dir` (no "." and "..") with their kinds.
std::vector<std::pair<std::string, Kind>> entries(const std::string& dir);
// The same names and kinds, one call each, without a copy of the whole
// directory; a kind that the directory entry tells is taken from it.
// 0, or the errno of a directory that could not be read (to its end).
int each_entry(const std::string& dir, const std::function<void(std::string_view, Kind)>& take);

// A descriptor, or -1 with the errno in `err`.  None follows a symbolic
// link in the last component (ELOOP), none waits for a writer or reader
// (a FIFO), and what is not a regular file is refused (NOT_REGULAR).
// `single`: a file that has a second name (a hard link) is refused (SHARED).
int open_read(const std::string& path, int& err, bool single = false);
// `cut`: a file that is there is emptied first (else written over).  A
// file that has a second name is refused (SHARED), and one that is not
// there is created exclusively.
int open_write(const std::string& path, bool append, int& err, bool cut = true);
// A file made anew: a stale entry under the name (a file or a link, never
// what a link names) is removed first, then the file is created
// exclusively, so that nothing prepared under the name is written through.
int open_new(const std::string& path, int& err);
// A file made exclusively and private to the run's user (mode 0600):
// EEXIST when anything stands under the name, which is left as it is.
int open_only_new(const std::string& path, int& err);
// A file made exclusively, with the permission bits a new file gets:
// EEXIST when anything stands under the name, which is left as it is.
int open_exclusive(const std::string& path, int& err);
// A further name `to` for the open file `fd` (on its file system); EEXIST
// when the name is taken; EINVAL in a dry run.
int link_open_file(int fd, const std::string& to);
// What stands under `path` itself (a link not followed), or what `fd` is.
bool info_of(const std::string& path, dosfs::FileFacts& facts);
bool info_of(int fd, dosfs::FileFacts& facts);
// Gives the open file `fd` the owner (where the run may: root, or a group
// the run's user is in) and the permission bits of `like`; 0 or the errno
// of a mode that could not be set.  Nothing in a dry run.
int take_owner_and_mode(int fd, const dosfs::FileFacts& like);
unsigned run_user();
// A private scratch file open for reading and writing, without a name
// (in the temporary directory, TMPDIR or /tmp); `name` receives the
// directory, for the record of a failure.
int open_scratch(std::string& name, int& err);
// The errno of a file that is neither a regular file nor a directory.
constexpr int NOT_REGULAR = ENXIO;
// The errno of a regular file that was to be written in place (or read as
// a file of the programs' own) and has more than one name.
constexpr int SHARED = EMLINK;
// True when `path` itself (not what it names) is a symbolic link.
bool is_link(const std::string& path);
// 0 or an errno.
int remove_file(const std::string& path);
int remove_dir(const std::string& path);
int make_dir(const std::string& path);
int rename(const std::string& from, const std::string& to, bool replace);
// A second name `to` for the file `from` (a hard link; in the overlay, a
// copy); EEXIST when `to` exists.
int link(const std::string& from, const std::string& to);
// Swaps the files of two existing names in one step (renameat2 with
// RENAME_EXCHANGE); EINVAL where the file system cannot, and in a dry run.
int exchange(const std::string& a, const std::string& b);
// How many names the regular file at `path` has (0 when there is none, or
// a link or what is not a regular file stands there; in a dry run, 1 for a
// file of the overlay).
int link_count(const std::string& path);
// True when both paths name one file (the same inode).
bool same_file(const std::string& a, const std::string& b);
// True when both existing paths lie on one file system (a rename between
// them can succeed).
bool same_file_system(const std::string& a, const std::string& b);

// The dry-run switch: on, nothing of the real tree changes.
void set_dry_run(bool on);
bool dry_run();

// What a real run would have changed: one entry per host path.
struct Change {
    std::string path;
    const char* what;                // "changed", "created", "removed", "created directory"
    std::vector<std::string> lines;  // the new content from its first differing line on (cut short)
};
std::vector<Change> dry_run_changes();

}  // namespace dosfs::hostfs
