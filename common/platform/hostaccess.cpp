// hostaccess.cpp - files named by host path, programs on PATH, access rights
// and run locks tested.
//
// May touch: replace_host_file(): the host file it is given and a temporary
// ".NAME.XXXXXX" beside it (made, written, flushed, renamed over the file or
// removed), the directory flushed; everything else only looks: a host file
// read (read_host_file), PATH's
// directories searched (stat), access rights tested, an existing lock file
// opened read-only and locked and unlocked at once (flock).
// Reports: nothing (the callers report what they learn).
#include "common/platform/hostaccess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/dosfs.h"

namespace dosfs {
namespace {

// Writes all of `content` to `fd`; 0 or the errno.
int write_all(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string directory_of(const std::string& host) {
    const size_t cut = host.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : host.substr(0, cut);
}

int sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

ProgramFound look_at(const std::string& host) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ProgramFound{};
    const bool runs = S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
    return ProgramFound{runs ? ProgramFound::State::Found : ProgramFound::State::NotExecutable, host};
}

}  // namespace

int replace_host_file(const std::string& host, const std::string& content) {
    const std::string dir = directory_of(host);
    const std::string leaf = host.substr(host.rfind('/') == std::string::npos ? 0 : host.rfind('/') + 1);
    std::string temp = (dir == "/" ? "" : dir) + "/." + leaf + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    // The rights a file made by this user gets (mkstemp makes it 0600): a
    // monitor reading it runs as another user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int err = ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    if (err == 0) err = write_all(fd, content);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), host.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    return sync_directory(dir);
}

ProgramFound find_program(const std::string& name, const std::string& run_dir) {
    if (name.empty()) return ProgramFound{};
    if (name.find('/') != std::string::npos) return look_at(name[0] == '/' ? name : run_dir + "/" + name);
    const char* path = std::getenv("PATH");
    // execvp's default when PATH is unset.
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    ProgramFound first_unusable;
    size_t from = 0;
    while (true) {
        const size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = run_dir;
        const ProgramFound found = look_at(dir + "/" + name);
        if (found.state == ProgramFound::State::Found) return found;
        if (found.state == ProgramFound::State::NotExecutable && first_unusable.host.empty()) first_unusable = found;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return first_unusable;
}

bool shell_runs_itself(const std::string& word) {
    static const char* const BUILTINS[] = {
        ":",    ".",    "[",     "alias", "break", "cd",    "command", "continue", "echo",  "eval",
        "exec", "exit", "export", "false", "printf", "pwd", "read",    "return",   "set",   "shift",
        "test", "times", "trap", "true",  "type",  "ulimit", "umask",  "unset",    "wait",  "if",
        "for",  "while", "until", "case", "{",     "(",     "!"};
    if (word.find('=') != std::string::npos) return true;  // VAR=value
    for (const char* builtin : BUILTINS)
        if (word == builtin) return true;
    return false;
}

bool dir_writable(const std::string& dir) {
    const std::string host = host_path(dir);
    return !host.empty() && is_dir(dir) && ::access(host.c_str(), W_OK | X_OK) == 0;
}

bool file_writable(const std::string& file) {
    const std::string host = host_path(file);
    return !host.empty() && ::access(host.c_str(), W_OK) == 0;
}

bool lock_held_by_another(const std::string& lock) {
    const std::string host = host_path(lock);
    if (host.empty()) return false;
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // gives up a lock taken just now
    return held;
}

bool read_host_file(const std::string& host, std::string& content) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    content.clear();
    char buf[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

}  // namespace dosfs
