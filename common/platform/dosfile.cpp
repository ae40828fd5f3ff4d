// dosfile.cpp - text and raw files with DOS line ends and byte positions.
//
// May touch: any file its caller names by DOS path: opened for reading,
// writing (created, O_EXCL where made anew), appending, cut to a length,
// flushed (fsync/fdatasync); a run lock's file created, locked with flock
// and removed when released; in a dry run the overlay instead (hostfs.cpp);
// private scratch files without a name in the temporary directory.
// Reports: nothing (failures go back through errno).
#include "common/platform/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/dosfs.h"
#include "common/platform/fault.h"
#include "common/platform/hostfs.h"

namespace dosfs {
namespace {

constexpr size_t BUFFER = 32 * 1024;

// `path` from its drive's root ("C:\ADM\X.LOG" for "x.log" in C:\ADM), by
// its text alone: the same text from the same place names the same file.
// Empty at the host start position, where no drive is current.
std::string from_root(const std::string& path) {
    char drive = current_drive();
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        drive = upper(path.substr(0, 1))[0];
        rest = path.substr(2);
    }
    if (drive == 0) return std::string();
    const std::string at = std::string(1, drive) + ":";
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return at + rest;
    return at + current_dir(drive) + "\\" + rest;
}

}  // namespace

namespace {

WriteFailure& failure_slot() {
    static WriteFailure f;
    return f;
}

long& failure_count() {
    static long n = 0;
    return n;
}

WriteFailure& read_failure_slot() {
    static WriteFailure f;
    return f;
}

long& read_failure_count() {
    static long n = 0;
    return n;
}

}  // namespace

const WriteFailure& write_failure() { return failure_slot(); }
void forget_write_failure() {
    failure_slot() = WriteFailure{};
    failure_count() = 0;
    read_failure_slot() = WriteFailure{};
    read_failure_count() = 0;
}
long write_failures() { return failure_count(); }

// A name that is not there (a missing directory) or is taken already is
// what the callers test for and report in their own words; every other
// failure is a write the file system refused.
bool refused_write(int err) { return err != 0 && err != ENOENT && err != ENOTDIR && err != EEXIST; }

void note_write_failure(const std::string& host, int err) {
    if (!refused_write(err)) return;
    ++failure_count();
    if (failure_slot().err != 0) return;
    failure_slot() = WriteFailure{dos_name(host), err};
}

const WriteFailure& read_failure() { return read_failure_slot(); }
long read_failures() { return read_failure_count(); }

bool counts_as_absent(int err) {
    return err == 0 || err == ENOENT || err == ENOTDIR || err == ELOOP || err == EISDIR ||
           err == hostfs::NOT_REGULAR || err == hostfs::SHARED;
}

void note_read_failure(const std::string& host, int err) {
    if (counts_as_absent(err)) return;
    ++read_failure_count();
    if (read_failure_slot().err != 0) return;
    read_failure_slot() = WriteFailure{dos_name(host), err};
}

namespace {

// The same for a DOS path that names no host file.
void note_write_failure_of(const std::string& dos, int err) {
    if (!refused_write(err)) return;
    ++failure_count();
    if (failure_slot().err != 0) return;
    failure_slot() = WriteFailure{dos, err};
}

}  // namespace

File::~File() {
    release();
    delete[] buf_;
}

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        host_ = std::move(other.host_);
        mode_ = other.mode_;
        pos_ = other.pos_;
        err_ = other.err_;
        std::swap(buf_, other.buf_);
        buf_at_ = other.buf_at_;
        buf_len_ = other.buf_len_;
        buf_pos_ = other.buf_pos_;
        id_ = other.id_;
        id_known_ = other.id_known_;
        opened_size_ = other.opened_size_;
        uid_ = other.uid_;
        gid_ = other.gid_;
        owner_known_ = other.owner_known_;
        kept_as_ = std::move(other.kept_as_);
        way_checked_ = other.way_checked_;
        other.fd_ = -1;
        other.buf_len_ = other.buf_pos_ = 0;
    }
    return *this;
}

