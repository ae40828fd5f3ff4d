// hostfs.cpp - host file primitives, and the overlay of the dry run.
//
// The overlay keeps, per host path touched, what a real run would have
// left there: a file whose bytes lie in a private scratch directory (or,
// after a rename, still in the real file it came from), a directory, or
// nothing.  The real tree is only read.
//
// May touch: host paths handed over by dosfs.cpp and dosfile.cpp: files
// opened for reading, writing, appending and made anew, renamed, exchanged,
// linked and removed, directories listed, made and removed; in a dry run only
// the private scratch directory "mvkdry.XXXXXX" in the temporary directory
// (created, filled, removed at exit), the real tree read only; private
// scratch files without a name in the temporary directory (open_scratch).
// Reports: nothing (the dry-run report's lines go back to the caller).
#include "common/platform/hostfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/dosfs.h"

namespace dosfs::hostfs {
namespace fs = std::filesystem;

namespace {

struct Node {
    Kind kind = Kind::None;  // None: removed
    std::string data;        // File: where its bytes are
};

struct Overlay {
    bool on = false;
    std::string scratch;  // private directory of the written files
    long files = 0;
    std::map<std::string, Node> nodes;
};

Overlay& overlay() {
    static Overlay o;
    return o;
}

void drop_scratch() {
    std::error_code ec;
    if (!overlay().scratch.empty()) fs::remove_all(overlay().scratch, ec);
}

Kind real_kind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Kind::None;
    if (S_ISDIR(st.st_mode)) return Kind::Dir;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::None;
}

std::string parent_of(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos || cut == 0) return "/";
    return path.substr(0, cut);
}

const Node* node_of(const std::string& path) {
    auto& nodes = overlay().nodes;
    auto it = nodes.find(path);
    return it == nodes.end() ? nullptr : &it->second;
}

// The overlay's answer for a path that it holds no node of: a removed
// directory hides what was below it; a made one has nothing else below it.
bool hidden_by_ancestor(const std::string& path) {
    for (std::string p = parent_of(path); p != "/"; p = parent_of(p)) {
        if (const Node* n = node_of(p)) return n->kind == Kind::None || real_kind(p) != Kind::Dir;
    }
    return false;
}

bool own_copy(const Node& n) { return n.data.compare(0, overlay().scratch.size(), overlay().scratch) == 0; }

std::string new_scratch_file() {
    Overlay& o = overlay();
    if (o.scratch.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "mvkdry.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) return std::string();
        o.scratch = tmpl;
        std::atexit(drop_scratch);
    }
    return o.scratch + "/" + std::to_string(++o.files);
}

bool copy_bytes(const std::string& from, const std::string& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> new_lines(const std::string& old_text, const std::string& new_text) {
    constexpr size_t SHOWN = 20;
    auto a = lines_of(old_text), b = lines_of(new_text);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::vector<std::string> out;
    for (size_t j = i; j < b.size() && out.size() < SHOWN; ++j) out.push_back(b[j]);
    if (b.size() - i > SHOWN) out.push_back("...");
    return out;
}

}  // namespace

void set_dry_run(bool on) {
    overlay().on = on;
    if (on) overlay().nodes.clear();  // each dry run starts from the real tree
}
bool dry_run() { return overlay().on; }

Kind kind(const std::string& path) {
    if (overlay().on) {
        if (const Node* n = node_of(path)) return n->kind;
        if (hidden_by_ancestor(path)) return Kind::None;
    }
    return real_kind(path);
}

std::vector<std::pair<std::string, Kind>> entries(const std::string& dir) {
    std::vector<std::pair<std::string, Kind>> out;
    each_entry(dir, [&](std::string_view name, Kind k) { out.emplace_back(std::string(name), k); });
    return out;
}

