// dosfs.cpp - drives, current directories, case-blind names and directory
// search on a POSIX host.
//
// Touches the host file system only through the paths it resolves itself;
// keeps one listing per directory for case-blind matches and updates it as
// the layer changes that directory, so a large spool is read once.
//
// May touch: any host path its caller names by DOS path below a mapped drive:
// directories listed, searched, entered, made and removed; files renamed,
// replaced, exchanged, linked and removed; directories flushed; an inotify
// watch on the listed directories while another program runs; in a dry run the
// overlay instead (hostfs.cpp).
// Reports: standard error (a refused link, FIFO or directory leading off the
// drives: "Refused: >...< ... !"; report_error(); ignored DOS_DRIVES entries
// are handed back to main).
#include "common/platform/dosfs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "common/platform/dosfile.h"
#include "common/platform/fault.h"
#include "common/platform/hostfs.h"
#include "common/platform/listing_cache.h"

namespace dosfs {
namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

struct Drive {
    bool mapped = false;
    std::string root;       // host directory, no trailing "/" (empty for "/")
    std::string real_root;  // the same with its links followed
    Components cwd;         // host spelling of the current directory below root
};

struct Table {
    std::array<Drive, 26> drives;
    char current = 0;        // 0: the host start position
    Components start_dir;    // host start directory, below "/"
    Components host_cwd;     // current directory while no drive is current
    bool guarded = false;    // no drive is the host's root: links may lead off the drives
};

Table& table() {
    static Table t;
    return t;
}

int& error_slot() {
    static int e = 0;
    return e;
}

bool fail(int err) {
    error_slot() = err;
    errno = err;
    return false;
}

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char down(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_sep(char c) { return c == '\\' || c == '/'; }

Components split_host(const std::string& path) {
    Components out;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty() && part != ".") out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() && part != ".") out.push_back(part);
    return out;
}

std::string join(const std::string& root, const Components& comps) {
    std::string out = root;
    for (const auto& c : comps) out += "/" + c;
    return out.empty() ? "/" : out;
}

// The host spelling of `comp` in host directory `dir`: as written when such
// an entry exists, else the listing's spelling.  `known` tells whether
// `kind` is that of the spelling returned.
std::string match_component(const std::string& dir, const std::string& comp, hostfs::Kind& kind, bool& known) {
    // A kept listing may tell the spelling without a look at the name (the
    // search's upper-case names of lower-case job files, the names of a
    // spool that every step of a job names again); whether it is there and
    // what it is, is then learnt where it is used (the open's fstat, an
    // lstat, a stat when the kind is asked).
    if (std::string spelling; listing_cache::kept_spelling(dir, comp, spelling)) {
        known = false;
        return spelling;
    }
    kind = hostfs::kind(dir == "/" ? "/" + comp : dir + "/" + comp);
    known = true;
    if (kind != hostfs::Kind::None) return comp;
    std::string spelling;
    if (!listing_cache::listing_for(dir, comp).find(comp, spelling)) return comp;
    known = spelling == comp;  // another spelling has not been looked at
    return spelling;
}

// ---- directories on the way
//
// The spelling of a component that a path passes through (a directory, as
// a rule) is kept: the log and spool paths that every step names again
// cost no look-up per component.  An entry goes when the layer makes,
// removes or renames a name of its directory that is the same without
// regard to case, and all go when a directory is removed or renamed, or
// another program has run.

constexpr size_t KEPT_WAYPOINTS = 1024;

struct Waypoint {
    std::string comp;      // as written in the path
    std::string spelling;  // as matched
};

std::unordered_map<std::string, std::vector<Waypoint>>& waypoints() {
    static std::unordered_map<std::string, std::vector<Waypoint>> w;  // dir "\0" upper(comp)
    return w;
}

std::string waypoint_key(const std::string& dir, const std::string& comp) {
    std::string key = dir;
    key += '\0';
    for (char c : comp) key += up(c);
    return key;
}

