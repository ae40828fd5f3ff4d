// dosfile.cpp - text and raw files with DOS line ends and byte positions.
#include "common/platform/dosfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/dosfs.h"
#include "common/platform/fault.h"
#include "common/platform/hostfs.h"

namespace dosfs {

File::~File() {
    if (fp_ != nullptr) std::fclose(fp_);
}

File::File(File&& other) noexcept : fp_(other.fp_), mode_(other.mode_), pos_(other.pos_), err_(other.err_) {
    other.fp_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fp_ != nullptr) std::fclose(fp_);
        fp_ = other.fp_;
        mode_ = other.mode_;
        pos_ = other.pos_;
        err_ = other.err_;
        other.fp_ = nullptr;
    }
    return *this;
}

bool File::note(int err) {
    if (err_ == 0) err_ = err;
    set_error(err);
    return false;
}

bool File::open(const std::string& path, Mode mode) {
    if (fp_ != nullptr) close();
    err_ = 0;
    pos_ = 0;
    mode_ = mode;
    std::string host, dir, leaf;
    hostfs::Kind was = hostfs::Kind::None;
    if (path.empty() || !detail::locate(path, host, dir, leaf, was)) return note(ENOENT);
    const bool reading = mode == Mode::ReadText || mode == Mode::ReadRaw;
    const bool appending = mode == Mode::AppendText || mode == Mode::AppendRaw;
    const bool existed = was != hostfs::Kind::None;
    if (was == hostfs::Kind::Dir) return note(EISDIR);
    if (!reading) {
        if (int e = fault::check("create")) return note(e);
    }
    int err = 0;
    fp_ = reading ? hostfs::open_read(host, err) : hostfs::open_write(host, appending, err);
    if (fp_ == nullptr) return note(err);
    if (!existed && !reading) detail::created(dir, leaf);
    if (appending) {
        std::fseek(fp_, 0, SEEK_END);
        pos_ = std::ftell(fp_);
    }
    return true;
}

long long File::size() {
    if (fp_ == nullptr) return 0;
    std::fseek(fp_, 0, SEEK_END);
    long long len = std::ftell(fp_);
    std::fseek(fp_, 0, SEEK_SET);
    std::clearerr(fp_);
    pos_ = 0;
    return len < 0 ? 0 : len;
}

bool File::seek(long long pos) {
    if (fp_ == nullptr) return false;
    if (std::fseek(fp_, static_cast<long>(pos), SEEK_SET) != 0) return note(errno);
    std::clearerr(fp_);
    pos_ = pos;
    return true;
}

int File::get() {
    if (fp_ == nullptr) return -1;
    int c = getc_unlocked(fp_);
    if (c == EOF) return -1;
    ++pos_;
    return c;
}

int File::next_char() {
    int c = get();
    if (c == '\r' && text()) {
        int n = getc_unlocked(fp_);
        if (n == '\n') {
            ++pos_;
            return '\n';
        }
        if (n != EOF) ungetc(n, fp_);
    }
    return c;
}

std::string File::read(size_t most) {
    std::string out;
    while (out.size() < most) {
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
        int c = next_char();
        if (c < 0) return !line.empty();
        line += static_cast<char>(c);
        if (c == '\n') return true;
    }
}

bool File::write(std::string_view data) {
    if (fp_ == nullptr) return note(EBADF);
    if (int e = fault::check("write")) return note(e);
    if (!text()) {
        if (std::fwrite(data.data(), 1, data.size(), fp_) != data.size()) return note(errno ? errno : EIO);
        pos_ += static_cast<long long>(data.size());
        return true;
    }
    size_t from = 0;
    while (from < data.size()) {
        size_t lf = data.find('\n', from);
        size_t len = (lf == std::string_view::npos ? data.size() : lf) - from;
        if (len > 0 && std::fwrite(data.data() + from, 1, len, fp_) != len) return note(errno ? errno : EIO);
        pos_ += static_cast<long long>(len);
        if (lf == std::string_view::npos) break;
        if (std::fwrite("\r\n", 1, 2, fp_) != 2) return note(errno ? errno : EIO);
        pos_ += 2;
        from = lf + 1;
    }
    return true;
}

bool File::flush() {
    if (fp_ == nullptr) return false;
    if (std::fflush(fp_) != 0) return note(errno ? errno : EIO);
    return err_ == 0;
}

bool File::sync() {
    if (!flush()) return false;
    if (int e = fault::check("sync")) return note(e);
#ifndef MVK_BENCH_NO_SYNC  // the benchmark's build that measures what syncing costs
    if (::fsync(fileno(fp_)) != 0 && errno != EINVAL) return note(errno);
#endif
    return true;
}

bool File::close() {
    if (fp_ == nullptr) return err_ == 0;
    bool ok = true;
    if (mode_ != Mode::ReadText && mode_ != Mode::ReadRaw) {
        if (int e = fault::check("close")) {
            note(e);
            ok = false;
        }
        if (std::fflush(fp_) != 0) {
            note(errno ? errno : EIO);
            ok = false;
        }
    }
    if (std::fclose(fp_) != 0) {
        note(errno ? errno : EIO);
        ok = false;
    }
    fp_ = nullptr;
    return ok && err_ == 0;
}

RunLock::State RunLock::acquire(const std::string& path) {
    release();
    std::string dir, leaf;
    if (!detail::locate(path, host_, dir, leaf)) return State::Unavailable;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const bool dry = hostfs::dry_run();
        int fd = ::open(host_.c_str(), dry ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return State::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? State::Held : State::Unavailable;
        }
        // The file may have been removed by the run that held it just now:
        // only the lock on the file under its name counts.
        struct stat mine, named;
        if (::fstat(fd, &mine) == 0 && ::stat(host_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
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