int each_entry(const std::string& dir, const std::function<void(std::string_view, Kind)>& take) {
    const bool on = overlay().on;
    if (!on) {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return errno;
        errno = 0;
        std::string full = dir == "/" ? "/" : dir + "/";
        const size_t base = full.size();
        while (const dirent* e = ::readdir(d)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            Kind k = Kind::None;
            if (e->d_type == DT_REG) {
                k = Kind::File;
            } else if (e->d_type == DT_DIR) {
                k = Kind::Dir;
            } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                full.resize(base);
                full += name;
                k = real_kind(full);  // links are followed, as stat does
            }
            if (k != Kind::None) take(name, k);
            errno = 0;
        }
        const int err = errno;  // readdir ends with errno set when it failed
        ::closedir(d);
        return err;
    }
    std::error_code ec;
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
        const std::string name = d->path().filename().string();
        const std::string full = dir == "/" ? "/" + name : dir + "/" + name;
        const Kind k = kind(full);
        if (k != Kind::None) take(name, k);
    }
    // What the overlay made below `dir` and the real tree does not hold.
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    auto& nodes = overlay().nodes;
    for (auto it = nodes.lower_bound(prefix); it != nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const std::string rest = it->first.substr(prefix.size());
        if (rest.empty() || rest.find('/') != std::string::npos || it->second.kind == Kind::None) continue;
        if (real_kind(it->first) == Kind::None) take(rest, it->second.kind);
    }
    return ec && ec != std::errc::no_such_file_or_directory ? ec.value() : 0;
}

namespace {

// Every open: the last component is never followed when it is a link, a
// FIFO opens at once instead of waiting for its other end, and a terminal
// never becomes the controlling one.  The descriptor keeps O_NONBLOCK: only
// regular files are kept, and their reads and writes ignore it.
constexpr int GUARDED = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// `single`: a file with a second name (a hard link) is refused: whoever
// made that name may own what it names, which may lie outside the drives.
// The one fstat of the open checks the file on its descriptor and tells
// `seen` what it is.
int open_with(const std::string& path, int flags, int& err, Opened& seen, bool single = false, mode_t perm = 0666) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | GUARDED, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode) || (single && st.st_nlink > 1)) {
        err = known && S_ISDIR(st.st_mode) ? EISDIR : known && S_ISREG(st.st_mode) ? SHARED : NOT_REGULAR;
        ::close(fd);
        return -1;
    }
    seen.dev = static_cast<unsigned long long>(st.st_dev);
    seen.ino = static_cast<unsigned long long>(st.st_ino);
    seen.size = static_cast<long long>(st.st_size);
    seen.uid = st.st_uid;
    seen.gid = st.st_gid;
    err = 0;
    return fd;
}

// A file written in place: one that is there is opened without being
// created (and emptied only once it proved to be a regular file of one
// name); one that is not is created exclusively, so that nothing planted
// under the name in between is written through.
int open_in_place(const std::string& path, bool append, bool cut, int& err, Opened& seen) {
    const int flags = O_WRONLY | (append ? O_APPEND : 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open_with(path, flags, err, seen, true);
        if (fd >= 0) {
            if (cut && !append) {
                if (::ftruncate(fd, 0) != 0) {
                    err = errno;
                    ::close(fd);
                    return -1;
                }
                seen.size = 0;
            }
            return fd;
        }
        if (err != ENOENT) return -1;
        fd = open_with(path, flags | O_CREAT | O_EXCL, err, seen);
        if (fd >= 0 || err != EEXIST) return fd;
    }
    return -1;
}

int write_flags(bool append, bool cut) { return O_WRONLY | O_CREAT | (append ? O_APPEND : cut ? O_TRUNC : 0); }

// What a real open of `path` for writing would refuse before writing a
// byte: a link in its place, a file that is not a regular one, or one with
// a second name; 0 otherwise.
int refusal_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISREG(st.st_mode)) return st.st_nlink > 1 ? SHARED : 0;
    return S_ISDIR(st.st_mode) ? 0 : NOT_REGULAR;
}

}  // namespace

