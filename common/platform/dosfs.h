// dosfs.h - DOS drives, directories and names on a POSIX host.
//
// The one door to the host's file system: drive letters mapped by DOS_DRIVES,
// a current directory per drive, "\" and "/" as separators, case-blind names,
// DOS wildcard search, rename that refuses an existing target.  Everything
// above this layer speaks DOS names only.  Failures set errno (last_error()).
// No path leads off the drives: a directory on the way, entered or searched
// that a link takes outside every mapped drive fails with ELOOP, as if it
// were missing, and is named once on the error stream.
//
// May touch: nothing itself (declarations; see dosfs.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

namespace dosfs {

namespace hostfs {
enum class Kind;
}

// Where the process stands: a drive letter with that drive's current
// directory, or (drive 0) the host directory the program was started in,
// when that lies on no mapped drive.
struct Position {
    char drive = 0;
    std::string dir;  // "\DIR\SUB" on a drive; the host path at drive 0
};

// Reads DOS_DRIVES and the working directory.  Returns the entries of
// DOS_DRIVES that were not usable (empty when all were), so that the
// caller can report them.
std::vector<std::string> init();
std::vector<std::string> init(const std::string& drives, const std::string& host_cwd);

// Maps the host directory `host_dir` (absolute) as a drive of its own, the
// last letter no drive uses, and returns that letter (0 with errno set when
// every letter is taken): a program given a host path outside the drives
// (hubstat's store in /var/lib) reaches it through that drive, and nothing
// else of the host.
char map_host_dir(const std::string& host_dir);

char current_drive();                     // 'A'..'Z', or 0 at the host start position
bool drive_exists(char letter);
bool set_drive(char letter);              // false (ENOENT) when the drive is not mapped
std::string current_dir(char letter);     // "\" or "\DIR\SUB" with the names as stored
Position position();
bool restore(const Position& where);

bool change_dir(const std::string& path);
bool make_dir(const std::string& path);
bool remove_file(const std::string& path);
// remove_file of a name that file_facts has just found a regular file
// under: not looked at once more before it goes.
bool remove_seen_file(const std::string& path);
bool remove_dir(const std::string& path);
// Fails with EEXIST when `to` names an existing file, as on DOS.
bool rename_file(const std::string& from, const std::string& to);
// Replaces `to` by `from` in one step (POSIX rename); for the programs' own
// crash-safe writes, never for a plain DOS rename.
bool replace_file(const std::string& from, const std::string& to);
// Swaps the files of the two existing names `a` and `b` in one step, so
// that each name stays whole with one or the other content at every
// moment; fails with EINVAL (or ENOSYS, ENOTSUP) where the file system
// cannot, and in a dry run.  For the programs' own crash-safe rewrites.
bool exchange_files(const std::string& a, const std::string& b);
// How many names the file `path` has on disk; 0 when it does not exist or
// is a link or no regular file.
int link_count(const std::string& path);
// Gives the file `from` the second name `to` while it keeps its own, so
// that its content stays on disk under `to` whatever happens to `from`.
// Fails with EEXIST when `to` exists, and with EPERM or ENOTSUP where the
// file system has no second names; for the programs' own crash-safe
// rewrites (see the work files).
bool link_file(const std::string& from, const std::string& to);
// What the file system tells of a file: which one it is (device and
// inode), whose, its permission bits and how many names it has.
struct FileFacts {
    unsigned long long dev = 0, ino = 0;
    unsigned uid = 0, gid = 0, mode = 0;  // mode: the permission bits
    unsigned long links = 0;
    bool regular = false;
    bool same_file(const FileFacts& o) const { return regular && o.regular && dev == o.dev && ino == o.ino; }
};
// What stands under `path` itself (a link is not followed: not regular);
// false when nothing does.
bool file_facts(const std::string& path, FileFacts& facts);
// The user whose files the run makes (its effective user).
unsigned run_user();
// True when both paths name one file on disk (also one reached under two
// names).
bool same_file(const std::string& a, const std::string& b);
// True when both paths (existing files or directories) lie on one file
// system, so that a file can be renamed from one to the other.
bool same_file_system(const std::string& a, const std::string& b);
bool exists(const std::string& path);
bool is_file(const std::string& path);
bool is_dir(const std::string& path);
// Flushes the directory entry of `path` to disk (after a rename).  A
// failure is noted as a refused write (write_failure()): the rename is
// then not known to be on disk, and the run is not complete.
bool sync_dir_of(const std::string& path);
// Forces the content of the existing file `path` to disk (true when there
// is none: nothing to flush).
bool sync_file(const std::string& path);

// A single directory entry name: not empty, not "." or "..", and without a
// separator or drive that would lead elsewhere.
bool is_plain_name(const std::string& name);
// A plain name that also holds no control character (a line end, a tab, an
// escape): the only names Morvik gives a site's directories.
bool is_clean_name(const std::string& name);

// The directory part of a DOS path, with its separator: "c:\\adm\\" of
// "c:\\adm\\x.log", "c:" of "c:x", "" of "x".
std::string directory_part(const std::string& path);

// `path` with its last component spelled as the existing entry is, so that a
// file written anew keeps the name it had.
std::string spelled(const std::string& path);

// Ordinary files (no directories, no names beginning with ".") that match a
// DOS wildcard, upper case, sorted in byte order; a snapshot.  The pattern
// may carry a directory part.
std::vector<std::string> find_files(const std::string& pattern);
// The same, and the directory's names that are not numbered ("xqt.ok" is
// not, "0042.xqt" is: the part before the first dot is all digits) kept from
// this one reading for the case-blind look-ups that follow, however many
// directories are searched in between: a walk that searches its sites'
// directories first reads each of them once.  A numbered name looked up
// later reads the whole listing.
std::vector<std::string> find_files_keeping_names(const std::string& pattern);
// The same, keeping the directory's whole listing from this one reading, for
// a caller about to look up the names it found (which would read it).
std::vector<std::string> find_files_keeping_listing(const std::string& pattern);
bool wildcard_match(const std::string& pattern, const std::string& name);

// The host path that a DOS path names (names matched without regard to case).
std::string host_path(const std::string& path);
// The host directory of the current DOS directory.
std::string host_cwd();

// The DOS name of a host path (its drive by the longest mapped root), or
// the host path itself when it lies on no drive.
std::string dos_name(const std::string& host);

// Dry run: with the switch on, every write, rename, delete and directory
// made goes to a private overlay, reads see the overlay over the real tree,
// and no program is started; nothing of the host tree changes.
void set_dry_run(bool on);
bool dry_run();
// "dry-run: changed C:\...", "dry-run: created ...", "dry-run: removed ...",
// each followed by the new lines from the first one that differs.
std::vector<std::string> dry_run_report();

// Changes this layer made to a file: watch_changes() starts counting them
// for the host path `host` and returns the count so far; changes_of() is
// the count now (0 for a path not watched).  A copy of a file read when the
// count was N is current while the count is still N (and no other program
// has run).
unsigned long watch_changes(const std::string& host);
unsigned long changes_of(const std::string& host);

// Forget every cached directory listing (after another program has run).
void forget_listings();

// Around another program's run: the directories whose listings are kept
// are watched while it runs, and afterwards only the listings of those it
// changed (or whose way there it changed) are forgotten.  Where watching
// is not possible every listing is forgotten.
void before_program();
void after_program();

int last_error();
std::string error_text(int err);
// "prefix: system text\n" on the error stream, for the last failure.
void report_error(const char* prefix);

// Sets last_error() (and errno); always false, for "return set_error(e);".
bool set_error(int err);

std::string upper(std::string s);
std::string lower(std::string s);

namespace detail {
// For the file and process code of this layer: the host path of a DOS path,
// split into its directory and last name; false when no drive holds it.
// What the name is, is not looked at unless resolving it needed to.
bool locate(const std::string& path, std::string& host, std::string& dir, std::string& leaf);
// The same, and the kind of what the host path names now.
bool locate(const std::string& path, std::string& host, std::string& dir, std::string& leaf, hostfs::Kind& kind);
// A file was created in host directory `dir`.
void created(const std::string& dir, const std::string& leaf);
// Reports on the error stream, once per host path, that the layer refused
// it: "Refused: >C:\\SPOOL\\X< WHY !".
void refused(const std::string& host, const std::string& why);
// The host file `host` is written, made, renamed, linked or removed.
void changed(const std::string& host);
// Rises each time the layer forgets what it found on the way to its files
// (the spellings and the checks that the directories stay on the drives:
// after another program has run, a directory removed or renamed): what was
// opened before was reached by a way that is looked at again now.
unsigned long ways_trusted_since();
}  // namespace detail

}  // namespace dosfs
