// measure.cpp - runs one command and reports its wall-clock time and peak
// resident memory.
//
//   measure [-o RESULT] [--] COMMAND [ARG...]
//
// Starts COMMAND (looked up on PATH, no shell) with measure's own standard
// streams, environment and directory, waits for it and writes one line:
//
//   seconds=0.123456 maxrss_kib=3456 status=0
//
// to RESULT (or to standard error).  maxrss_kib is the largest resident set
// of the command or of any process it waited for (getrusage of the
// children).  status is the command's exit status, 128 + N when signal N
// ended it, 127 when it could not be started.  measure exits with that
// status too; 125 when it cannot itself run (bad usage, fork failure,
// unwritable RESULT).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: measure [-o RESULT] [--] COMMAND [ARG...]\n");
    std::exit(125);
}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 125;
}

// Forks and execs argv[0..]; returns the wait status.
int run(char** argv) {
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
        std::exit(125);
    }
    if (pid == 0) {
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "measure: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "measure: waitpid: %s\n", std::strerror(errno));
            std::exit(125);
        }
    }
    return wait_status;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    const char* result = nullptr;
    if (i < argc && std::strcmp(argv[i], "-o") == 0) {
        if (i + 1 >= argc) usage();
        result = argv[i + 1];
        i += 2;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
    if (i >= argc) usage();

    const double start = now();
    const int status = status_of(run(argv + i));
    const double seconds = now() - start;
    rusage usage_children{};
    ::getrusage(RUSAGE_CHILDREN, &usage_children);

    std::FILE* out = result != nullptr ? std::fopen(result, "w") : stderr;
    if (out == nullptr) {
        std::fprintf(stderr, "measure: cannot write %s: %s\n", result, std::strerror(errno));
        return 125;
    }
    std::fprintf(out, "seconds=%.6f maxrss_kib=%ld status=%d\n", seconds, usage_children.ru_maxrss, status);
    if (out != stderr && std::fclose(out) != 0) {
        std::fprintf(stderr, "measure: cannot write %s: %s\n", result, std::strerror(errno));
        return 125;
    }
    return status;
}
