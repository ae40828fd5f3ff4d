// listing_cache.cpp - the listings kept for case-blind matching and the
// inotify watch over them around another program's run.
//
// May touch: host directories, read only (their listings, and an inotify
// watch on them and on each directory on their way while another program
// runs); changes no file.
// Reports: nothing; a watch that cannot be set or read makes every listing
// be read anew.
#include "common/platform/listing_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/platform/hostfs.h"

namespace dosfs::listing_cache {
namespace {

// A listing is read when a name of its directory is not found as spelled,
// and then follows what this layer makes, renames and removes there.  Only
// the whole listings used last are kept (a few directories, a bounded number
// of bytes beyond the one in use), so that a walk over many large spool
// directories holds a few of them at a time: at least the two that a
// group of rewrites spanning two sites works in by turns, each of which
// would otherwise be read again at every turn.  The listings without
// numbered names that searches leave are few names each: they have a budget
// of their own, so that those of all the sites of a walk wait for their
// site's turn.

constexpr size_t KEPT_LISTINGS = 8;
constexpr size_t KEPT_BYTES = 4u << 20;
constexpr size_t KEPT_UNNUMBERED_BYTES = 1u << 20;

struct Listing {
    NameIndex names;
    bool whole = true;            // false: the names that are not numbered only
    unsigned long long used = 0;  // when it served last
};

struct Listings {
    std::unordered_map<std::string, Listing> by_dir;
    unsigned long long clock = 0;
};

Listings& listings() {
    static Listings l;
    return l;
}

// Drops the whole listings (or, with `whole` false, the others) used longest
// ago while more than `most` of them are kept or they hold more than
// `most_bytes`, never `keep`.
void trim_listings(const std::string& keep, bool whole, size_t most, size_t most_bytes) {
    auto& all = listings().by_dir;
    for (;;) {
        size_t bytes = 0, kept = 0;
        auto oldest = all.end();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it->second.whole != whole) continue;
            ++kept;
            bytes += it->second.names.bytes();
            if (it->first != keep && (oldest == all.end() || it->second.used < oldest->second.used)) oldest = it;
        }
        if (oldest == all.end() || (kept <= most && bytes <= most_bytes)) return;
        all.erase(oldest);
    }
}

// Whether the kept listing `l` answers for `name`.
bool answers_for(const Listing& l, std::string_view name) { return l.whole || !numbered(name); }

}  // namespace