std::string match_waypoint(const std::string& dir, const std::string& comp) {
    auto& all = waypoints();
    const std::string key = waypoint_key(dir, comp);
    auto it = all.find(key);
    if (it != all.end()) {
        for (const Waypoint& w : it->second)
            if (w.comp == comp) return w.spelling;
    }
    hostfs::Kind kind;
    bool known;
    std::string spelling = match_component(dir, comp, kind, known);
    if (all.size() >= KEPT_WAYPOINTS) all.clear();
    all[key].push_back({comp, spelling});
    return spelling;
}

// ---- directories that stay on the drives
//
// A directory that a path passes through or that is entered or searched
// must lie on a mapped drive once its links are followed: a link planted in
// a spool must not lead the programs to files elsewhere.  A link whose
// target stays on a drive is followed.  Each directory is looked at once
// (realpath) and its verdict kept as long as the spellings on the way are.

std::unordered_map<std::string, bool>& verdicts() {
    static std::unordered_map<std::string, bool> v;  // host directory -> on the drives
    return v;
}

// A verdict goes with the name it was found for and everything below it.
void forget_verdicts(const std::string& dir, const std::string& name) {
    auto& all = verdicts();
    const std::string gone = dir == "/" ? "/" + name : dir + "/" + name;
    if (all.erase(gone) == 0) return;
    const std::string below = gone + "/";
    for (auto it = all.begin(); it != all.end();) {
        if (it->first.compare(0, below.size(), below) == 0)
            it = all.erase(it);
        else
            ++it;
    }
}

bool on_a_drive(const std::string& real) {
    for (const Drive& d : table().drives) {
        if (!d.mapped) continue;
        for (const std::string* root : {&d.real_root, &d.root}) {
            if (root->empty() || real == *root ||
                (real.size() > root->size() && real.compare(0, root->size(), *root) == 0 &&
                 real[root->size()] == '/'))
                return true;
        }
    }
    return false;
}

std::string join_first(const std::string& root, const Components& comps, size_t n) {
    std::string out = root;
    for (size_t i = 0; i < n; ++i) out += "/" + comps[i];
    return out.empty() ? "/" : out;
}

// True when the directory of the first `depth` components below `root`,
// and each one above it, stays on the drives.  One that leaves them is
// reported once.
bool stays_on_drives(const std::string& root, const Components& comps, size_t depth) {
    const std::string dir = join_first(root, comps, depth);
    auto& all = verdicts();
    if (auto it = all.find(dir); it != all.end()) return it->second;
    if (depth > 0 && !stays_on_drives(root, comps, depth - 1)) return all[dir] = false;
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) {
        // What does not exist leads nowhere (and is not kept: it may be
        // made); what cannot be looked at is not trusted.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return true;
        detail::refused(dir, std::string("cannot be followed (") + std::strerror(err) + ")");
        return false;
    }
    const bool inside = on_a_drive(real);
    if (!inside) detail::refused(dir, std::string("leads outside the mapped drives (to ") + real + ")");
    std::free(real);
    return all[dir] = inside;
}

void forget_waypoints(const std::string& dir, const std::string& name) {
    waypoints().erase(waypoint_key(dir, name));
    forget_verdicts(dir, name);
}

unsigned long& ways_forgotten() {
    static unsigned long n = 0;
    return n;
}

void forget_all_waypoints() {
    waypoints().clear();
    verdicts().clear();
    ++ways_forgotten();
}

void note_created(const std::string& dir, const std::string& name) {
    forget_waypoints(dir, name);
    listing_cache::created(dir, name);
}

void note_removed(const std::string& dir, const std::string& name) {
    forget_waypoints(dir, name);
    listing_cache::removed(dir, name);
}

void forget_all() {
    listing_cache::forget_all();
    forget_all_waypoints();
}

// ---- files whose changes are counted

std::unordered_map<std::string, unsigned long>& watched() {
    static std::unordered_map<std::string, unsigned long> w;
    return w;
}

void count_change(const std::string& host) {
    auto& w = watched();
    if (w.empty()) return;
    auto it = w.find(host);
    if (it != w.end()) ++it->second;
}

// ---- path resolution

