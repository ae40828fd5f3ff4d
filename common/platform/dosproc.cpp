// dosproc.cpp - starting programs and clearing the console.
//
// May touch: starts programs: /bin/sh -c LINE (the news batcher, "ls -l" of
// enhanced logging) and a program with its arguments without a shell
// (rmail.exe), standard input from a regular file; in a dry run none (each is
// only looked up on PATH); touches no file itself (kept listings are
// forgotten after a program ran).
// Reports: the screen (the clear-screen sequence, on a terminal only; in a
// dry run "dry-run: would run >...<" for each program not started, and
// "dry-run: >...< is not found on PATH, a real run gets status 127 here" for
// one that is not there; a started program's output as it writes it).
#include "common/platform/dosproc.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/dosfs.h"
#include "common/platform/hostaccess.h"

namespace dosfs {
namespace {

unsigned long& started_count() {
    static unsigned long n = 0;
    return n;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            after_program();
            return -1;
        }
    }
    after_program();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Forks a child that enters the host directory `dir` and then does
// `exec_in_child` (which does not return on success); waits for it.  The
// status of the child, or -1 when it could not be started.
template <typename Exec>
int start_in(const std::string& dir, Exec exec_in_child) {
    std::fflush(nullptr);
    ++started_count();
    before_program();
    pid_t pid = ::fork();
    if (pid < 0) {
        after_program();
        return -1;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        exec_in_child();
        _exit(127);
    }
    return wait_for(pid);
}

// In a dry run, the status a real run would get from starting `program`
// (the first word of a shell line when `by_shell`): 0 when it is there,
// else the shell's 127 (not found) or 126 (not executable), said on the
// screen, so that the dry run goes on as the real run would.
int dry_run_status(const std::string& program, bool by_shell, const std::string& dir) {
    if (program.empty() || (by_shell && shell_runs_itself(program))) return 0;
    const ProgramFound found = find_program(program, dir);
    if (found.state == ProgramFound::State::Found) return 0;
    const bool missing = found.state == ProgramFound::State::NotFound;
    const char* why = !missing ? "is not executable"
                      : program.find('/') != std::string::npos ? "does not exist"
                                                               : "is not found on PATH";
    std::printf("dry-run: >%s< %s, a real run gets status %d here\n", program.c_str(), why, missing ? 127 : 126);
    return missing ? 127 : 126;
}

std::string first_word_of(const std::string& line) {
    const size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return line.substr(from, line.find_first_of(" \t", from) - from);
}

}  // namespace

int run_shell(const std::string& line) {
    const std::string dir = host_cwd();
    if (dry_run()) {
        std::printf("dry-run: would run >%s< in %s\n", line.c_str(), dos_name(dir).c_str());
        return dry_run_status(first_word_of(line), true, dir);
    }
    return start_in(dir, [&] { ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr)); });
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input) {
    const std::string dir = host_cwd();
    const std::string in = input.empty() ? std::string() : host_path(input);
    if (dry_run()) {
        std::printf("dry-run: would run >%s<", program.c_str());
        for (const auto& a : args) std::printf(" [%s]", a.c_str());
        std::printf(" < %s in %s\n", input.c_str(), dos_name(dir).c_str());
        return dry_run_status(program, false, dir);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return start_in(dir, [&] {
        if (!input.empty()) {
            // The input as every file of the layer is opened: not through a
            // link, never waiting on a FIFO, a regular file only.
            int fd = ::open(in.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) _exit(127);
            ::fcntl(fd, F_SETFL, 0);
            ::dup2(fd, 0);
            ::close(fd);
        }
        ::execvp(program.c_str(), argv.data());
    });
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool console_is_terminal() { return ::isatty(1) == 1; }

void clear_screen() {
    if (!console_is_terminal()) return;
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);
}

unsigned long programs_started() { return started_count(); }

}  // namespace dosfs
