// harness.cpp - the small host tree and the in-process runs of the fuzzers.
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "common/platform/dosfs.h"

#include "morvik/run/run.h"
#include "telvarn/telvarn.h"

namespace fuzzing {
namespace fs = std::filesystem;
namespace {

// The tree: drive C: with a static file, feeds, user and wall files, one
// site with a mail job, a Telvarn job, a batch file and its article, and
// both logs with a summary block.
const std::map<std::string, std::string>& base_tree() {
    // Each key is a path below drive C: and each value the whole content with DOS line ends. The
    // map is built on the first call and is const, so a run cannot alter what the next tree is
    // made from.
    static const std::map<std::string, std::string> files = {
        {"waffle/system/static", "spool : c:\\waffle\\spool\r\nuucpname : hub\r\nnode : hub\r\n"
                                 "alias : hub.org hub.uucp\r\nwaffle : c:\\waffle\r\n"},
        {"waffle/system/feeds", "site1 /batch\r\n"},
        {"waffle/admin/users.lst", "joe\r\nann\r\n"},
        {"waffle/admin/site1.usr", "joe\r\n"},
        {"waffle/admin/mailwall.usr", "joe\r\n"},
        {"waffle/admin/mailwall.adr", "enemy.com\r\n"},
        {"waffle/admin/mailadm", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <site1>, Len: <12>\r\n\r\n"
                                 "Amount:________05-Mar-1994 14:08\r\nTotal:   U: <joe> , Sum: <12>\r\n\r\n"},
        {"waffle/admin/mailcnt", "05-Mar-1994 14:07 Site: site1, To: joe, From: ann@x.org, Len: 5\r\n\r\n"
                                 "Amount:________05-Mar-1994 14:08\r\nTotal:   To: joe, Sum: 5\r\n\r\n"},
        {"waffle/morvik/morvik.cfg", "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                     "c:\\waffle\\morvik\\counter\r\nEXTENDED\r\nbody\r\n"},
        {"waffle/morvik/sites.lst", "site1#site1.sub.org##site1news\r\n"},
        {"waffle/morvik/counter", "10\r\n"},
        {"waffle/telvarn/telvarn.cfg", "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\admin\\mailcnt\r\nbody\r\n"},
        {"waffle/telvarn/sites.lst", "# sites\r\nsite1\r\n"},
        {"waffle/spool/site1/0042.xqt", "U joe hub\r\nF D.hub0042\r\nI D.hub0042\r\nZ\r\nC rmail bob@enemy.com ann@hub.org\r\n"},
        {"waffle/spool/site1/0042.dat", "From joe Sat Mar  5 14:07:00 1994 remote from hub\r\nFrom: joe@hub.org\r\n"
                                        "To: bob@enemy.com\r\nSubject: hub.org news\r\n\r\nbody at hub.org\r\n"},
        {"waffle/spool/site1/0042.cmd", "S D.hub0042 X.hub0042 joe\r\n"},
        {"waffle/spool/site1/0101.x", "U uucp remote\r\nF D.site10101\r\nC rmail joe@hub.org\r\n"},
        {"waffle/spool/site1/0101.d", "From: Ann <ann@x.org>\r\nSubject: hi\r\n\r\nhello\r\n"},
        {"waffle/spool/batch/site1", "c:/news/comp/misc/7\r\n"},
        {"news/comp/misc/7", "Path: hub!joe\r\nFrom: joe@hub.org\r\nNewsgroups: comp.misc\r\nSubject: x\r\n"
                             "Organization: hub.org\r\n\r\nbody hub.org\r\n"},
    };
    return files;
}

// The first call makes a private directory for this process and sets up screen and environment;
// later calls find `r` filled and only return it. run_with() gets here through fresh_tree(), so
// the variables are set before a program starts.
std::string& root() {
    static std::string r;
    if (r.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "mvkfuzz.XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in place, hence the writable buffer.
        // Without a directory no run is possible, so the process stops.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        r = tmpl;
        // The programs' screen goes nowhere (the fuzzer reports on stderr).
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
        ::setenv("WAFADMIN", "c:\\waffle\\admin\\morvik.log", 1);
        ::setenv("WAFDOMAIN", "hub.org", 1);
        ::setenv("WAFSUBDOMAIN", "sub.hub.org", 1);
        ::setenv("MAILAMOUNT", "c:\\waffle\\admin\\mailadm", 1);
        ::setenv("NOBATCH", "1", 1);
        ::setenv("PATH", (r + "/nobin").c_str(), 1);  // rmail.exe is not found: nothing is run
    }
    return r;
}

// Creates missing parent directories and replaces what `rel` held before, as an ofstream truncates
// by default. A size of 0 leaves an empty file.
void write_file(const std::string& rel, const char* data, size_t size) {
    fs::path p = fs::path(root()) / "c" / rel;
    fs::create_directories(p.parent_path());
    // Binary mode keeps carriage returns and arbitrary input bytes as they are. The unnamed stream
    // closes at the end of the statement, so the content is written out before a program opens the
    // file.
    std::ofstream(p, std::ios::binary).write(data, static_cast<std::streamsize>(size));
}

void fresh_tree() {
    std::error_code ec;
    // Files that the previous run made or changed would otherwise be met by this one. The error
    // code overload reports a failure without throwing.
    fs::remove_all(fs::path(root()) / "c", ec);
    // No file of base_tree() lies in this directory, so write_file() would not create it.
    fs::create_directories(fs::path(root()) / "c/waffle/spool/mvkspool/site1");
    for (const auto& [rel, text] : base_tree()) write_file(rel, text.data(), text.size());
}

}  // namespace

// The order matters: the complete tree first, then the input over one of its files, then the drive
// mapping, then the program. A `rel` that is not in base_tree() adds a file instead of replacing
// one.
void run_with(Program program, const std::string& rel, const uint8_t* data, size_t size) {
    fresh_tree();
    write_file(rel, reinterpret_cast<const char*>(data), size);
    // Drive C: is the same directory "c" that write_file() fills; a change of one path needs the
    // other changed too.
    dosfs::init("C=" + root() + "/c", root() + "/c");
    if (program == Program::Morvik) {
        // The arguments are arrays, not literals, because argv takes pointers to writable
        // characters. The closing nullptr is not counted in the 2.
        char name[] = "morvik", cfg[] = "c:\\waffle\\morvik\\morvik.cfg";
        char* argv[] = {name, cfg, nullptr};
        // The exit status is dropped: a program that refuses the input has still handled it.
        morvik::morvik_main(2, argv);
    } else {
        char name[] = "telvarn", cfg[] = "c:\\waffle\\telvarn\\telvarn.cfg";
        char* argv[] = {name, cfg, nullptr};
        telvarn::telvarn_main(2, argv);
    }
}

}  // namespace fuzzing
