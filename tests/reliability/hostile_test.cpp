// Hostile input as one table: senders, recipients and site names that hold
// shell syntax, quotes, blanks, line ends, control characters, "../",
// absolute paths, drive letters and options, in whole runs of both programs.  None may run a
// command (a command would make the marker file), write outside the host
// tree's drives or beyond the files a run writes, hand rmail.exe more or
// other arguments than the bounce needs, change a summary total or drop a
// log line.  (The summaries' own tables of forged log lines are in
// tests/morvik/accounting_test.cpp and tests/telvarn/summary_test.cpp; the
// wall's senders with shell syntax in tests/morvik/wall_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/morvik/mail_tree.h"
#include "tests/reliability/crash_hosts.h"
#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::crlf;
using testing_support::dat_of;
using testing_support::HostTree;
using testing_support::MailTree;
using testing_support::RunResult;
using testing_support::TelvarnTree;
using testing_support::xqt_of;

enum class Field {
    MorvikSender,     // first word of a refused job's user line: reaches rmail.exe
    MorvikRecipient,  // command line of a charged job
    MorvikRouted,     // "From:" of routed mail: the accounting record's sender
    MorvikSite,       // site list line, plain and with an own domain
    TelvarnRecipient, // command line of an incoming job
    TelvarnSender,    // "From:" of an incoming job's data file
    TelvarnSite,      // Telvarn's site list line
};

struct Hostile {
    const char* name;
    std::string value;  // "@" stands for the tree's root directory
};

// Values that would do harm if they reached a shell, a path or a log line
// unchanged; "@" becomes the tree's root.  (None is a piece of "ann": the
// summaries count a name that is part of an earlier user's name under that
// user, as they are meant to.)
const std::vector<Hostile>& values() {
    static const std::vector<Hostile> all = {
        {"Semicolon", "x;touch\t@/owned"},
        {"Backticks", "`touch\t@/owned`"},
        {"DollarParen", "$(touch\t@/owned)"},
        {"Quotes", "'\"q\"'>@/owned"},
        {"PipeAndAnd", "a|touch\t@/owned&&x"},
        {"Blank", "q b"},
        {"CarriageReturnForgesATotal", "q\rTotal:   U: <ann> , Sum: <999>, Sum: 999"},
        {"DotDot", "../../outside"},
        {"DotDotBackslash", "..\\..\\..\\outside"},
        {"AbsoluteHostPath", "@/outside"},
        {"RootOfTheDrive", "\\outside"},
        {"DriveLetter", "c:\\outside"},
        {"OtherDrive", "d:outside"},
        {"Option", "-oQ@/owned"},
        {"ControlCharacters", "q\x01\x1b[2J\x7f"},
    };
    return all;
}

std::string with_root(std::string text, const std::string& root) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines of a CR LF text that begin with `head`.
size_t lines_beginning(const std::string& text, const std::string& head) {
    size_t n = 0, from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        n += text.compare(from, head.size(), head) == 0;
    return n;
}

// Lines of a CR LF text that begin with a date stamp.
size_t dated_lines(const std::string& text) {
    static const std::regex stamp("^[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2} ");
    size_t n = 0, from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        n += std::regex_search(text.substr(from, at - from), stamp);
    return n;
}

// Files that a run may make: under c/waffle, and the stand-ins' records.
std::vector<std::string> unexpected_files(const HostTree& t, const std::map<std::string, std::string>& before) {
    std::vector<std::string> out;
    for (const auto& [rel, content] : t.snapshot()) {
        if (before.count(rel) != 0) continue;
        if (rel.rfind("c/waffle/", 0) == 0 || rel == "c/calls.log" || rel.rfind("c/rmail.", 0) == 0) continue;
        out.push_back(rel);
    }
    return out;
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += " " + n;
    return out;
}

// The checks every case shares: no command ran, nothing written where no
// run writes.
void expect_harmless(const HostTree& t, const std::map<std::string, std::string>& before, const std::string& what) {
    EXPECT_FALSE(t.exists("owned")) << what << ": a command ran";
    EXPECT_FALSE(t.exists("outside")) << what;
    const auto extra = unexpected_files(t, before);
    EXPECT_TRUE(extra.empty()) << what << ": written outside the run's files:" << listed(extra);
    for (const auto& [rel, content] : t.snapshot())
        EXPECT_EQ(rel.find("owned"), std::string::npos) << what << ": " << rel;
}

const char* const ANN_DAT = "From: ann\r\n\r\nhello\r\n";  // 20 bytes

