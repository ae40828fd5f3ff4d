// hosttree.cpp - temporary host trees and program runs for the tests.
#include "tests/support/hosttree.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace fs = std::filesystem;

// mkdtemp replaces the X's in tmpl in place, so the string must be writable and root_ can be set
// only after the call. The directories c and d are what drives() maps to C: and D:, and bin comes
// first on the PATH that run() builds.
HostTree::HostTree() {
    std::string tmpl = (fs::temp_directory_path() / "mvktree.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directories(root_ + "/c");
    fs::create_directories(root_ + "/d");
    fs::create_directories(root_ + "/bin");
}

HostTree::~HostTree() {
    std::error_code ec;
    // Make read-only directories of a test removable again.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The permission is added before the iterator steps, because the step is what opens the
        // directory; without it, a directory the test had made unreadable could not be entered.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

// Missing parent directories are made, an existing file is replaced whole, and the bytes go out as
// given, so callers write their own CR LF.
void HostTree::write(const std::string& rel, const std::string& content) const {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void HostTree::mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

// The mode is set outright to 0750; without the execute bit, execve would refuse the script.
void HostTree::script(const std::string& rel, const std::string& body) const {
    write(rel, "#!/bin/sh\n" + body);
    fs::permissions(path(rel), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; exists() tells
// the two apart.
std::string HostTree::read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool HostTree::exists(const std::string& rel) const { return fs::exists(path(rel)); }

bool HostTree::is_dir(const std::string& rel) const { return fs::is_directory(path(rel)); }

// A missing directory gives an empty list, not an exception. The names are sorted because
// directory order is unspecified.
std::vector<std::string> HostTree::list(const std::string& rel) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path(rel), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::string> HostTree::snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        std::string rel = e.path().string().substr(root_.size() + 1);
        // The trailing slash keeps a directory distinct from a file of the same name and lets an
        // empty directory show in a comparison.
        if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = read(rel);
    }
    return out;
}

// Stricter than snapshot(): mode, size and modification time to the nanosecond are kept too, so a
// file rewritten with the same bytes can still show as changed. lstat describes a symbolic link
// itself, not its target.
std::map<std::string, std::string> disk_state(const HostTree& t) {
    std::map<std::string, std::string> out;
    const std::string root = t.root();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        const std::string rel = e.path().string().substr(root.size() + 1);
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) state += " " + t.read(rel);
        out[rel] = state;
    }
    return out;
}

std::string rooted(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text) {
        if (c == '@')
            out += root;
        else
            out += c;
    }
    return out;
}

std::string HostTree::drives() const { return "C=" + root_ + "/c;D=" + root_ + "/d"; }

// The program gets an environment built from nothing, so the tester's own settings do not leak in,
// apart from ASAN_OPTIONS. Entries in env are put in last and win over the defaults. execve does
// not search PATH, so program must be a path.
RunResult HostTree::run(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& cwd_rel) const {
    std::map<std::string, std::string> full = {{"DOS_DRIVES", drives()},
                                               {"PATH", root_ + "/bin:/usr/bin:/bin"},
                                               {"TZ", "UTC"}};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) full["ASAN_OPTIONS"] = asan;
    for (const auto& [k, v] : env) full[k] = v;
    std::vector<std::string> envs;
    for (const auto& [k, v] : full) envs.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // The pointers lead into the strings of envs and words, so each vector must be complete before
    // its pointers are taken: a later push_back could move the strings.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // Names of their own, so that two runs may go on at once.
    static std::atomic<unsigned> runs{0};
    const std::string tag = std::to_string(++runs);
    const std::string out_file = root_ + "/.stdout" + tag, err_file = root_ + "/.stderr" + tag;
    const std::string dir = path(cwd_rel);
    pid_t pid = ::fork();
    if (pid == 0) {
        // A program that leaves SIGALRM (14) at its default is ended by it and reports status 142.
        if (limit_ != 0) ::alarm(limit_);  // kept across execve
        int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // Standard input is at its end from the start, so a program that reads it cannot wait on
        // the terminal.
        int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; 126 above means the working directory could not be
        // entered.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    RunResult r;
    r.peak_kib = usage.ru_maxrss;
    // A signal is reported the shell's way, as 128 plus its number: SIGKILL (9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read(".stdout" + tag);
    r.err = read(".stderr" + tag);
    // Removed so that the capture files do not turn up in a later snapshot() or disk_state().
    fs::remove(out_file);
    fs::remove(err_file);
    return r;
}

// Expects bare LF: text that already has CR LF would come out with CR CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// "02-Jan-2000 11:00 U: <ann>" becomes "DATE U: <ann>", so logs written at different times compare
// equal.
std::string undate(const std::string& text) {
    static const std::regex stamp("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, stamp, "DATE");
}

namespace {

// The common reflected CRC-32, taken bit by bit: "123456789" gives cbf43926.
uint32_t crc32(const std::string& text) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Tabs and line ends inside a field would break the journal's layout, so they become %XX, and so
// does % itself, to keep the way back unambiguous: "a%", tab, "b" becomes "a%25%09b".
std::string escaped(const std::string& field) {
    std::string out;
    for (unsigned char c : field) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A % with fewer than two characters after it is kept as it stands.
        if (field[i] == '%' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string crc_text(const std::string& body) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(crc32(body)));
    return hex;
}

}  // namespace

// The checksum covers the four fields as escaped, with the tabs between them, and the caller adds
// the line end.
std::string journal_line(const JournalNote& note) {
    const std::string body =
        escaped(note.site) + "\t" + escaped(note.name) + "\t" + escaped(note.step) + "\t" + escaped(note.value);
    return body + "\t" + crc_text(body);
}

std::string journal_text(const std::vector<JournalNote>& notes) {
    std::string out = "MVKJNL 2\r\n";
    for (const auto& n : notes) out += journal_line(n) + "\r\n";
    return out;
}

// Text after the last CR LF is ignored, so a line cut short before its end gives no note.
std::vector<JournalNote> journal_notes(const std::string& text) {
    std::vector<JournalNote> out;
    size_t from = 0;
    for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
        const std::string line = text.substr(from, end - from);
        std::vector<std::string> f;
        size_t a = 0;
        for (size_t tab; (tab = line.find('\t', a)) != std::string::npos; a = tab + 1) f.push_back(line.substr(a, tab - a));
        f.push_back(line.substr(a));
        // The header has no tabs and so is dropped by the field count, which must be tested before
        // f[4] is touched. The last tab marks where the checksummed part ends.
        if (f.size() != 5 || crc_text(line.substr(0, line.rfind('\t'))) != f[4]) continue;
        out.push_back(JournalNote{unescaped(f[0]), unescaped(f[1]), unescaped(f[2]), unescaped(f[3])});
    }
    return out;
}

}  // namespace testing_support
