// floor.cpp - the tight floor of a Morvik or a Telvarn run: the durable
// work a run must do on a tree that gentree wrote, done as plainly as the
// file system allows, so that a program's time can be set against it.
//
//   floor morvik TREE     the floor of a Morvik run on TREE
//   floor telvarn TREE    the floor of a Telvarn run on TREE
//   floor starts N INPUT  N starts of the stand-in "rmail.exe" alone
//
// TREE is the directory gentree was given (--out): the floor reads its lists
// (TREE/lists) and works on its files.
//
// Morvik's floor, in this order:
//   - reads every file of lists/morvik-read.lst once, to its end, in the
//     list's order (the settings, each job's execute and data file, the
//     batch files, the articles);
//   - writes each file of lists/morvik-sync.lst (the jobs of site users,
//     execute and data file, the batch files, the counter) once, in place,
//     with the bytes it read (the same length: a rewrite's domains change
//     the length a little), right after reading it;
//   - writes each file of lists/morvik-copy.lst (an article copied to the
//     temporary news spool, the data file of a refused job as its bounce
//     text) once into a new file below TREE/floor/, right after reading it;
//   - appends one accounting line (84 bytes, as long as a typical one) per
//     charged job (charged_jobs in lists/counts.txt) in one write each to
//     TREE/floor/mailadm;
//   - calls syncfs once per 64 rewritten files and once at the end.
// It leaves out what a run must do too but what would change the tree the
// program is timed on or is small: removing refused jobs and the article
// copies, the admin log's lines, the accounting summary, the directory
// listings, the starts of rmail.exe (timed apart: floor starts).
//
// Telvarn's floor reads every file of lists/telvarn-read.lst once, appends
// one mail-log line (84 bytes) per mail job (telvarn_mail_jobs) in one write
// each to TREE/floor/mailcnt and makes it durable with one fsync.
//
// The starts: N times, as Morvik starts rmail.exe (fork, INPUT as standard
// input, execvp on PATH with the refusal's arguments), one after the other.
//
// Files are read with O_NOATIME where the owner allows (see readall.cpp).
// TREE/floor/ must not exist; the caller removes it afterwards.  Exits 0, or
// 1 naming the file when something could not be done.
//
// May touch: reads TREE's files, rewrites those of morvik-sync.lst in place
// with their own bytes, creates TREE/floor/ and what is below it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int REWRITES_PER_SYNC = 64;
// As long as a typical accounting line or mail-log line, CR LF ended.
const std::string LOG_LINE =
    "04-Jan-2027 09:19 U: <ann00>, M: <ken@netcom.example.com>, S: <alpha>, Len: <2129>\r\n";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

long count(const std::string& counts, const std::string& key) {
    for (const auto& l : lines(counts))
        if (l.rfind(key + "=", 0) == 0) return std::stol(l.substr(key.size() + 1));
    throw std::runtime_error(counts + " has no " + key);
}

int open_file(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NOATIME | O_CLOEXEC);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path);
    return fd;
}

void read_all(int fd, const std::string& path, std::string& buf) {
    buf.clear();
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            return;
        } else if (errno != EINTR) {
            fail("cannot read " + path);
        }
    }
}

void write_all(int fd, const std::string& path, const std::string& data, off_t at) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = at < 0 ? ::write(fd, data.data() + done, data.size() - done)
                                 : ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write " + path);
        done += static_cast<size_t>(n);
    }
}

void sync_fs(int fd) {
    if (::syncfs(fd) != 0) fail("cannot syncfs");
}

// Appends `n` log lines to `path`, one write each; returns its descriptor.
int append_lines(const std::string& path, long n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + path);
    for (long i = 0; i < n; ++i) write_all(fd, path, LOG_LINE, -1);
    return fd;
}

void make_floor_dir() {
    if (::mkdir("floor", 0700) != 0) fail("cannot create floor/");
}

void morvik_floor() {
    const auto read = lines("lists/morvik-read.lst");
    const auto rewrite_list = lines("lists/morvik-sync.lst");
    const auto copy_list = lines("lists/morvik-copy.lst");
    const std::set<std::string> rewrite(rewrite_list.begin(), rewrite_list.end());
    const std::set<std::string> copy(copy_list.begin(), copy_list.end());
    const long charged = count("lists/counts.txt", "charged_jobs");
    make_floor_dir();
    std::string buf;
    long rewritten = 0, copies = 0;
    for (const auto& path : read) {
        const bool again = rewrite.count(path) != 0;
        const int fd = open_file(path, again ? O_RDWR : O_RDONLY);
        read_all(fd, path, buf);
        if (again) {
            write_all(fd, path, buf, 0);
            if (++rewritten % REWRITES_PER_SYNC == 0) sync_fs(fd);
        }
        ::close(fd);
        if (copy.count(path) != 0) {
            const std::string to = "floor/" + std::to_string(copies++);
            const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0) fail("cannot create " + to);
            write_all(out, to, buf, -1);
            ::close(out);
        }
    }
    if (rewritten != static_cast<long>(rewrite.size()) || copies != static_cast<long>(copy.size()))
        throw std::runtime_error("lists/morvik-read.lst lacks files to rewrite or copy");
    const int log = append_lines("floor/mailadm", charged);
    sync_fs(log);
    ::close(log);
}

void telvarn_floor() {
    const auto read = lines("lists/telvarn-read.lst");
    const long mails = count("lists/counts.txt", "telvarn_mail_jobs");
    make_floor_dir();
    std::string buf;
    for (const auto& path : read) {
        const int fd = open_file(path, O_RDONLY);
        read_all(fd, path, buf);
        ::close(fd);
    }
    const int log = append_lines("floor/mailcnt", mails);
    if (::fsync(log) != 0) fail("cannot fsync floor/mailcnt");
    ::close(log);
}

void starts(long n, const std::string& input) {
    for (long i = 0; i < n; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) fail("cannot fork");
        if (pid == 0) {
            const int fd = ::open(input.c_str(), O_RDONLY);
            if (fd < 0) _exit(127);
            ::dup2(fd, 0);
            ::close(fd);
            ::execlp("rmail.exe", "rmail.exe", "-fMAILER-DAEMON", "-smail refused by wall", "wallalias",
                     static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) fail("cannot wait");
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) throw std::runtime_error("rmail.exe did not run");
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: floor morvik TREE | floor telvarn TREE | floor starts N INPUT\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) usage();
    const std::string mode = argv[1];
    try {
        if (mode == "starts" && argc == 4) {
            char* end = nullptr;
            const long n = std::strtol(argv[2], &end, 10);
            if (end == argv[2] || *end != '\0' || n < 0) usage();
            starts(n, argv[3]);
            return 0;
        }
        if (argc != 3 || (mode != "morvik" && mode != "telvarn")) usage();
        if (::chdir(argv[2]) != 0) fail(std::string("cannot enter ") + argv[2]);
        if (mode == "morvik")
            morvik_floor();
        else
            telvarn_floor();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