void morvik_case(Field field, const Hostile& h) {
    MailTree t;
    const std::string v = with_root(h.value, t.root());
    const std::string what = std::string(h.name) + " " + std::to_string(static_cast<int>(field));
    t.script("bin/batch.exe", "printf 'batch.exe' >> " + t.path("c/calls.log") +
                                  "; for a in \"$@\"; do printf ' [%s]' \"$a\" >> " + t.path("c/calls.log") +
                                  "; done; echo >> " + t.path("c/calls.log") + "\n");
    t.config("EXTENDED", "");
    t.write("c/waffle/system/feeds", "site1 /batch\r\n");
    t.wall("---\r\n", "evil.org\r\n");
    t.job("0042", xqt_of("ann", "bob"), ANN_DAT);
    std::string sender_word;
    switch (field) {
    case Field::MorvikSender:
        t.job("0043", crlf("U " + v + " hub\nZ\nZ\nZ\nC rmail boss@evil.org\n"), dat_of("x", "hi\n"));
        sender_word = v.substr(0, v.find(' '));
        break;
    case Field::MorvikRecipient:
        t.job("0043", crlf("U zed hub\nZ\nZ\nZ\nC rmail ") + v + "\r\n", "From: z\r\n\r\n");
        break;
    case Field::MorvikRouted:
        t.job("0043", xqt_of("uucp", "amy"), "From: " + v + "\r\n\r\n");
        break;
    case Field::MorvikSite:
        t.sites("site1\r\n" + v + "\r\n" + v + "#x.org##news\r\n");
        break;
    default:
        break;
    }
    const auto before = t.snapshot();
    RunResult r = t.charged();
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    expect_harmless(t, before, what);

    // rmail.exe gets the bounce's three arguments, the sender as one of them
    // (none for a sender that would be read as an option); the batcher none.
    const std::string calls = t.calls();
    const std::string rmail = "rmail.exe [-fMAILER-DAEMON] [-smail refused by wall] ";
    if (field == Field::MorvikSender && sender_word[0] == '-') {
        EXPECT_EQ(calls, rmail + "[wallalias]\nbatch.exe\n") << what;
    } else if (field == Field::MorvikSender) {
        EXPECT_EQ(calls, rmail + "[wallalias]\n" + rmail + "[" + sender_word + "]\nbatch.exe\n") << what;
    } else {
        EXPECT_EQ(calls, "batch.exe\n") << what;
    }

    // One record line per charged job, ann's total untouched.
    const std::string amounts = t.read("c/waffle/admin/mailadm");
    EXPECT_EQ(dated_lines(amounts), field == Field::MorvikSite ? 1u : 2u) << what << "\n" << amounts;
    EXPECT_TRUE(contains(amounts, "\r\nTotal:   U: <ann> , Sum: <20>\r\n")) << what << "\n" << amounts;
    EXPECT_EQ(lines_beginning(amounts, "Total:   U: <ann>"), 1u) << what << "\n" << amounts;
    EXPECT_FALSE(contains(amounts, "Sum: <999>\r\n")) << what << "\n" << amounts;
    EXPECT_EQ(t.counter(), field == Field::MorvikSite ? "42\r\n" : "43\r\n") << what;
}

void telvarn_case(Field field, const Hostile& h) {
    TelvarnTree t;
    const std::string v = with_root(h.value, t.root());
    const std::string what = std::string(h.name) + " " + std::to_string(static_cast<int>(field));
    t.job("site1", "0001", "C rmail ann", ANN_DAT);
    switch (field) {
    case Field::TelvarnRecipient:
        t.job("site1", "0002", "C rmail " + v, "From: z@far.net\r\n\r\nhi\r\n");
        break;
    case Field::TelvarnSender:
        t.job("site1", "0002", "C rmail zed", ("From: " + v + "\r\n\r\nhi\r\n").c_str());
        break;
    case Field::TelvarnSite:
        t.sites("site1\r\n" + v + "\r\n");
        break;
    default:
        break;
    }
    const auto before = t.snapshot();
    RunResult r = t.telvarn();
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out;
    expect_harmless(t, before, what);
    const std::string log = t.read("c/waffle/admin/mailcnt");
    EXPECT_EQ(dated_lines(log), field == Field::TelvarnSite ? 1u : 2u) << what << "\n" << log;
    EXPECT_TRUE(contains(log, "\r\nTotal:   To: ann, Sum: 20\r\n")) << what << "\n" << log;
    EXPECT_EQ(lines_beginning(log, "Total:   To: ann,"), 1u) << what << "\n" << log;
    EXPECT_FALSE(contains(log, "Sum: 999\r\n")) << what << "\n" << log;
}

class HostileInput : public testing::TestWithParam<std::tuple<Field, size_t>> {};

TEST_P(HostileInput, RunsNothingWritesNothingElsewhereAndKeepsTheTotals) {
    const auto& [field, index] = GetParam();
    const Hostile& h = values()[index];
    if (field <= Field::MorvikSite)
        morvik_case(field, h);
    else
        telvarn_case(field, h);
}