// What is buffered for writing still goes out, as a stream's does.
void File::release() {
    if (fd_ < 0) return;
    if (!reading()) drain();
    ::close(fd_);
    fd_ = -1;
    buf_len_ = buf_pos_ = 0;
}

bool File::note(int err) {
    if (err_ == 0) err_ = err;
    if (mode_ != Mode::ReadText && mode_ != Mode::ReadRaw) note_write_failure(host_, err);
    set_error(err);
    return false;
}

// A failed flush to disk is a failed write whatever the file was opened
// for (a file written earlier is flushed through a reading descriptor).
bool File::note_flush(int err) {
    if (reading()) note_write_failure(host_, err);
    return note(err);
}

bool File::open(const std::string& path, Mode mode) { return open_as(path, mode, Making::No); }

bool File::open_unshared(const std::string& path, Mode mode) { return open_as(path, mode, Making::No, true); }

bool File::create(const std::string& path, Mode mode) {
    if (mode != Mode::WriteText && mode != Mode::WriteRaw) {
        if (fd_ >= 0) close();
        return note(EINVAL);
    }
    return open_as(path, mode, Making::Anew);
}

bool File::create_only(const std::string& path, Mode mode) {
    if (mode != Mode::WriteText && mode != Mode::WriteRaw) {
        if (fd_ >= 0) close();
        return note(EINVAL);
    }
    return open_as(path, mode, Making::Only);
}

bool File::create_in_free_name(const std::string& path, Mode mode) {
    if (mode != Mode::WriteText && mode != Mode::WriteRaw) return create(path, mode);
    if (open_as(path, mode, Making::Free)) return true;
    return err_ == EEXIST && create(path, mode);
}

bool File::facts(FileFacts& facts) const { return fd_ >= 0 && hostfs::info_of(fd_, facts); }

bool File::take_owner_and_mode(const FileFacts& like) {
    if (fd_ < 0) return note(EBADF);
    hostfs::Opened opened;
    opened.uid = uid_;
    opened.gid = gid_;
    const int e = hostfs::take_owner_and_mode(fd_, like, owner_known_ ? &opened : nullptr);
    owner_known_ = false;  // it may have been given another
    if (e != 0) return note(e);
    return true;
}

bool File::link_as(const std::string& path) {
    if (fd_ < 0) {
        set_error(EBADF);
        return false;
    }
    std::string host, dir, leaf;
    hostfs::Kind was = hostfs::Kind::None;
    if (!detail::locate(path, host, dir, leaf, was)) {
        if (last_error() == 0) set_error(ENOENT);
        return false;
    }
    if (was != hostfs::Kind::None || hostfs::is_link(host)) {
        set_error(EEXIST);
        return false;
    }
    int e = fault::check("link", host);
    detail::changed(host);
    if (e == 0) e = hostfs::link_open_file(fd_, host);
    if (e != 0) {
        note_write_failure(host, e);
        set_error(e);
        return false;
    }
    detail::created(dir, leaf);
    return true;
}