bool is_link(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int open_read(const std::string& path, int& err, Opened& seen, bool single) {
    std::string from = path;
    if (overlay().on) {
        if (kind(path) != Kind::File) {
            err = kind(path) == Kind::Dir ? EISDIR : ENOENT;
            return -1;
        }
        if (const Node* n = node_of(path)) return open_with(n->data, O_RDONLY, err, seen);
    }
    return open_with(from, O_RDONLY, err, seen, single);
}

int open_write(const std::string& path, bool append, int& err, Opened& seen, bool cut) {
    if (!overlay().on) return open_in_place(path, append, cut, err, seen);
    const Kind now = kind(path);
    if (now == Kind::Dir || kind(parent_of(path)) != Kind::Dir) {
        err = now == Kind::Dir ? EISDIR : ENOENT;
        return -1;
    }
    // What the real tree holds under the name, untouched by this dry run,
    // is refused as a real open would refuse it.
    if (node_of(path) == nullptr) {
        if (int e = refusal_of(path)) {
            err = e;
            return -1;
        }
    }
    Node& n = overlay().nodes[path];
    if (n.kind != Kind::File || !own_copy(n)) {
        const std::string copy = new_scratch_file();
        const std::string old = n.kind == Kind::File ? n.data : path;
        if (copy.empty() || (append && now == Kind::File && !copy_bytes(old, copy))) {
            err = EIO;
            return -1;
        }
        n.kind = Kind::File;
        n.data = copy;
    }
    return open_with(n.data, write_flags(append, cut), err, seen);
}

int open_new(const std::string& path, int& err, Opened& seen) {
    if (!overlay().on) {
        // Made where the name is free; whatever holds the name is removed
        // (the name itself, unfollowed) only when the making finds it there.
        const int fd = open_with(path, O_WRONLY | O_CREAT | O_EXCL, err, seen);
        if (fd >= 0 || err != EEXIST) return fd;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            err = errno;
            return -1;
        }
        return open_with(path, O_WRONLY | O_CREAT | O_EXCL, err, seen);
    }
    if (kind(path) == Kind::Dir || kind(parent_of(path)) != Kind::Dir) {
        err = kind(path) == Kind::Dir ? EISDIR : ENOENT;
        return -1;
    }
    const std::string copy = new_scratch_file();
    if (copy.empty()) {
        err = EIO;
        return -1;
    }
    overlay().nodes[path] = Node{Kind::File, copy};
    return open_with(copy, O_WRONLY | O_CREAT | O_TRUNC, err, seen);
}

int open_only_new(const std::string& path, int& err, Opened& seen) {
    if (!overlay().on) return open_with(path, O_WRONLY | O_CREAT | O_EXCL, err, seen, false, 0600);
    if (kind(path) != Kind::None || is_link(path)) {
        err = EEXIST;
        return -1;
    }
    return open_new(path, err, seen);
}

int open_exclusive(const std::string& path, int& err, Opened& seen) {
    if (!overlay().on) return open_with(path, O_WRONLY | O_CREAT | O_EXCL, err, seen);
    if (kind(path) != Kind::None || is_link(path)) {
        err = EEXIST;
        return -1;
    }
    return open_new(path, err, seen);
}

int link_open_file(int fd, const std::string& to) {
    if (overlay().on) return EINVAL;  // the overlay moves files by rename only
    // The open file itself gets the name, not whatever its old name names
    // by now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

namespace {

void facts_of(const struct stat& st, FileFacts& f) {
    f.dev = static_cast<unsigned long long>(st.st_dev);
    f.ino = static_cast<unsigned long long>(st.st_ino);
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.mode = st.st_mode & 07777;
    f.links = static_cast<unsigned long>(st.st_nlink);
    f.regular = S_ISREG(st.st_mode);
}

}  // namespace

bool info_of(const std::string& path, FileFacts& facts) {
    std::string at = path;
    if (overlay().on) {
        if (const Node* n = node_of(path)) {
            if (n->kind != Kind::File) return false;
            at = n->data;
        } else if (hidden_by_ancestor(path)) {
            return false;
        }
    }
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return false;
    facts_of(st, facts);
    return true;
}

bool info_of(int fd, FileFacts& facts) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    facts_of(st, facts);
    return true;
}

int take_owner_and_mode(int fd, const FileFacts& like, const Opened* opened) {
    if (overlay().on) return 0;
    struct stat st;
    if (opened != nullptr) {
        st.st_uid = opened->uid;
        st.st_gid = opened->gid;
    } else if (::fstat(fd, &st) != 0) {
        return errno;
    }
    // The owner only where the run may give it (root; a group of its own).
    if ((st.st_uid != like.uid || st.st_gid != like.gid) && ::fchown(fd, like.uid, like.gid) != 0)
        (void)!::fchown(fd, static_cast<uid_t>(-1), like.gid);
    return ::fchmod(fd, like.mode & 07777) == 0 ? 0 : errno;
}

// The process never changes its user: asked once.
unsigned run_user() {
    static const unsigned user = ::geteuid();
    return user;
}