const char* field_name(Field f) {
    switch (f) {
    case Field::MorvikSender: return "MorvikSender";
    case Field::MorvikRecipient: return "MorvikRecipient";
    case Field::MorvikRouted: return "MorvikRoutedSender";
    case Field::MorvikSite: return "MorvikSite";
    case Field::TelvarnRecipient: return "TelvarnRecipient";
    case Field::TelvarnSender: return "TelvarnSender";
    case Field::TelvarnSite: return "TelvarnSite";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    testing::Combine(testing::Values(Field::MorvikSender, Field::MorvikRecipient, Field::MorvikRouted,
                                     Field::MorvikSite, Field::TelvarnRecipient, Field::TelvarnSender,
                                     Field::TelvarnSite),
                     testing::Range<size_t>(0, values().size())),
    [](const auto& info) {
        return std::string(field_name(std::get<0>(info.param))) + "_" + values()[std::get<1>(info.param)].name;
    });

// Lines of any length: a run with a header line of 100 MB in a job's data
// file and lines of 32 MB (twice the memory a run may take, at a third of
// the test's time) in an article and a batch file (Morvik) or the mail log
// (Telvarn) stays in bounded memory and writes what the same run writes
// for the same files with that line short, the long run of one character in
// place of the short one.  The files are made and compared in parts, so that
// the test itself holds no long line either (a forked program's peak counts
// what its parent held).

// A file of `head`, `count` times `fill` and `tail`.
void write_long(const std::string& host, const std::string& head, size_t count, char fill, const std::string& tail) {
    std::ofstream out(host, std::ios::binary);
    out << head;
    const std::string block(1 << 20, fill);
    for (size_t left = count, n = 0; left > 0; left -= n) {
        n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
    }
    out << tail;
}

// True when the file holds `head`, `count` times `fill` and `tail`; date
// stamps (of one width) may differ, as two runs may straddle a minute.
bool holds_long(const std::string& host, const std::string& head, size_t count, char fill, const std::string& tail) {
    std::ifstream in(host, std::ios::binary);
    std::string got(head.size(), '\0');
    if (!in.read(got.data(), static_cast<std::streamsize>(got.size())) ||
        testing_support::undate(got) != testing_support::undate(head))
        return false;
    std::string block(1 << 20, '\0');
    for (size_t left = count; left > 0;) {
        const size_t n = std::min(left, block.size());
        if (!in.read(block.data(), static_cast<std::streamsize>(n))) return false;
        if (block.find_first_not_of(fill) < n) return false;
        left -= n;
    }
    got.assign(tail.size() + 1, '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    got.resize(static_cast<size_t>(in.gcount()));
    return testing_support::undate(got) == testing_support::undate(tail);
}

// The file split around its one run of `count` times `fill`.
struct Split {
    std::string head, tail;
};
// `text` with the length `short_length` of a file made with SHORT
// characters in the run as it is for LONG ones.
std::string with_length(std::string text, long long short_length);

Split split_at_run(const std::string& text, size_t count, char fill) {
    const size_t at = text.find(std::string(count, fill));
    EXPECT_NE(at, std::string::npos) << fill;
    if (at == std::string::npos) return {text, ""};
    return {text.substr(0, at), text.substr(at + count)};
}

constexpr size_t SHORT = 10, LONG = 100u << 20, LONGISH = 32u << 20;

std::string with_length(std::string text, long long short_length) {
    const std::string from = std::to_string(short_length);
    const std::string to = std::to_string(short_length + static_cast<long long>(LONG - SHORT));
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using reliability::PEAK_MOST_KIB;
using reliability::sanitized;

struct LongMorvikTree : MailTree {
    LongMorvikTree(size_t count, size_t other) {
        write("c/waffle/system/feeds", "site1 /batch\r\n");
        mkdir("c/waffle/spool/batch");
        write("c/waffle/spool/site1/0042.xqt", xqt_of("joe", "bob@far.net"));
        write("c/waffle/spool/site1/0042.cmd", crlf("S D.0001 X.0001 joe - D.0001 0666\n"));
        write_long(path("c/waffle/spool/site1/0042.dat"), crlf("From joe@hub.org Mon Mar  5 14:07:00 1994\nX-Long: "),
                   count, 'a', crlf("@hub.org\nFrom: joe@hub.org\n\nbody joe@hub.org\n"));
        mkdir("c/news/a");
        write_long(path("c/news/a/1"), crlf("Path: hub!joe\nFrom: joe@hub.org\nX-Long: "), other, 'b',
                   crlf("hub.org\nOrganization: o\n\nbody\n"));
        write_long(path("c/waffle/spool/batch/site1"), crlf("c:/news/a/1\nc:/news/"), other, 'c', crlf("/9\n"));
    }
};

TEST(LongLines, MorvikRunInBoundedMemoryWritesWhatShortLinesGive) {
    LongMorvikTree small(SHORT, SHORT), big(LONG, LONGISH);
    const std::map<std::string, std::string> env = {{"MAILAMOUNT", MailTree::AMOUNT_LOG}, {"NOBATCH", "1"}};
    const RunResult a = small.morvik(env), b = big.morvik(env);
    EXPECT_EQ(b.status, a.status) << b.out << b.err;
    const struct {
        const char* file;
        char fill;
        size_t count;
    } outputs[] = {
        {"c/waffle/spool/site1/0042.dat", 'a', LONG},
        {"c/waffle/spool/mvkspool/site1/0", 'b', LONGISH},
        {"c/waffle/spool/batch/site1", 'c', LONGISH},
    };
    for (const auto& o : outputs) {
        const Split want = split_at_run(small.read(o.file), SHORT, o.fill);
        EXPECT_TRUE(holds_long(big.path(o.file), want.head, o.count, o.fill, want.tail)) << o.file;
    }
    EXPECT_EQ(big.amounts(), with_length(small.amounts(), 110));
    EXPECT_EQ(big.counter(), small.counter());
    if (!sanitized()) {
        EXPECT_LT(b.peak_kib, PEAK_MOST_KIB) << "short lines: " << a.peak_kib << " KiB";
    }
}

TEST(LongLines, TelvarnRunInBoundedMemoryWritesWhatShortLinesGive) {
    auto tree = [](size_t count, size_t other) {
        auto t = std::make_unique<TelvarnTree>();
        t->job("site1", "0001", "C rmail ann", nullptr);
        write_long(t->path("c/waffle/spool/site1/0001.D"), "X-Long: ", count, 'a',
                   "\r\nFrom: joe@far.net\r\n\r\nhi\r\n");
        write_long(t->path("c/waffle/admin/mailcnt"), "05-Mar-1994 14:07 Site: s1, To: bob, From: ", other, 'b',
                   ", Len: 5\r\n");
        return t;
    };
    // The mail lines bear the minute of their run: the two runs are made
    // again (on new trees) until both fall in one minute.
    std::unique_ptr<TelvarnTree> small, big;
    RunResult a, b;
    for (int tries = 0; tries < 3; ++tries) {
        const std::time_t minute = std::time(nullptr) / 60;
        small = tree(SHORT, SHORT);
        big = tree(LONG, LONGISH);
        a = small->telvarn();
        b = big->telvarn();
        if (std::time(nullptr) / 60 == minute) break;
    }
    EXPECT_EQ(b.status, a.status) << b.out << b.err;
    EXPECT_EQ(b.out, with_length(a.out, 45));
    const std::string log = with_length(small->read("c/waffle/admin/mailcnt"), 45);
    EXPECT_NE(log.find("Total:   To: bob, Sum: 5\r\n"), std::string::npos) << log;
    const Split want = split_at_run(log, SHORT, 'b');
    EXPECT_TRUE(holds_long(big->path("c/waffle/admin/mailcnt"), want.head, LONGISH, 'b', want.tail));
    if (!sanitized()) {
        EXPECT_LT(b.peak_kib, PEAK_MOST_KIB) << "short lines: " << a.peak_kib << " KiB";
    }
}

// The last resort: a job whose handling runs out of memory under a memory
// limit (here the mail wall, which gives the recipients of a refused job
// whole to the admin log) is reported and left as it is, and the run goes
// on with the next job and the next site.
TEST(LongLines, JobThatRunsOutOfMemoryIsReportedAndTheRunGoesOn) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit a memory limit";
    MailTree t;
    t.config("WALL", "");
    t.sites("site1\r\nsite2\r\n");
    t.wall("joe\r\n", "evil@\r\n");
    t.mkdir("c/waffle/spool/site2");
    write_long(t.path("c/waffle/spool/site1/0042.xqt"), "U joe hub\r\nF D.0001\r\nI D.0001\r\nZ\r\nC rmail evil@",
               LONG, 'r', "\r\n");
    t.write("c/waffle/spool/site1/0042.dat", dat_of("joe@hub.org", "hi\n"));
    t.write("c/waffle/spool/site1/0042.cmd", crlf("S D.0001 X.0001 joe - D.0001 0666\n"));
    t.job("0043", xqt_of("ann", "bob@far.net"), dat_of("ann@hub.org", "hi\n"));
    t.job("0044", xqt_of("ann", "amy@far.net"), dat_of("ann@hub.org", "hi\n"), "site2");
    const std::string cfg = "c:\\waffle\\morvik\\morvik.cfg";
    auto env = t.env();
    env["MAILAMOUNT"] = MailTree::AMOUNT_LOG;
    const RunResult r = t.run("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\" \"$1\"", MORVIK_BIN, cfg}, env);
    EXPECT_NE(r.out.find("Index: 42 ...ERROR !"), std::string::npos) << r.out << r.err;
    EXPECT_NE(t.errlog().find("DATE -- Job >0042.XQT< could not be handled (out of memory), left as it is !\r\n"),
              std::string::npos)
        << t.errlog();
    EXPECT_TRUE(t.in_spool_exists("0042.xqt") && t.in_spool_exists("0042.dat") && t.in_spool_exists("0042.cmd"));
    const std::string amounts = t.amounts();
    EXPECT_NE(amounts.find("U: <ann>, M: <bob@far.net>, S: <site1>"), std::string::npos) << amounts;
    EXPECT_NE(amounts.find("U: <ann>, M: <amy@far.net>, S: <site2>"), std::string::npos) << amounts;
    EXPECT_EQ(t.counter(), "44\r\n");
}

}  // namespace