bool File::open_as(const std::string& path, Mode mode, Making making, bool unshared) {
    const bool anew = making != Making::No;
    if (fd_ >= 0) close();
    forget_opened();
    err_ = 0;
    pos_ = 0;
    mode_ = mode;
    buf_at_ = 0;
    buf_len_ = buf_pos_ = 0;
    std::string host, dir, leaf;
    host_.clear();
    // A file to read is looked at on its descriptor alone (the open's
    // fstat), and so is one made only where its name is free (the
    // exclusive create tells that it is new); any other one to write is
    // looked at first, so that a new one is known.
    hostfs::Kind was = hostfs::Kind::None;
    const bool look_first = !reading() && making != Making::Only;
    const bool located = !path.empty() && (look_first ? detail::locate(path, host, dir, leaf, was)
                                                      : detail::locate(path, host, dir, leaf));
    if (!located) {
        const int err = path.empty() || last_error() == 0 ? ENOENT : last_error();
        if (!reading()) note_write_failure_of(path, err);
        return note(err);
    }
    host_ = host;
    const bool appending = mode == Mode::AppendText || mode == Mode::AppendRaw;
    const bool existed = was != hostfs::Kind::None;
    if (was == hostfs::Kind::Dir) return note(EISDIR);
    if (!reading()) {
        if (int e = fault::check("create", host)) return note(e);
        detail::changed(host);
    } else if (int e = fault::check_read("open", host)) {
        note_read_failure(host, e);
        return note(e);
    }
    int err = 0;
    // A link under a work file's name was planted: it goes, unfollowed.
    if (making == Making::Anew && hostfs::is_link(host))
        detail::refused(host, "is a symbolic link, replaced by a new file");
    hostfs::Opened seen;
    if (reading())
        fd_ = hostfs::open_read(host, err, seen, unshared);
    else if (making == Making::Only)
        fd_ = hostfs::open_only_new(host, err, seen);
    else if (making == Making::Free)
        fd_ = hostfs::open_exclusive(host, err, seen);
    else
        fd_ = anew ? hostfs::open_new(host, err, seen)
                   : hostfs::open_write(host, appending, err, seen, mode != Mode::OverRaw);
    if (fd_ < 0) {
        // A directory under the name is told as such, as the look first tells it.
        if (making == Making::Only && err == EEXIST && hostfs::kind(host) == hostfs::Kind::Dir) err = EISDIR;
        if (err == ELOOP && hostfs::is_link(host)) detail::refused(host, "is a symbolic link");
        if (err == hostfs::NOT_REGULAR) detail::refused(host, "is not a regular file");
        // A second name may be anyone's, and name what lies off the drives.
        if (err == hostfs::SHARED) detail::refused(host, "has more than one name (a hard link)");
        if (reading()) note_read_failure(host, err);
        return note(err);
    }
    if (buf_ == nullptr) buf_ = new char[BUFFER];
    if ((anew || !existed) && !reading()) detail::created(dir, leaf);
    id_ = Identity{seen.dev, seen.ino};
    id_known_ = true;
    uid_ = seen.uid;
    gid_ = seen.gid;
    owner_known_ = true;
    opened_size_ = reading() ? seen.size : -1;
    // O_APPEND writes at the end whatever the offset: the size that the
    // open's fstat found is where the next write goes.
    if (appending) {
        pos_ = seen.size;
        kept_as_ = from_root(path);
        way_checked_ = detail::ways_trusted_since();
    }
    return true;
}

