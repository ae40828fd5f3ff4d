// readall.cpp - reads every file named on standard input, one path a line,
// to its end, as "cat" would, but without touching their access times.
//
//   readall < LIST
//
// The benchmark's I/O floors read the files a program run will read; the
// first read of a file after it was written updates its access time, and
// the inodes it dirties would be written by the program's next flush of its
// file system instead of the program's own.  O_NOATIME leaves them as the
// program meets them in a real spool (it needs the files' owner; others are
// read with the access time updated).  Exits 1 when a file could not be
// read, else 0.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

int main() {
    static char buf[1 << 16];
    std::string path;
    int status = 0;
    while (std::getline(std::cin, path)) {
        if (path.empty()) continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(path.c_str());
            status = 1;
            continue;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::perror(path.c_str());
                status = 1;
            }
            break;
        }
        ::close(fd);
    }
    return status;
}