struct Resolved {
    char drive = 0;          // 0: relative to the host start position
    std::string root;        // host root of the drive ("" for "/")
    Components comps;        // host spelling below root
    // The kind of host(), when resolving already looked at it.
    mutable bool kind_known = false;
    mutable hostfs::Kind leaf_kind = hostfs::Kind::None;
    // The last name is spelled as a listing of its directory tells.
    bool listed = false;

    std::string host() const { return join(root, comps); }
    std::string parent() const {
        Components p(comps.begin(), comps.end() - (comps.empty() ? 0 : 1));
        return join(root, p);
    }
    std::string leaf() const { return comps.empty() ? std::string() : comps.back(); }
    hostfs::Kind kind() const {
        if (!kind_known) {
            leaf_kind = hostfs::kind(host());
            kind_known = true;
        }
        return leaf_kind;
    }
    bool exists() const { return kind() != hostfs::Kind::None; }
};

// True when the directories of the first `depth` components of `r` stay
// on the drives (always for a path of the host start position, which lies
// on none, and when a drive is the host's root).
bool way_is_safe(const Resolved& r, size_t depth) {
    if (r.drive == 0 || !table().guarded) return true;
    return stays_on_drives(r.root, r.comps, depth);
}

std::optional<Resolved> resolve(const std::string& path) {
    Table& t = table();
    Resolved r;
    std::string rest = path;
    char letter = t.current;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        letter = up(path[0]);
        rest = path.substr(2);
    }
    const Components* base;
    if (letter != 0) {
        const Drive& d = t.drives[letter - 'A'];
        if (!d.mapped) {
            fail(ENOENT);
            return std::nullopt;
        }
        r.drive = letter;
        r.root = d.root;
        base = &d.cwd;
    } else {
        base = &t.host_cwd;
    }
    if (!rest.empty() && is_sep(rest[0])) {
        r.comps.clear();
    } else {
        r.comps = *base;
    }
    // A name followed by a separator is on the way; the last one is looked
    // up as it stands.
    auto take = [&](const std::string& comp, bool on_the_way) {
        if (comp.empty() || comp == ".") return;
        r.kind_known = false;
        r.listed = false;
        if (comp == "..") {
            if (!r.comps.empty()) r.comps.pop_back();  // ".." at the root stays there
            return;
        }
        const std::string dir = join(r.root, r.comps);
        if (on_the_way) {
            r.comps.push_back(match_waypoint(dir, comp));
        } else {
            r.comps.push_back(match_component(dir, comp, r.leaf_kind, r.kind_known));
            r.listed = !r.kind_known;
        }
    };
    std::string part;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (is_sep(c)) {
            take(part, true);
            part.clear();
        } else {
            part += c;
        }
    }
    take(part, false);
    if (!r.comps.empty() && !way_is_safe(r, r.comps.size() - 1)) {
        fail(ELOOP);
        return std::nullopt;
    }
    return r;
}

}  // namespace

std::string upper(std::string s) {
    for (char& c : s) c = up(c);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = down(c);
    return s;
}

namespace {

// Maps `d` to the host directory `host` (its links followed once, for the
// test whether a path leaves the drives).
void map_drive(Drive& d, const std::string& host) {
    d.mapped = true;
    d.root = join("", split_host(host));
    if (d.root == "/") d.root.clear();
    d.real_root = d.root;
    if (char* real = ::realpath(d.root.empty() ? "/" : d.root.c_str(), nullptr)) {
        d.real_root = std::strcmp(real, "/") == 0 ? std::string() : std::string(real);
        std::free(real);
    }
}

}  // namespace

std::vector<std::string> init() {
    const char* spec = std::getenv("DOS_DRIVES");
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    return init(spec ? spec : "", cwd);
}