bool File::still_open_on(const std::string& path, Mode mode) {
    if (fd_ < 0 || err_ != 0 || mode_ != mode || kept_as_.empty() || !id_known_ || hostfs::dry_run()) return false;
    if (way_checked_ != detail::ways_trusted_since() || from_root(path) != kept_as_) return false;
    // The descriptor's identity is the one its open's fstat found: the
    // name's lstat alone tells whether the name still names it, and how
    // large it is by now (others may have appended since).
    struct stat named;
    if (::lstat(host_.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink > 1) return false;
    if (named.st_dev != id_.dev || named.st_ino != id_.ino) return false;
    pos_ = static_cast<long long>(named.st_size);
    return true;
}

bool File::create_scratch() {
    if (fd_ >= 0) close();
    forget_opened();
    err_ = 0;
    pos_ = 0;
    mode_ = Mode::WriteRaw;
    buf_at_ = 0;
    buf_len_ = buf_pos_ = 0;
    int err = 0;
    fd_ = hostfs::open_scratch(host_, err);
    if (fd_ < 0) return note(err);
    if (buf_ == nullptr) buf_ = new char[BUFFER];
    return true;
}

bool File::read_back(Mode mode) {
    if (fd_ < 0 || (mode != Mode::ReadText && mode != Mode::ReadRaw)) return false;
    if (!reading() && !drain()) return false;
    opened_size_ = -1;  // what was written since is read back
    mode_ = mode;
    pos_ = 0;
    buf_at_ = 0;
    buf_len_ = buf_pos_ = 0;
    return true;
}

bool File::stamp(Stamp& out) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

bool File::fill() {
    if (err_ != 0) return false;  // after a failed read the file ends there
    buf_at_ += static_cast<long long>(buf_len_);
    buf_len_ = buf_pos_ = 0;
    for (;;) {
        int failed = fault::check_read("read", host_);
        ssize_t n = -1;
        if (failed == 0) {
            n = ::pread(fd_, buf_, BUFFER, static_cast<off_t>(buf_at_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = errno;
        }
        if (n > 0) {
            buf_len_ = static_cast<size_t>(n);
            return true;
        }
        // The end, or a read error: both end the reading, as with a
        // stream; an error is noted, so that what was read is not taken
        // for the whole file.
        if (failed != 0 && reading()) {
            note_read_failure(host_, failed);
            note(failed);
        }
        return false;
    }
}

bool File::drain() {
    if (buf_len_ > 0) detail::changed(host_);
    size_t done = 0;
    while (done < buf_len_) {
        const ssize_t n = ::write(fd_, buf_ + done, buf_len_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buf_len_ = 0;
            return note(n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    buf_len_ = 0;
    return true;
}

bool File::put(const char* data, size_t len) {
    if (buf_len_ + len > BUFFER && !drain()) return false;
    if (len >= BUFFER) {
        // Too large for the buffer: straight to the file.
        while (len > 0) {
            const ssize_t n = ::write(fd_, data, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return note(n < 0 ? errno : EIO);
            data += n;
            len -= static_cast<size_t>(n);
        }
        return true;
    }
    std::copy(data, data + len, buf_ + buf_len_);
    buf_len_ += len;
    return true;
}

long long File::size() {
    if (fd_ < 0) return 0;
    struct stat st;
    if (reading()) {
        pos_ = 0;
        if (buf_at_ == 0) {
            buf_pos_ = 0;  // the start is still in the buffer
        } else {
            buf_at_ = 0;
            buf_len_ = buf_pos_ = 0;
        }
        if (opened_size_ >= 0) return opened_size_;
        return ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    }
    drain();
    const long long len = ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    ::lseek(fd_, 0, SEEK_SET);
    pos_ = 0;
    return len;
}

bool File::seek(long long pos) {
    if (fd_ < 0) return false;
    if (pos < 0) return note(EINVAL);
    if (reading()) {
        if (pos >= buf_at_ && pos <= buf_at_ + static_cast<long long>(buf_len_)) {
            buf_pos_ = static_cast<size_t>(pos - buf_at_);
        } else {
            buf_at_ = pos;
            buf_len_ = buf_pos_ = 0;
        }
        pos_ = pos;
        return true;
    }
    if (!drain()) return false;
    if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return note(errno);
    pos_ = pos;
    return true;
}

int File::get() {
    if (fd_ < 0 || !reading()) return -1;
    if (buf_pos_ == buf_len_ && !fill()) return -1;
    ++pos_;
    return static_cast<unsigned char>(buf_[buf_pos_++]);
}

int File::next_char() {
    int c = get();
    if (c == '\r' && text()) {
        if (buf_pos_ == buf_len_) {
            // The byte after the CR decides: the CR stays readable when the
            // buffer is read anew.
            --buf_pos_;
            const long long cr_at = buf_at_ + static_cast<long long>(buf_pos_);
            buf_at_ = cr_at;
            buf_len_ = buf_pos_ = 0;
            if (!fill()) {
                // Cannot happen with the CR read just now; give it out alone.
                buf_at_ = cr_at + 1;
                return c;
            }
            ++buf_pos_;
        }
        if (buf_pos_ < buf_len_ && buf_[buf_pos_] == '\n') {
            ++buf_pos_;
            ++pos_;
            return '\n';
        }
    }
    return c;
}

size_t File::plain_run(size_t most) const {
    if (!reading() || buf_pos_ >= buf_len_) return 0;
    const char* b = buf_ + buf_pos_;
    const size_t avail = std::min(buf_len_ - buf_pos_, most);
    const bool translate = text();
    size_t n = 0;
    while (n < avail && b[n] != '\n' && !(translate && b[n] == '\r')) ++n;
    return n;
}

std::string File::read(size_t most) {
    std::string out;
    while (out.size() < most) {
        // Ordinary bytes go in one piece; a line end is looked at alone.
        if (const size_t n = plain_run(most - out.size())) {
            out.append(buf_ + buf_pos_, n);
            buf_pos_ += n;
            pos_ += static_cast<long long>(n);
            continue;
        }
        int c = next_char();
        if (c < 0) break;
        out += static_cast<char>(c);
        if (c == '\n') break;
    }
    return out;
}

bool File::read_line(std::string& line) {
    line.clear();
    for (;;) {
        if (const size_t n = plain_run(static_cast<size_t>(-1))) {
            line.append(buf_ + buf_pos_, n);
            buf_pos_ += n;
            pos_ += static_cast<long long>(n);
            continue;
        }
        int c = next_char();
        if (c < 0) return !line.empty();
        line += static_cast<char>(c);
        if (c == '\n') return true;
    }
}

bool File::write(std::string_view data) {
    if (fd_ < 0 || reading()) return note(EBADF);
    if (int e = fault::check("write", host_)) return note(e);
    if (!text()) {
        if (!put(data.data(), data.size())) return false;
        pos_ += static_cast<long long>(data.size());
        return true;
    }
    size_t from = 0;
    while (from < data.size()) {
        size_t lf = data.find('\n', from);
        size_t len = (lf == std::string_view::npos ? data.size() : lf) - from;
        if (len > 0 && !put(data.data() + from, len)) return false;
        pos_ += static_cast<long long>(len);
        if (lf == std::string_view::npos) break;
        if (!put("\r\n", 2)) return false;
        pos_ += 2;
        from = lf + 1;
    }
    return true;
}

bool File::flush() {
    if (fd_ < 0) return false;
    if (!reading() && !drain()) return false;
    return err_ == 0;
}

bool File::sync() {
    if (!flush()) return false;
    if (int e = fault::check("sync", host_)) return note_flush(e);
#ifndef MVK_BENCH_NO_SYNC  // the benchmark's build that measures what syncing costs
    if (::fsync(fd_) != 0 && errno != EINVAL) return note_flush(errno);
#endif
    return true;
}

bool File::start_writeback() {
    if (!flush()) return false;
#ifndef MVK_BENCH_NO_SYNC
    if (!hostfs::dry_run()) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: sync_data() decides
#endif
    return true;
}

bool File::sync_data() {
    if (!flush()) return false;
    if (int e = fault::check("sync", host_)) return note_flush(e);
#ifndef MVK_BENCH_NO_SYNC  // the benchmark's build that measures what syncing costs
    if (::fdatasync(fd_) != 0 && errno != EINVAL) return note_flush(errno);
#endif
    return true;
}

bool File::ready_for_sync() {
    if (!flush()) return false;
    if (int e = fault::check("sync", host_)) return note(e);
    return true;
}

namespace {

// syncfs reports failed writes of the files since 5.8; before, it said
// nothing of them.
bool syncfs_reports_failures() {
    static const bool reports = [] {
        utsname u{};
        int major = 0, minor = 0;
        return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    return reports;
}

// File systems on which a syncfs makes the data and the sizes of every file
// written before it durable, as fdatasync of each would (ext2/3/4, XFS,
// Btrfs); elsewhere (network and user-space file systems among them) it may
// promise less, and each file is flushed on its own.
bool syncfs_makes_durable(long type) {
    constexpr long EXT4 = 0xEF53, XFS = 0x58465342, BTRFS = 0x9123683E;
    return type == EXT4 || type == XFS || type == BTRFS;
}

}  // namespace

bool File::file_system_sync_tells() {
    if (const int forced = fault::group_flush(); forced != 0) return fd_ >= 0 && forced > 0;
    struct statfs fs{};
    return fd_ >= 0 && syncfs_reports_failures() && ::fstatfs(fd_, &fs) == 0 &&
           syncfs_makes_durable(static_cast<long>(fs.f_type));
}

bool File::sync_file_system() {
    // A failure here may be another file's: it is not this file's to note,
    // the caller then flushes each file on its own to learn whose it was.
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (int e = fault::check("syncfs", host_)) {
        errno = e;
        return false;
    }
#ifndef MVK_BENCH_NO_SYNC
    if (!hostfs::dry_run() && ::syncfs(fd_) != 0) return false;
#endif
    return true;
}

bool File::close() {
    if (fd_ < 0) return err_ == 0;
    bool ok = true;
    if (!reading()) {
        if (int e = fault::check("close", host_)) {
            note(e);
            ok = false;
        }
        if (!drain()) ok = false;
    }
    if (::close(fd_) != 0 && errno != EINTR) {
        note(errno);
        ok = false;
    }
    fd_ = -1;
    buf_len_ = buf_pos_ = 0;
    return ok && err_ == 0;
}

void File::drop() { release(); }

bool File::identity(Identity& id) const {
    if (fd_ >= 0 && id_known_) {
        id = id_;
        return true;
    }
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    id.dev = static_cast<unsigned long long>(st.st_dev);
    id.ino = static_cast<unsigned long long>(st.st_ino);
    return true;
}

bool File::truncate(long long size) {
    if (fd_ < 0 || reading()) return note(EBADF);
    if (!drain()) return false;
    if (int e = fault::check("truncate", host_)) return note(e);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return note(errno);
    // The offset moves only where the next write would not go to the new
    // end by itself: O_APPEND writes there anyway, and a file cut where all
    // its writes ended is there already (after a failed write the offset is
    // not known).
    const bool appending = mode_ == Mode::AppendText || mode_ == Mode::AppendRaw;
    const bool there = err_ == 0 && pos_ == size;
    if (!appending && !there && ::lseek(fd_, 0, SEEK_END) < 0) return note(errno);
    pos_ = size;
    return true;
}


namespace {

// The lock file: never through a link, never waiting on a FIFO.  A link or
// a file that is not a regular one in its place was planted, not left by a
// run: it is removed (the name itself) and the file made anew.
int open_lock_file(const std::string& host, bool dry) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(host.c_str(), dry ? O_RDONLY | flags : O_RDWR | O_CREAT | flags, 0644);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
        const int err = fd >= 0 ? hostfs::NOT_REGULAR : errno;
        if (fd >= 0) ::close(fd);
        if (err != ELOOP && err != hostfs::NOT_REGULAR) return -1;
        if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
        detail::refused(host, S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a regular file");
        if (dry || ::unlink(host.c_str()) != 0) return -1;
    }
    return -1;
}

}  // namespace

RunLock::State RunLock::acquire(const std::string& path) {
    release();
    std::string dir, leaf;
    if (!detail::locate(path, host_, dir, leaf)) return State::Unavailable;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const bool dry = hostfs::dry_run();
        int fd = open_lock_file(host_, dry);
        if (fd < 0) return State::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? State::Held : State::Unavailable;
        }
        // The file may have been removed by the run that held it just now:
        // only the lock on the file under its name counts.
        struct stat mine, named;
        if (::fstat(fd, &mine) == 0 && ::lstat(host_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev) {
            fd_ = dry ? -1 : fd;
            if (dry) ::close(fd);
            return State::Taken;
        }
        ::close(fd);
    }
    return State::Unavailable;
}

void RunLock::release() {
    if (fd_ < 0) return;
    ::unlink(host_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace dosfs