int open_scratch(std::string& name, int& err) {
    std::error_code ec;
    name = fs::temp_directory_path(ec).string();
    if (ec || name.empty()) name = "/tmp";
    int fd;
    do {
        fd = ::open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        err = 0;
        return fd;
    }
    // A file system without unnamed files: a named one, removed at once.
    std::string tmpl = name + "/mvkin.XXXXXX";
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    ::unlink(tmpl.c_str());
    err = 0;
    return fd;
}

int remove_file(const std::string& path) {
    if (!overlay().on) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (kind(path) != Kind::File) return kind(path) == Kind::Dir ? EISDIR : ENOENT;
    overlay().nodes[path] = Node{};
    return 0;
}

int remove_dir(const std::string& path) {
    if (!overlay().on) return ::rmdir(path.c_str()) == 0 ? 0 : errno;
    if (kind(path) != Kind::Dir) return ENOENT;
    if (!entries(path).empty()) return ENOTEMPTY;
    overlay().nodes[path] = Node{};
    return 0;
}

int make_dir(const std::string& path) {
    if (!overlay().on) return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    if (kind(path) != Kind::None) return EEXIST;
    if (kind(parent_of(path)) != Kind::Dir) return ENOENT;
    overlay().nodes[path] = Node{Kind::Dir, std::string()};
    return 0;
}

int rename(const std::string& from, const std::string& to, bool replace) {
    if (!overlay().on) {
        if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without the flag: link and unlink keep the refusal.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    }
    if (from == to) return kind(from) == Kind::None ? ENOENT : 0;
    if (kind(from) != Kind::File) return kind(from) == Kind::Dir ? EXDEV : ENOENT;
    if (!replace && kind(to) != Kind::None) return EEXIST;
    if (kind(to) == Kind::Dir || kind(parent_of(to)) != Kind::Dir) return EISDIR;
    const Node* n = node_of(from);
    Node moved{Kind::File, n ? n->data : from};
    auto& nodes = overlay().nodes;
    nodes[to] = moved;
    nodes[from] = Node{};
    return 0;
}

int exchange(const std::string& a, const std::string& b) {
    if (overlay().on) return EINVAL;  // the overlay moves files by rename only
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int link_count(const std::string& path) {
    if (overlay().on) {
        if (const Node* n = node_of(path)) return n->kind == Kind::None ? 0 : 1;
        if (hidden_by_ancestor(path)) return 0;
    }
    // A link or anything but a regular file under the name counts as no
    // file of ours: the caller makes its own anew.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int>(st.st_nlink) : 0;
}

int link(const std::string& from, const std::string& to) {
    if (!overlay().on) return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (kind(from) != Kind::File) return kind(from) == Kind::Dir ? EPERM : ENOENT;
    if (kind(to) != Kind::None) return EEXIST;
    if (kind(parent_of(to)) != Kind::Dir) return ENOENT;
    // The overlay's second name is a copy: a later write to one of the
    // names must not show under the other.
    const Node* n = node_of(from);
    const std::string copy = new_scratch_file();
    if (copy.empty() || !copy_bytes(n ? n->data : from, copy)) return EIO;
    overlay().nodes[to] = Node{Kind::File, copy};
    return 0;
}

bool same_file(const std::string& a, const std::string& b) {
    if (overlay().on && (node_of(a) != nullptr || node_of(b) != nullptr)) return false;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool same_file_system(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::vector<Change> dry_run_changes() {
    std::vector<Change> out;
    for (const auto& [path, n] : overlay().nodes) {
        const Kind real = real_kind(path);
        if (n.kind == Kind::File) {
            std::string now = read_all(n.data);
            // A link in the real tree is not read through: it would be replaced.
            if (real == Kind::File && !is_link(path)) {
                std::string before = read_all(path);
                if (before != now) out.push_back({path, "changed", new_lines(before, now)});
            } else {
                out.push_back({path, "created", new_lines("", now)});
            }
        } else if (n.kind == Kind::Dir && real == Kind::None) {
            out.push_back({path, "created directory", {}});
        } else if (n.kind == Kind::None && real != Kind::None) {
            out.push_back({path, "removed", {}});
        }
    }
    return out;
}

}  // namespace dosfs::hostfs
