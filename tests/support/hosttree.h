// hosttree.h - small host trees for the tests, and whole program runs.
//
// A HostTree is a temporary directory whose "c" subdirectory is drive C:
// (and "d" drive D: when asked).  Files are written exactly as given, so a
// test spells out its CR LF line ends.  run() starts a program with only the
// environment it is given (plus DOS_DRIVES and a PATH that holds the tree's
// "bin" directory first) and captures its screen and error output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    long peak_kib = 0;  // the program's peak resident memory (getrusage of the child)
};

class HostTree {
public:
    HostTree();
    ~HostTree();
    HostTree(const HostTree&) = delete;
    HostTree& operator=(const HostTree&) = delete;

    const std::string& root() const { return root_; }
    // Host path of a path below the tree's root ("c/waffle/spool").
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    void write(const std::string& rel, const std::string& content) const;
    void mkdir(const std::string& rel) const;
    // A shell script, made executable.
    void script(const std::string& rel, const std::string& body) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    bool is_dir(const std::string& rel) const;
    // Names in a directory, sorted (dot names included).
    std::vector<std::string> list(const std::string& rel) const;
    // Every file below the tree with its content, for before/after checks.
    std::map<std::string, std::string> snapshot() const;

    // DOS_DRIVES of the tree: "C=<root>/c;D=<root>/d".
    std::string drives() const;

    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd_rel = "c") const;
    // Runs from now on are killed by SIGALRM (status 142) after `seconds`
    // (0: never), so that a run that would wait for ever fails its test.
    void limit_runs(unsigned seconds) { limit_ = seconds; }

private:
    std::string root_;
    unsigned limit_ = 0;
};

// Every entry below the tree with its kind, mode, size, modification time
// and content, for runs that must leave all of it as it was (a --check).
std::map<std::string, std::string> disk_state(const HostTree& t);
// `text` with every '@' replaced by `root` (expected lines that name host
// paths below the tree).
std::string rooted(const std::string& text, const std::string& root);

// "a\nb\n" -> "a\r\nb\r\n"
std::string crlf(const std::string& text);
// Replaces every date stamp "dd-Mon-yyyy hh:mm" by "DATE".
std::string undate(const std::string& text);

// A note of a run journal ("morvik.jnl", "telvarn.jnl"); step "" is the
// job itself.
struct JournalNote {
    std::string site, name, step, value;
    bool operator==(const JournalNote&) const = default;
};
// One note as the programs write it: five tab-separated fields, the first
// four with '%' and every control byte as "%XX", the last the CRC-32 of
// the line before it (no line end).
std::string journal_line(const JournalNote& note);
// A whole journal: its first line "MVKJNL 2", then a line per note, CR LF.
std::string journal_text(const std::vector<JournalNote>& notes);
// The notes of a journal's text that read back whole, in order.
std::vector<JournalNote> journal_notes(const std::string& text);

}  // namespace testing_support