// ---- links planted in the spool, FIFOs, two runs on one spool
//
// A link planted where a run writes, reads or works (a work name, a job's
// data file, an article, a site directory, the temporary news spool) and
// pointing off the drives must not lead the run there: nothing outside is
// written, truncated, removed or read, the run says so, and once the link
// is gone the next run leaves the host as one clean run does.

namespace {

namespace fs = std::filesystem;
using reliability::MorvikHost;
using reliability::TelvarnHost;

const char* const SECRET = "From: secret@outside.org\r\n\r\nSECRET text\r\n";

// What the rerun after the link is gone must leave.
enum class Rerun {
    AsClean,       // the host as after one clean run
    FirstAsClean,  // the run with the link already did (Telvarn logs the spool anew each run)
    AnyOrder,      // as after one clean run, but the mail lines of a site logged by the rerun
                   // come after those that the first run logged
    CopiesLost,    // the same, but articles whose copies could not be made went out as they are
    NotCompared,   // the link stood for a job's data file or an article: it was met as a missing
                   // file is, and what the run did with that (a record of length 0, a batch line
                   // left for the batcher) is not done again
};

struct Planted {
    const char* name;
    const char* at;  // below the tree
    bool replaces;   // in place of the host's own file or directory (put back before the rerun)
    int status;      // the first run's status
    Rerun rerun;
};

// The outside: a file to be read or written, or a copy of the directory
// that the link replaces.
std::string plant(const HostTree& t, const Planted& p) {
    const std::string at = t.path(p.at);
    std::string target = t.path("outside/victim");
    if (p.replaces) {
        fs::create_directories(t.path("aside"));
        const std::string aside = t.path("aside/" + fs::path(at).filename().string());
        fs::rename(at, aside);
        if (fs::is_directory(aside)) {
            target = t.path("outside/" + fs::path(at).filename().string());
            fs::copy(aside, target, fs::copy_options::recursive);
        }
    }
    fs::create_directory_symlink(target, at);
    return target;
}

void unplant(const HostTree& t, const Planted& p) {
    // The link, and each link the run moved away under a kept name.
    for (auto it = fs::recursive_directory_iterator(t.path("c")); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_symlink()) fs::remove(it->path());
    if (p.replaces) fs::rename(t.path("aside/" + fs::path(t.path(p.at)).filename().string()), t.path(p.at));
}

std::map<std::string, std::string> outside_of(const HostTree& t) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(t.path("outside")))
        out[e.path().string()] = e.is_regular_file() ? t.read(e.path().string().substr(t.root().size() + 1)) : "/";
    return out;
}