std::vector<std::string> init(const std::string& drives, const std::string& host_cwd_path) {
    Table& t = table();
    t = Table{};
    forget_all();
    std::vector<std::string> rejected;
    std::string spec = drives.empty() ? std::string("C=/") : drives;
    size_t from = 0;
    while (from <= spec.size()) {
        size_t semi = spec.find(';', from);
        std::string entry = spec.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        from = semi == std::string::npos ? spec.size() + 1 : semi + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        if (eq != 1 || !std::isalpha(static_cast<unsigned char>(entry[0])) || entry.size() < 3 ||
            entry[2] != '/') {
            rejected.push_back(entry);
            continue;
        }
        map_drive(t.drives[up(entry[0]) - 'A'], entry.substr(2));
    }
    t.guarded = true;
    for (const Drive& d : t.drives)
        if (d.mapped && (d.root.empty() || d.real_root.empty())) t.guarded = false;
    t.start_dir = split_host(host_cwd_path);
    t.host_cwd = t.start_dir;
    // The longest mapped root at or above the working directory is current.
    std::string cwd = join("", t.start_dir);
    size_t best = 0;
    for (int i = 0; i < 26; ++i) {
        const Drive& d = t.drives[i];
        if (!d.mapped) continue;
        const std::string& root = d.root;
        bool inside = root.empty() || cwd == root ||
                      (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 &&
                       cwd[root.size()] == '/');
        if (!inside) continue;
        size_t len = root.size() + 1;
        if (len > best) {
            best = len;
            t.current = static_cast<char>('A' + i);
        }
    }
    if (t.current != 0) {
        Drive& d = t.drives[t.current - 'A'];
        size_t skip = split_host(d.root).size();
        d.cwd.assign(t.start_dir.begin() + static_cast<long>(skip), t.start_dir.end());
    }
    return rejected;
}

char map_host_dir(const std::string& host_dir) {
    if (host_dir.empty() || host_dir[0] != '/') {
        fail(EINVAL);
        return 0;
    }
    Table& t = table();
    for (char letter = 'Z'; letter >= 'A'; --letter) {
        Drive& d = t.drives[letter - 'A'];
        if (d.mapped) continue;
        map_drive(d, host_dir);
        if (d.root.empty() || d.real_root.empty()) t.guarded = false;
        return letter;
    }
    fail(ENOSPC);
    return 0;
}

char current_drive() { return table().current; }

bool drive_exists(char letter) {
    letter = up(letter);
    return letter >= 'A' && letter <= 'Z' && table().drives[letter - 'A'].mapped;
}

bool set_drive(char letter) {
    if (!drive_exists(letter)) return fail(ENOENT);
    table().current = up(letter);
    return true;
}

std::string current_dir(char letter) {
    letter = up(letter);
    if (!drive_exists(letter)) return "\\";
    std::string out;
    for (const auto& c : table().drives[letter - 'A'].cwd) out += "\\" + c;
    return out.empty() ? "\\" : out;
}

Position position() {
    Table& t = table();
    if (t.current == 0) return Position{0, join("", t.host_cwd)};
    return Position{t.current, current_dir(t.current)};
}

bool restore(const Position& where) {
    Table& t = table();
    if (where.drive == 0) {
        if (hostfs::kind(where.dir) != hostfs::Kind::Dir) return fail(ENOENT);
        t.current = 0;
        t.host_cwd = split_host(where.dir);
        return true;
    }
    if (!set_drive(where.drive)) return false;
    return change_dir(where.dir);
}

bool change_dir(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    if (path.empty()) return fail(ENOENT);
    const hostfs::Kind k = r->kind();
    if (k == hostfs::Kind::None) return fail(ENOENT);
    if (k != hostfs::Kind::Dir) return fail(ENOTDIR);
    if (!way_is_safe(*r, r->comps.size())) return fail(ELOOP);
    Table& t = table();
    if (r->drive == 0)
        t.host_cwd = r->comps;
    else
        t.drives[r->drive - 'A'].cwd = r->comps;
    return true;
}

bool make_dir(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    if (r->comps.empty()) return fail(EEXIST);
    int e = fault::check("mkdir", r->host());
    if (e == 0) e = hostfs::make_dir(r->host());
    if (e != 0) {
        note_write_failure(r->host(), e);
        return fail(e);
    }
    note_created(r->parent(), r->leaf());
    return true;
}

namespace {

bool remove_resolved(const Resolved& r) {
    int e = fault::check("remove", r.host());
    count_change(r.host());
    if (e == 0) e = hostfs::remove_file(r.host());
    if (e != 0) {
        note_write_failure(r.host(), e);
        return fail(e);
    }
    note_removed(r.parent(), r.leaf());
    return true;
}

}  // namespace