bool numbered(std::string_view name) {
    const std::string_view stem = name.substr(0, name.find('.'));
    return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const NameIndex& listing_for(const std::string& dir, const std::string& comp) {
    Listings& l = listings();
    auto it = l.by_dir.find(dir);
    if (it != l.by_dir.end() && !answers_for(it->second, comp)) {
        l.by_dir.erase(it);  // the whole listing takes its place
        it = l.by_dir.end();
    }
    if (it == l.by_dir.end()) {
        // Room first, so that an old large listing and the new one are not
        // held together.
        trim_listings(dir, true, KEPT_LISTINGS - 1, KEPT_BYTES);
        Listing fresh;
        // An exact spelling is tried before the listing is consulted; among
        // names that differ only in case the first in byte order wins.
        hostfs::each_entry(dir, [&](std::string_view name, hostfs::Kind) { fresh.names.add_listed(name); });
        it = l.by_dir.emplace(dir, std::move(fresh)).first;
        it->second.used = ++l.clock;
        trim_listings(dir, true, KEPT_LISTINGS, KEPT_BYTES);
        it = l.by_dir.find(dir);
    }
    it->second.used = ++l.clock;
    return it->second.names;
}

void keep_unnumbered(const std::string& dir, NameIndex names) {
    Listings& l = listings();
    auto it = l.by_dir.find(dir);
    if (it == l.by_dir.end()) {
        it = l.by_dir.emplace(dir, Listing{std::move(names), false, 0}).first;
    } else if (!it->second.whole) {
        it->second.names = std::move(names);
    }
    it->second.used = ++l.clock;
    trim_listings(dir, false, l.by_dir.size(), KEPT_UNNUMBERED_BYTES);
}

void keep_whole(const std::string& dir, NameIndex names) {
    Listings& l = listings();
    auto it = l.by_dir.find(dir);
    if (it == l.by_dir.end()) trim_listings(dir, true, KEPT_LISTINGS - 1, KEPT_BYTES);  // room first
    Listing& kept = l.by_dir[dir];
    kept = Listing{std::move(names), true, ++l.clock};
    trim_listings(dir, true, KEPT_LISTINGS, KEPT_BYTES);
}

bool kept_spelling(const std::string& dir, const std::string& comp, std::string& spelling) {
    auto kept = listings().by_dir.find(dir);
    if (kept == listings().by_dir.end() || !answers_for(kept->second, comp)) return false;
    if (!kept->second.names.find(comp, spelling)) {
        spelling = comp;  // a name made since keeps the spelling it is made with
    } else if (spelling != comp && kept->second.names.mixed()) {
        return false;  // the name as written may be there too, and would win
    }
    kept->second.used = ++listings().clock;
    return true;
}

void created(const std::string& dir, const std::string& name) {
    auto it = listings().by_dir.find(dir);
    if (it != listings().by_dir.end() && answers_for(it->second, name)) it->second.names.insert(name);
}

void removed(const std::string& dir, const std::string& name) {
    auto it = listings().by_dir.find(dir);
    if (it != listings().by_dir.end()) it->second.names.erase(name);
}

void forget_all() { listings().by_dir.clear(); }

namespace {

// The watch over the kept listings while another program runs: one inotify
// descriptor for the whole run (closing one waits for the kernel to retire
// its marks, some milliseconds each time), with a watch on the directories
// of the listings and every directory on their way from "/" for the time of
// the program only.
struct ProgramWatch {
    int fd = -1;
    bool unusable = false;  // no descriptor could be had
    bool blind = false;     // a directory could not be watched
    std::unordered_map<int, std::vector<std::string>> dirs;
};

ProgramWatch& program_watch() {
    static ProgramWatch w;
    return w;
}

// Forgets the listings of `dir` and of every directory below it.
void forget_below(const std::string& dir) {
    auto& all = listings().by_dir;
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    for (auto it = all.begin(); it != all.end();) {
        if (it->first == dir || it->first.compare(0, prefix.size(), prefix) == 0)
            it = all.erase(it);
        else
            ++it;
    }
}

// Reads what is queued on the descriptor; false when that failed, so that
// what happened is not known.  Each event goes to `seen`.
template <typename Seen>
bool read_events(int fd, Seen seen) {
    alignas(inotify_event) char events[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 || errno == EAGAIN;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            seen(*e);
        }
    }
}

// The watches of the last program go; what they still queue is dropped.
void unwatch(ProgramWatch& w) {
    for (const auto& entry : w.dirs) ::inotify_rm_watch(w.fd, entry.first);
    w.dirs.clear();
    w.blind = false;
    if (w.fd >= 0 && !read_events(w.fd, [](const inotify_event&) {})) {
        ::close(w.fd);  // a descriptor that cannot be read is of no use
        w.fd = -1;
    }
}

}  // namespace

void watch_before_program() {
    ProgramWatch& w = program_watch();
    unwatch(w);
    // A watch costs two calls a directory for each program started: the
    // listings of names that are not numbered, kept for every site of a
    // walk, are cut to the few used last, and a directory whose listing
    // went is read again when its turn comes (once, not at every start).
    trim_listings("", false, KEPT_LISTINGS, KEPT_UNNUMBERED_BYTES);
    if (listings().by_dir.empty()) return;
    if (w.fd < 0 && !w.unusable) {
        w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        w.unusable = w.fd < 0;
    }
    if (w.fd < 0) {
        w.blind = true;
        return;
    }
    constexpr uint32_t CHANGES =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    std::unordered_map<std::string, bool> seen;
    for (const auto& [dir, listing] : listings().by_dir) {
        for (std::string d = dir;; d = d.substr(0, std::max<size_t>(d.rfind('/'), 1))) {
            if (!seen.emplace(d, true).second) break;  // the rest of the way is watched already
            const int wd = ::inotify_add_watch(w.fd, d.c_str(), CHANGES);
            if (wd < 0) {
                w.blind = true;
                return;
            }
            w.dirs[wd].push_back(d);
            if (d == "/") break;
        }
    }
}

void forget_changed_after_program() {
    ProgramWatch& w = program_watch();
    if (w.blind) {
        forget_all();
    } else if (w.fd >= 0 && !w.dirs.empty()) {
        const bool known = read_events(w.fd, [&w](const inotify_event& e) {
            if ((e.mask & IN_Q_OVERFLOW) != 0) {
                forget_all();
                return;
            }
            auto it = w.dirs.find(e.wd);
            if (it == w.dirs.end()) return;
            for (const std::string& d : it->second) {
                // A listed directory changed, or was moved or removed: its
                // listing and those below it are read anew.  In a directory
                // on the way only the name on the way counts.
                if (e.len == 0 || listings().by_dir.count(d) != 0)
                    forget_below(d);
                else
                    forget_below((d == "/" ? "/" : d + "/") + e.name);
            }
        });
        if (!known) forget_all();
    }
    unwatch(w);
}

}  // namespace dosfs::listing_cache