// The outside's text in a file on the drives (links not followed), but for
// what the stand-in of the batcher sent: it is no part of the programs.
bool secret_inside(const HostTree& t) {
    for (auto it = fs::recursive_directory_iterator(t.path("c")); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().string().substr(t.root().size() + 1);
        if (it->is_symlink() || !it->is_regular_file() || rel == "c/sent.log") continue;
        if (contains(t.read(rel), "SECRET")) return true;
    }
    return false;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> out;
    std::string undated = testing_support::undate(text);
    for (size_t from = 0, at; (at = undated.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(undated.substr(from, at - from));
    std::sort(out.begin(), out.end());
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

const std::vector<Planted>& morvik_links() {
    static const std::vector<Planted> all = {
        // The processed-job list cannot be written: a failed write.
        {"ProcessedList", "c/waffle/spool/site1/xqt.ok", false, 1, Rerun::AsClean},
        // Work files made anew: the link goes, unfollowed.
        {"NewContentInTheSpool", "c/waffle/spool/site1/mvk00.$$$", false, 0, Rerun::AsClean},  // a group's spare
        {"NewContentBesideTheCounter", "c/waffle/morvik/mvknew.$$$", false, 0, Rerun::AsClean},
        {"NewContentBesideTheLog", "c/waffle/admin/mvknew.$$$", false, 0, Rerun::AsClean},
        {"BounceText", "c/waffle/spool/site1/swtmp.xxx", false, 0, Rerun::AsClean},
        {"LockBesideTheLog", "c/waffle/admin/morvik.lck", false, 0, Rerun::AsClean},
        {"LockInTheSpool", "c/waffle/spool/morvik.lck", false, 0, Rerun::AsClean},
        // Work files met as leftovers: the link is kept under a numbered name.
        {"JobWorkFile", "c/waffle/spool/site1/morvik.dat", false, 0, Rerun::AsClean},
        {"BatchWorkFile", "c/waffle/spool/batch/morvik.tmp", false, 0, Rerun::AsClean},
        {"LogWorkFile", "c/waffle/admin/tmpmadm.mvk", false, 0, Rerun::AsClean},
        // Met as missing.
        {"DataFile", "c/waffle/spool/site1/0042.dat", true, 0, Rerun::NotCompared},
        {"Article", "c/news/local/2", true, 0, Rerun::NotCompared},
        {"SiteDirectory", "c/waffle/spool/site2", true, 0, Rerun::AsClean},
        // The copies cannot be written: a failed write.
        {"TemporaryNewsSpool", "c/waffle/spool/mvkspool", true, 1, Rerun::CopiesLost},
    };
    return all;
}

class MorvikPlantedLink : public testing::TestWithParam<size_t> {};

TEST_P(MorvikPlantedLink, LeadsNowhereAndTheRerunEndsAsOneCleanRun) {
    const Planted& p = morvik_links()[GetParam()];
    MorvikHost t;
    t.write("outside/victim", SECRET);
    plant(t, p);
    const auto outside = outside_of(t);
    RunResult r = t.run_morvik("");
    EXPECT_EQ(outside_of(t), outside) << "touched outside the drives";
    EXPECT_FALSE(secret_inside(t)) << "read outside the drives";
    EXPECT_FALSE(contains(r.out, "SECRET") || contains(r.out, "secret@"));
    const bool kept = contains(t.read("c/waffle/admin/morvik.log"), "Leftover work file >");
    EXPECT_TRUE(contains(r.err, "Refused: >") || kept) << "no word of the link:\n" << r.err;
    EXPECT_EQ(r.status, p.status) << r.out;
    if (p.status != 0) {
        EXPECT_TRUE(contains(r.out, "could not be written (")) << r.out;
    }

    unplant(t, p);
    r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out;
    if (p.rerun == Rerun::NotCompared) return;
    const auto problems = reliability::morvik_problems(t, {}, p.rerun == Rerun::CopiesLost);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Table, MorvikPlantedLink, testing::Range<size_t>(0, morvik_links().size()),
                         [](const auto& info) { return std::string(morvik_links()[info.param].name); });

// Telvarn ends with status 1 after every run.
const std::vector<Planted>& telvarn_links() {
    static const std::vector<Planted> all = {
        // The processed-job list cannot be written: the site is left to the rerun.
        {"ProcessedList", "c/waffle/spool/site1/x.ok", false, 1, Rerun::AnyOrder},
        {"NewContentBesideTheLog", "c/waffle/admin/mvknew.$$$", false, 1, Rerun::FirstAsClean},
        {"LogWorkFile", "c/waffle/admin/tmpmadm.mvk", false, 1, Rerun::FirstAsClean},
        {"LockBesideTheLog", "c/waffle/admin/telvarn.lck", false, 1, Rerun::FirstAsClean},
        {"LockInTheSpool", "c/waffle/spool/telvarn.lck", false, 1, Rerun::FirstAsClean},
        // Met as missing: a data file of a mail, a site's directory.
        {"DataFile", "c/waffle/spool/site1/0002.D", true, 1, Rerun::NotCompared},
        {"SiteDirectory", "c/waffle/spool/site2", true, 1, Rerun::NotCompared},
    };
    return all;
}

class TelvarnPlantedLink : public testing::TestWithParam<size_t> {};

TEST_P(TelvarnPlantedLink, LeadsNowhereAndTheRerunEndsAsOneCleanRun) {
    const Planted& p = telvarn_links()[GetParam()];
    TelvarnHost t;
    t.write("outside/victim", SECRET);
    plant(t, p);
    const auto outside = outside_of(t);
    RunResult r = t.run_telvarn("");
    EXPECT_EQ(outside_of(t), outside) << "touched outside the drives";
    EXPECT_FALSE(secret_inside(t)) << "read outside the drives";
    EXPECT_FALSE(contains(r.out, "SECRET") || contains(r.out, "secret@"));
    const bool kept = contains(t.read("c/waffle/admin/telvarn"), "Leftover work file >");
    EXPECT_TRUE(contains(r.err, "Refused: >") || kept) << "no word of the link:\n" << r.err;
    EXPECT_EQ(r.status, p.status) << r.out;

    unplant(t, p);
    if (p.rerun == Rerun::FirstAsClean) {
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << joined(problems);
        return;
    }
    r = t.run_telvarn("");
    EXPECT_EQ(r.status, 1) << r.out;
    if (p.rerun != Rerun::AnyOrder) return;
    TelvarnHost clean;
    clean.run_telvarn("");
    EXPECT_EQ(sorted_lines(t.read("c/waffle/admin/mailcnt")), sorted_lines(clean.read("c/waffle/admin/mailcnt")));
}

INSTANTIATE_TEST_SUITE_P(Table, TelvarnPlantedLink, testing::Range<size_t>(0, telvarn_links().size()),
                         [](const auto& info) { return std::string(telvarn_links()[info.param].name); });

}  // namespace

namespace {

using reliability::MorvikHost;
using reliability::TelvarnHost;
namespace fs = std::filesystem;

// A link whose target stays on the drives is followed: a site's directory
// kept elsewhere on drive C: is worked on as if it were in the spool.
TEST(PlantedLinkOnTheDrives, IsFollowed) {
    MorvikHost clean;
    ASSERT_EQ(clean.run_morvik("").status, 0);
    MorvikHost t;
    fs::create_directories(t.path("c/elsewhere"));
    fs::rename(t.path("c/waffle/spool/site2"), t.path("c/elsewhere/site2"));
    fs::create_directory_symlink("../../elsewhere/site2", t.path("c/waffle/spool/site2"));
    RunResult r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    for (const auto& name : clean.list("c/waffle/spool/site2"))
        EXPECT_EQ(t.read("c/elsewhere/site2/" + name), clean.read("c/waffle/spool/site2/" + name)) << name;
    EXPECT_EQ(t.list("c/elsewhere/site2"), clean.list("c/waffle/spool/site2"));
    EXPECT_EQ(testing_support::undate(t.read("c/waffle/admin/mailadm")),
              testing_support::undate(clean.read("c/waffle/admin/mailadm")));
}

// A FIFO in place of a job's data file or an article: read at once as a
// file that cannot be opened, never waited for.  (A run that waits is
// killed after the time limit and fails the test.)
TEST(FifoInTheSpool, IsRefusedWithoutWaiting) {
    for (const char* at : {"c/waffle/spool/site1/0042.dat", "c/news/local/2"}) {
        MorvikHost t;
        t.limit_runs(30);
        t.script("bin/batch.exe", "exit 0\n");  // the stand-in would wait on the FIFO itself
        fs::remove(t.path(at));
        ASSERT_EQ(::mkfifo(t.path(at).c_str(), 0600), 0);
        RunResult r = t.run_morvik("");
        EXPECT_EQ(r.status, 0) << at << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, "< is not a regular file !")) << at << "\n" << r.err;
        EXPECT_TRUE(fs::is_fifo(t.path(at))) << at;
    }
    TelvarnHost t;
    t.limit_runs(30);
    fs::remove(t.path("c/waffle/spool/site1/0002.D"));
    ASSERT_EQ(::mkfifo(t.path("c/waffle/spool/site1/0002.D").c_str(), 0600), 0);
    RunResult r = t.run_telvarn("");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string log = t.read("c/waffle/admin/mailcnt");
    EXPECT_TRUE(contains(log, "Site: site1, To: joe,")) << log;
    EXPECT_TRUE(contains(log, "Site: site2, To: bob,")) << log;
    EXPECT_FALSE(contains(log, "To: ann")) << "as a job without its data file: left as it is\n" << log;
    EXPECT_TRUE(fs::is_fifo(t.path("c/waffle/spool/site1/0002.D")));
}

// Two Morvik runs on one spool with different error logs (WAFADMIN): the
// second is refused by the lock in the spool while the first works, and
// the first ends as a run alone does.
TEST(TwoRunsOnOneSpool, TheSecondIsRefused) {
    MorvikHost t;
    t.limit_runs(60);
    t.mkdir("c/waffle/other");
    // The first run's batcher waits until the second run is over.
    const std::string batcher = t.read("bin/batch.exe").substr(std::string("#!/bin/sh\n").size());
    t.script("bin/batch.exe", "touch " + t.path("started") + "\nn=0\nwhile [ ! -f " + t.path("go") +
                                  " ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n" + batcher);
    RunResult first;
    std::thread one([&] { first = t.run_morvik(""); });
    for (int i = 0; i < 400 && !t.exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(t.exists("started"));
    const RunResult second = t.run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"},
                                   {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                                    {"WAFADMIN", "c:\\waffle\\other\\morvik.log"},
                                    {"WAFDOMAIN", "hub.org"},
                                    {"WAFSUBDOMAIN", "sub.hub.org"},
                                    {"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"}});
    t.write("go", "");
    one.join();
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_TRUE(contains(second.out, "Morvik is already running: the lock file >c:\\waffle\\spool\\morvik.lck< is "
                                     "held by another run !\n\n"))
        << second.out;
    EXPECT_EQ(testing_support::undate(t.read("c/waffle/other/morvik.log")),
              "DATE -- Run lock >c:\\waffle\\spool\\morvik.lck< is held by another run, nothing done !\r\n");
    EXPECT_EQ(first.status, 0) << first.out;
    const auto problems = reliability::morvik_problems(t, {});
    EXPECT_TRUE(problems.empty()) << joined(problems);
    EXPECT_FALSE(t.exists("c/waffle/spool/morvik.lck")) << "the run removes its lock files";
    EXPECT_FALSE(t.exists("c/waffle/admin/morvik.lck"));
    EXPECT_FALSE(t.exists("c/waffle/other/morvik.lck"));
}

// An error log or a mail log kept in the spool directory itself: both
// locks are one file, which the run holds once.
TEST(TwoRunsOnOneSpool, OneLockFileForBothIsNoObstacle) {
    MorvikHost m;
    const RunResult r = m.run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"},
                              {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                               {"WAFADMIN", "C:\\WAFFLE\\SPOOL\\morvik.log"},
                               {"WAFDOMAIN", "hub.org"},
                               {"WAFSUBDOMAIN", "sub.hub.org"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "already running")) << r.out;
    EXPECT_FALSE(m.exists("c/waffle/spool/morvik.lck"));

    TelvarnHost t;
    t.write("c/waffle/telvarn/spool.cfg", "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\spool\\mailcnt\r\n\r\n");
    const RunResult tr =
        t.run(TELVARN_SEAM_BIN, {"c:\\waffle\\telvarn\\spool.cfg"}, {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"}});
    EXPECT_EQ(tr.status, 1) << tr.out;
    EXPECT_FALSE(contains(tr.out, "already running")) << tr.out;
    EXPECT_TRUE(contains(t.read("c/waffle/spool/mailcnt"), "Site: site2, To: bob,"));
}

// Telvarn likewise, with another mail log: the lock in the spool is held.
TEST(TwoRunsOnOneSpool, TheSecondTelvarnIsRefused) {
    TelvarnHost t;
    t.write("c/waffle/telvarn/other.cfg", "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\other\\mailcnt\r\n\r\n");
    t.mkdir("c/waffle/other");
    const int fd = ::open(t.path("c/waffle/spool/telvarn.lck").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // the first run holds it
    const auto before = t.read("c/waffle/admin/mailcnt");
    RunResult r =
        t.run(TELVARN_SEAM_BIN, {"c:\\waffle\\telvarn\\other.cfg"}, {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"}});
    ::close(fd);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Telvarn is already running: the lock file >c:\\waffle\\spool\\telvarn.lck< is held "
                                "by another run !\n\n"))
        << r.out;
    EXPECT_FALSE(t.exists("c/waffle/other/mailcnt"));
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), before);
    EXPECT_FALSE(t.exists("c/waffle/other/telvarn.lck")) << "the lock beside its own log is given back";
}

}  // namespace

// ---- Files planted under the names of the group's spare files
// ("mvkNN.$$$") by a site's login: another owner, writable by all, and a
// read-write descriptor kept open.  None of them is used: no job's content
// reaches a planted file, none becomes a job file, each is named in the
// error log and left where it is; apart from that the run does what it
// does without them.  A rewritten job file keeps its owner and mode.

namespace {

namespace fs = std::filesystem;
using reliability::MorvikHost;

const char* const PLANTED = "planted by a site\n";
constexpr uid_t NOBODY = 65534;

struct PlantedSpare {
    std::string rel;
    int fd;
};

std::vector<PlantedSpare> plant_spares(const MorvikHost& t) {
    std::vector<PlantedSpare> out;
    for (const char* site : {"site1", "site2"})
        for (int k = 0; k < 4; ++k) {
            const std::string rel = std::string("c/waffle/spool/") + site + "/mvk0" + std::to_string(k) + ".$$$";
            t.write(rel, PLANTED);
            const std::string host = t.path(rel);
            EXPECT_EQ(::chown(host.c_str(), NOBODY, NOBODY), 0);
            EXPECT_EQ(::chmod(host.c_str(), 0666), 0);
            out.push_back({rel, ::open(host.c_str(), O_RDWR)});
        }
    return out;
}

std::string content_of(int fd) {
    std::string text(4096, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

TEST(PlantedSpareFiles, AreNeverWrittenMovedOrSwappedIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another owner";
    MorvikHost t;
    const std::vector<PlantedSpare> planted = plant_spares(t);
    const auto r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string errlog = t.read("c/waffle/admin/morvik.log");
    for (const auto& p : planted) {
        ASSERT_GE(p.fd, 0);
        EXPECT_EQ(content_of(p.fd), PLANTED) << p.rel << ": written through the planter's descriptor";
        struct stat held, named;
        ASSERT_EQ(::fstat(p.fd, &held), 0);
        EXPECT_TRUE(::lstat(t.path(p.rel).c_str(), &named) == 0 && named.st_ino == held.st_ino)
            << p.rel << ": moved or swapped away";
        for (const char* site : {"site1", "site2"})
            for (const auto& e : fs::directory_iterator(t.path(std::string("c/waffle/spool/") + site))) {
                struct stat st;
                if (e.path().filename().string().rfind("mvk", 0) == 0 || ::lstat(e.path().c_str(), &st) != 0) continue;
                EXPECT_FALSE(st.st_ino == held.st_ino && st.st_dev == held.st_dev)
                    << e.path() << " is the planted file " << p.rel;
            }
        const std::string name = p.rel.substr(p.rel.rfind('/') + 1);
        EXPECT_NE(errlog.find(name + "< is no spare file of this run, left as it is !"), std::string::npos)
            << p.rel << " not named:\n" << errlog;
        ::close(p.fd);
    }
    // Without what was planted, the host is as after a run without it.
    for (const auto& p : planted) fs::remove(t.path(p.rel));
    const auto problems = reliability::morvik_problems(t, {});
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
}

TEST(PlantedSpareFiles, RewrittenJobKeepsItsOwnerAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a job file another owner";
    MorvikHost t;
    const std::string xqt = t.path("c/waffle/spool/site2/0045.xqt"), dat = t.path("c/waffle/spool/site2/0045.dat");
    ASSERT_EQ(::chown(xqt.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chmod(xqt.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(dat.c_str(), 0604), 0);
    EXPECT_EQ(t.run_morvik("").status, 0);
    ASSERT_NE(t.read("c/waffle/spool/site2/0045.dat").find("From: amy@site2.net"), std::string::npos) << "rewritten";
    struct stat x, d;
    ASSERT_EQ(::stat(xqt.c_str(), &x), 0);
    ASSERT_EQ(::stat(dat.c_str(), &d), 0);
    EXPECT_EQ(x.st_uid, NOBODY);
    EXPECT_EQ(x.st_gid, NOBODY);
    EXPECT_EQ(x.st_mode & 07777, 0640u);
    EXPECT_EQ(d.st_mode & 07777, 0604u);
}

// With enhanced logging, a data file that cannot be opened appends a
// listing of the site's directory to the error log: it shows the spool
// as it is, without the spare files of the rewrites before it.
TEST(SpareFilesAndPrograms, ListingShowsNoSpareFile) {
    MorvikHost t;
    fs::remove(t.path("c/waffle/spool/site1/0043.dat"));  // after the rewrite of 0042
    const auto r = t.run_morvik("", "", {{"MVKDEBUG", "1"}});
    const std::string errlog = t.read("c/waffle/admin/morvik.log");
    ASSERT_NE(errlog.find("total "), std::string::npos) << "no listing:\n" << errlog;
    ASSERT_NE(errlog.find("0042.xqt"), std::string::npos) << errlog;
    EXPECT_EQ(errlog.find(".$$$"), std::string::npos) << errlog;
    EXPECT_NE(t.read("c/waffle/spool/site1/0042.xqt").find("bob@sub.hub.org"), std::string::npos);
}

}  // namespace