bool remove_seen_file(const std::string& path) {
    auto r = resolve(path);
    return r && remove_resolved(*r);
}

bool remove_file(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    const hostfs::Kind k = r->kind();
    if (k == hostfs::Kind::None) return fail(ENOENT);
    if (k == hostfs::Kind::Dir) return fail(EACCES);
    return remove_resolved(*r);
}

bool remove_dir(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    if (int e = fault::check("remove", r->host())) return fail(e);
    if (int e = hostfs::remove_dir(r->host())) return fail(e);
    // What was known below it is known no more.
    forget_all();
    return true;
}

namespace {

bool host_rename(const Resolved& from, const Resolved& to, bool replace) {
    const bool dir = from.kind() == hostfs::Kind::Dir;
    int e = fault::check("rename", from.host());
    count_change(from.host());
    count_change(to.host());
    if (e == 0) e = hostfs::rename(from.host(), to.host(), replace);
    if (e != 0) {
        note_write_failure(from.host(), e);
        return fail(e);
    }
    if (dir) {
        // What was known below it is known no more.
        forget_all();
        return true;
    }
    note_removed(from.parent(), from.leaf());
    note_created(to.parent(), to.leaf());
    return true;
}

}  // namespace

bool rename_file(const std::string& from, const std::string& to) {
    auto a = resolve(from);
    if (!a) return false;
    auto b = resolve(to);
    if (!b) return false;
    if (!a->exists()) return fail(ENOENT);
    // A new name that differs only in case names the same file on DOS.
    if (b->exists() && b->host() != a->host()) return fail(EEXIST);
    return host_rename(*a, *b, false);
}

bool replace_file(const std::string& from, const std::string& to) {
    auto a = resolve(from);
    if (!a) return false;
    auto b = resolve(to);
    if (!b) return false;
    return host_rename(*a, *b, true);
}

bool exchange_files(const std::string& a, const std::string& b) {
    auto x = resolve(a);
    if (!x) return false;
    auto y = resolve(b);
    if (!y) return false;
    // `b` is the file whose content is replaced: a refusal is its.
    int e = fault::check("rename", y->host());
    count_change(x->host());
    count_change(y->host());
    if (e == 0) e = hostfs::exchange(x->host(), y->host());
    if (e != 0) {
        // Where the file system cannot swap, the caller renames instead.
        if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) note_write_failure(y->host(), e);
        return fail(e);
    }
    return true;  // both names stay: no listing changes
}

int link_count(const std::string& path) {
    auto r = resolve(path);
    return r ? hostfs::link_count(r->host()) : 0;
}

bool link_file(const std::string& from, const std::string& to) {
    auto a = resolve(from);
    if (!a) return false;
    auto b = resolve(to);
    if (!b) return false;
    if (!a->exists()) return fail(ENOENT);
    if (b->exists()) return fail(EEXIST);
    if (a->kind() != hostfs::Kind::File) return fail(EPERM);
    int e = fault::check("link", a->host());
    count_change(b->host());
    if (e == 0) e = hostfs::link(a->host(), b->host());
    if (e != 0) {
        // Where the file system has no second names the caller renames
        // instead, and a refusal shows there.
        if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP && e != EMLINK && e != EXDEV)
            note_write_failure(a->host(), e);
        return fail(e);
    }
    note_created(b->parent(), b->leaf());
    return true;
}

bool file_facts(const std::string& path, FileFacts& facts) {
    auto r = resolve(path);
    return r && hostfs::info_of(r->host(), facts);
}

unsigned run_user() { return hostfs::run_user(); }

bool same_file(const std::string& a, const std::string& b) {
    auto x = resolve(a);
    auto y = resolve(b);
    return x && y && hostfs::same_file(x->host(), y->host());
}

bool same_file_system(const std::string& a, const std::string& b) {
    auto x = resolve(a);
    auto y = resolve(b);
    return x && y && hostfs::same_file_system(x->host(), y->host());
}

// A directory that leads off the drives is as if it were not there.
bool usable_dir(const Resolved& r) { return r.kind() == hostfs::Kind::Dir && way_is_safe(r, r.comps.size()); }

bool exists(const std::string& path) {
    auto r = resolve(path);
    return r && (r->kind() == hostfs::Kind::File || usable_dir(*r));
}

bool is_file(const std::string& path) {
    auto r = resolve(path);
    return r && r->kind() == hostfs::Kind::File;
}

bool is_dir(const std::string& path) {
    auto r = resolve(path);
    return r && usable_dir(*r);
}

bool sync_dir_of(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    if (hostfs::dry_run()) return true;
    const std::string dir = r->parent();
    // A directory that could not be flushed counts as a failed write of it.
    auto refused = [&dir](int err) {
        note_write_failure(dir, err);
        return fail(err);
    };
    if (int e = fault::check("dirsync", dir)) return refused(e);
#ifdef MVK_BENCH_NO_SYNC  // the benchmark's build that measures what syncing costs
    return true;
#endif
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return refused(errno);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    return rc == 0 || err == EINVAL ? true : refused(err);
}

bool sync_file(const std::string& path) {
    auto r = resolve(path);
    if (!r) return false;
    if (hostfs::dry_run() || r->kind() != hostfs::Kind::File) return true;
    int e = fault::check("sync", r->host());
#ifndef MVK_BENCH_NO_SYNC  // the benchmark's build that measures what syncing costs
    if (e == 0) {
        const int fd = ::open(r->host().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        if (::fsync(fd) != 0 && errno != EINVAL) e = errno;
        ::close(fd);
    }
#endif
    if (e != 0) {
        note_write_failure(r->host(), e);
        return fail(e);
    }
    return true;
}

bool is_plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

bool is_clean_name(const std::string& name) {
    if (!is_plain_name(name)) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string directory_part(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

std::string spelled(const std::string& path) {
    auto r = resolve(path);
    // A spelling that a listing tells is the entry's own.
    if (!r || r->comps.empty() || !(r->listed || r->exists())) return path;
    return directory_part(path) + r->leaf();
}

namespace {

bool match_part(const char* p, const char* n) {
    for (;; ++p, ++n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return true;
            for (; *n; ++n)
                if (match_part(p, n)) return true;
            return match_part(p, n);
        }
        if (*p == '\0') return *n == '\0';
        if (*n == '\0') return false;
        if (*p != '?' && up(*p) != up(*n)) return false;
    }
}

void split_ext(const std::string& s, std::string& name, std::string& ext) {
    size_t dot = s.rfind('.');
    if (dot == std::string::npos) {
        name = s;
        ext.clear();
    } else {
        name = s.substr(0, dot);
        ext = s.substr(dot + 1);
    }
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*") return true;
    std::string pn, pe, nn, ne;
    split_ext(pattern, pn, pe);
    split_ext(name, nn, ne);
    return match_part(pn.c_str(), nn.c_str()) && match_part(pe.c_str(), ne.c_str());
}

namespace {

// What a search keeps of the directory's listing for the look-ups that follow.
enum class Keep { Nothing, Unnumbered, Whole };

// find_files(), keeping what `keep` says of the same reading.
std::vector<std::string> search_dir(const std::string& pattern, Keep keep) {
    std::string dir = directory_part(pattern);
    const std::string mask = pattern.substr(dir.size());
    if (dir.empty()) dir = ".";
    std::vector<std::string> out;
    auto r = resolve(dir);
    if (!r || !way_is_safe(*r, r->comps.size())) return out;
    const std::string host = r->host();
    NameIndex listing;
    int err = fault::check_read("list", host);
    if (err == 0) {
        err = hostfs::each_entry(host, [&](std::string_view name, hostfs::Kind kind) {
            if (keep == Keep::Whole || (keep == Keep::Unnumbered && !listing_cache::numbered(name)))
                listing.add_listed(name);
            if (name.empty() || name[0] == '.' || kind != hostfs::Kind::File) return;
            std::string n(name);
            if (wildcard_match(mask, n)) out.push_back(upper(std::move(n)));
        });
    }
    // A directory that is there and cannot be read is no empty one: the
    // failure is noted, for the caller to leave its work to the next run.
    if (err != 0) {
        note_read_failure(host, err);
        fail(err);
        if (!counts_as_absent(err)) out.clear();
    } else if (keep == Keep::Unnumbered) {
        listing_cache::keep_unnumbered(host, std::move(listing));
    } else if (keep == Keep::Whole) {
        listing_cache::keep_whole(host, std::move(listing));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> find_files(const std::string& pattern) { return search_dir(pattern, Keep::Nothing); }

std::vector<std::string> find_files_keeping_names(const std::string& pattern) {
    return search_dir(pattern, Keep::Unnumbered);
}

std::vector<std::string> find_files_keeping_listing(const std::string& pattern) {
    return search_dir(pattern, Keep::Whole);
}

std::string host_path(const std::string& path) {
    auto r = resolve(path);
    return r ? r->host() : std::string();
}

std::string host_cwd() {
    Table& t = table();
    if (t.current == 0) return join("", t.host_cwd);
    const Drive& d = t.drives[t.current - 'A'];
    return join(d.root, d.cwd);
}

void forget_listings() { forget_all(); }

unsigned long watch_changes(const std::string& host) { return watched().emplace(host, 0).first->second; }

unsigned long changes_of(const std::string& host) {
    auto it = watched().find(host);
    return it == watched().end() ? 0 : it->second;
}

void before_program() { listing_cache::watch_before_program(); }

void after_program() {
    // The spellings on the way are cheap to find again.
    forget_all_waypoints();
    listing_cache::forget_changed_after_program();
}

std::string dos_name(const std::string& host) {
    const Table& t = table();
    int best = -1;
    size_t best_len = 0;
    for (int i = 0; i < 26; ++i) {
        const Drive& d = t.drives[i];
        if (!d.mapped) continue;
        const std::string& root = d.root;
        bool inside = root.empty() || host == root ||
                      (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/');
        if (inside && (best < 0 || root.size() + 1 > best_len)) {
            best = i;
            best_len = root.size() + 1;
        }
    }
    if (best < 0) return host;
    std::string rest = host.substr(t.drives[best].root.size());
    for (char& c : rest)
        if (c == '/') c = '\\';
    if (rest.empty()) rest = "\\";
    return std::string(1, static_cast<char>('A' + best)) + ":" + rest;
}

void set_dry_run(bool on) {
    hostfs::set_dry_run(on);
    forget_all();
}

bool dry_run() { return hostfs::dry_run(); }

std::vector<std::string> dry_run_report() {
    std::vector<std::string> out;
    for (const auto& c : hostfs::dry_run_changes()) {
        out.push_back(std::string("dry-run: ") + c.what + " " + dos_name(c.path));
        for (const auto& l : c.lines) out.push_back("    | " + l);
    }
    return out;
}

int last_error() { return error_slot(); }

bool set_error(int err) { return fail(err); }

namespace detail {

bool locate(const std::string& path, std::string& host, std::string& dir, std::string& leaf) {
    auto r = resolve(path);
    if (!r) return false;
    host = r->host();
    dir = r->parent();
    leaf = r->leaf();
    return true;
}

bool locate(const std::string& path, std::string& host, std::string& dir, std::string& leaf, hostfs::Kind& kind) {
    auto r = resolve(path);
    if (!r) return false;
    host = r->host();
    dir = r->parent();
    leaf = r->leaf();
    kind = r->kind();
    return true;
}

void created(const std::string& dir, const std::string& leaf) { note_created(dir, leaf); }

void refused(const std::string& host, const std::string& why) {
    static std::set<std::string> told;
    if (!told.insert(host).second) return;
    std::fflush(stdout);
    std::fprintf(stderr, "Refused: >%s< %s !\n", dos_name(host).c_str(), why.c_str());
}

void changed(const std::string& host) { count_change(host); }

unsigned long ways_trusted_since() { return ways_forgotten(); }

}  // namespace detail

std::string error_text(int err) { return std::strerror(err); }

void report_error(const char* prefix) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", prefix, std::strerror(last_error()));
}

}  // namespace dosfs
