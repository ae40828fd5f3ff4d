// Inputs and files written in place, as an attacker or a failing disk
// meets them: a processed-job list, log or journal planted as a second
// name (a hard link) of a file outside the drives is neither written nor
// read; an input that is there and cannot be read (through the seam's
// read faults, and as a user without permission) fails its job, and the
// rerun equals one clean run; a wall file saved in place during a run lets
// no refused job pass; user and wall files with a 100 MB line are read in
// bounded memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/morvik/mail_tree.h"
#include "tests/reliability/crash_hosts.h"

namespace {

namespace fs = std::filesystem;
using reliability::MorvikHost;
using reliability::TelvarnHost;
using testing_support::crlf;
using testing_support::dat_of;
using testing_support::HostTree;
using testing_support::MailTree;
using testing_support::RunResult;
using testing_support::xqt_of;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The sender and the body each carry a mark, "secret@" and "SECRET", that the tests look for on
// the screen. Any change to the victim file shows as a difference from this text.
const char* const OUTSIDE = "From: secret@outside.org\r\n\r\nSECRET text\r\n";

// ---- second names

struct HardLink {
    // Becomes the suffix of the test's name, so it must be unique within its table and hold no
    // characters that GoogleTest refuses there, such as dots.
    const char* name;
    const char* at;    // below the tree: the program's own file, replaced by the second name
    const char* told;  // what the screen says of it
    // The Telvarn test also takes this flag as its sign to set MVKDEBUG.
    bool log_lost = false;  // the error log: the admin-log entries of the first run are lost with it
};

// The file at `at` becomes a second name of "outside/victim"; its own
// content waits aside for the rerun.
void plant_hard_link(const HostTree& t, const HardLink& h) {
    // The victim must exist before the link is made, as a hard link needs a file to point to.
    t.write("outside/victim", OUTSIDE);
    const std::string at = t.path(h.at);
    fs::create_directories(t.path("aside"));
    // The program's own file has to leave first, because create_hard_link fails on a name that is
    // taken. When the tree holds no such file yet, nothing is set aside and unplanting restores
    // nothing.
    if (fs::exists(at)) fs::rename(at, t.path("aside/own"));
    fs::create_hard_link(t.path("outside/victim"), at);
}

// Removes just the second name; the victim lives on under its first one. The rerun then finds the
// program's own file as it was before the first run, or no file if there was none.
void unplant_hard_link(const HostTree& t, const HardLink& h) {
    fs::remove(t.path(h.at));
    if (fs::exists(t.path("aside/own"))) fs::rename(t.path("aside/own"), t.path(h.at));
}

// The table is built on the first call, so it is ready whenever the test instantiation asks for
// its size and names, whatever the order in which static objects are initialized.
const std::vector<HardLink>& morvik_hard_links() {
    // "Too many links" is the system's text for EMLINK, the error under which the refusal is
    // expected to reach the screen.
    static const std::vector<HardLink> all = {
        {"ProcessedList", "c/waffle/spool/site1/xqt.ok", "Could not open XQT.OK for writing !"},
        {"ErrorLog", "c/waffle/admin/morvik.log", "morvik.log< could not be written (Too many links)", true},
        {"AccountingLog", "c/waffle/admin/mailadm", "mailadm< could not be written (Too many links)"},
        {"Journal", "c/waffle/admin/morvik.jnl", "could not be written (Too many links)"},
    };
    return all;
}

// The parameter is an index into the table rather than a row, so the test body and the name
// generator both look the row up by the same number.
class MorvikHardLink : public testing::TestWithParam<size_t> {};

TEST_P(MorvikHardLink, IsNotWrittenThroughAndTheRerunEndsAsOneCleanRun) {
    const HardLink& h = morvik_hard_links()[GetParam()];
    MorvikHost t;
    plant_hard_link(t, h);
    RunResult r = t.run_morvik("");
    // Both names share one inode, so reading the victim by its first name shows whatever was
    // written through the planted one.
    EXPECT_EQ(t.read("outside/victim"), OUTSIDE) << "written through the second name";
    EXPECT_FALSE(contains(r.out, "SECRET") || contains(r.out, "secret@"));
    // The cause is expected on the error stream, while its consequence for the run, the row's
    // `told`, is expected on the screen.
    EXPECT_TRUE(contains(r.err, "has more than one name (a hard link) !")) << r.err;
    EXPECT_TRUE(contains(r.out, h.told)) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
    // The link must be gone before the rerun, which otherwise would meet the same obstacle again.
    unplant_hard_link(t, h);
    r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> problems;
    // For the error log row, messages about missing admin-log entries are dropped, since the first
    // run had nowhere to write them. Other problems still count: a message starting "admin log
    // holds 2 times" matches neither prefix and is kept.
    for (const auto& p : reliability::morvik_problems(t, {}))
        if (!(h.log_lost && (p.starts_with("admin log lacks") || p.starts_with("admin log holds 0 times"))))
            problems.push_back(p);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// The upper bound is exclusive: four rows give the indices 0 to 3. A row added to the table gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, MorvikHardLink, testing::Range<size_t>(0, morvik_hard_links().size()),
                         [](const auto& info) { return std::string(morvik_hard_links()[info.param].name); });

const std::vector<HardLink>& telvarn_hard_links() {
    static const std::vector<HardLink> all = {
        {"ProcessedList", "c/waffle/spool/site1/x.ok", "Could not open X.OK for writing !"},
        {"ErrorLog", "c/waffle/admin/telvarn", "telvarn< could not be written (Too many links)", true},
        {"MailLog", "c/waffle/admin/mailcnt", "Sorry, cannot open output logfile"},
        {"Journal", "c/waffle/admin/telvarn.jnl", "could not be written (Too many links)"},
    };
    return all;
}

class TelvarnHardLink : public testing::TestWithParam<size_t> {};

TEST_P(TelvarnHardLink, IsNotWrittenThroughAndTheRerunEndsAsOneCleanRun) {
    const HardLink& h = telvarn_hard_links()[GetParam()];
    TelvarnHost t;
    plant_hard_link(t, h);
    // Telvarn writes its error log with enhanced logging only.
    RunResult r = t.run_telvarn("", "", h.log_lost ? std::map<std::string, std::string>{{"MVKDEBUG", "1"}}
                                                  : std::map<std::string, std::string>{});
    EXPECT_EQ(t.read("outside/victim"), OUTSIDE) << "written through the second name";
    EXPECT_FALSE(contains(r.out, "SECRET") || contains(r.out, "secret@"));
    EXPECT_TRUE(contains(r.err, "has more than one name (a hard link) !")) << r.err;
    EXPECT_TRUE(contains(r.out, h.told)) << r.out;
    unplant_hard_link(t, h);
    r = t.run_telvarn("");
    // A complete Telvarn rerun is expected to end with 1 here, where Morvik's ends with 0. The
    // status therefore says little about success, and telvarn_problems has to judge the state of
    // the host.
    EXPECT_EQ(r.status, 1) << r.out;
    const auto problems = reliability::telvarn_problems(t, {}, true);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Table, TelvarnHardLink, testing::Range<size_t>(0, telvarn_hard_links().size()),
                         [](const auto& info) { return std::string(telvarn_hard_links()[info.param].name); });

// ---- inputs that cannot be read

struct Unreadable {
    const char* name;
    const char* at;     // below the tree
    // The number says which read of that path fails. With a trailing "+" the later ones fail too;
    // without it just that one does, as in the row DataFileOnce.
    const char* fault;  // MVK_FAULT_READ on that path
};

// "1:ERR+": the open (or the search of a directory) fails; "2:eio+": it
// is opened, and its reading fails.
const std::vector<Unreadable>& morvik_unreadable() {
    // ENOENT has no row here: it means that the file is absent, which is no failure, and
    // MorvikMissingInput covers it.
    static const std::vector<Unreadable> all = {
        {"SiteDirectory", "c/waffle/spool/site1", "1:eacces+"},
        {"SiteDirectoryEio", "c/waffle/spool/site2", "1:eio+"},
        {"WallUsers", "c/waffle/admin/mailwall.usr", "1:eacces+"},
        {"WallUsersRead", "c/waffle/admin/mailwall.usr", "2:eio+"},
        {"WallAddresses", "c/waffle/admin/mailwall.adr", "1:eintr+"},
        {"WallAddressesRead", "c/waffle/admin/mailwall.adr", "2:eio+"},
        {"ExecuteFile", "c/waffle/spool/site1/0044.xqt", "1:eacces+"},
        {"ExecuteFileRead", "c/waffle/spool/site1/0042.xqt", "2:eio+"},
        {"GeneralUserFile", "c/waffle/admin/users.lst", "1:eio+"},
        {"SiteUserFile", "c/waffle/admin/site2.usr", "2:eio+"},
        {"DataFile", "c/waffle/spool/site1/0042.dat", "1:eacces+"},
        {"DataFileRead", "c/waffle/spool/site1/0043.dat", "2:eio+"},
        {"DataFileOnce", "c/waffle/spool/site1/0044.dat", "1:eio"},
    };
    return all;
}

class MorvikUnreadable : public testing::TestWithParam<size_t> {};

TEST_P(MorvikUnreadable, FailsTheRunAndTheRerunEndsAsOneCleanRun) {
    const Unreadable& u = morvik_unreadable()[GetParam()];
    MorvikHost t;
    // The fault is tied to the host path of one input in this tree, so the reads of other files go
    // on as usual.
    RunResult r = t.run_morvik("", "", {{"MVK_FAULT_READ", u.fault}, {"MVK_FAULT_READ_PATH", t.path(u.at)}});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The text stops at the bracket because the system's reason follows it, and that differs from
    // row to row.
    EXPECT_TRUE(contains(r.out, "could not be read (")) << r.out;
    // The rerun learns from the journal which steps the failed run has already done. Without it a
    // job could be charged a second time.
    EXPECT_TRUE(t.exists("c/waffle/admin/morvik.jnl")) << "the journal is kept";
    r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto problems = reliability::morvik_problems(t, {});
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Table, MorvikUnreadable, testing::Range<size_t>(0, morvik_unreadable().size()),
                         [](const auto& info) { return std::string(morvik_unreadable()[info.param].name); });

// A file that is not there keeps its specified meaning: the wall lets the
// job pass, and the run ends well.
TEST(MorvikMissingInput, KeepsTheRulesOfAFileThatCannotBeOpened) {
    MorvikHost t;
    // The same file and the same step as the row WallUsers, with another error: EACCES there must
    // end the run with 1, ENOENT here must not.
    const RunResult r = t.run_morvik("", "", {{"MVK_FAULT_READ", "1:enoent+"},
                                              {"MVK_FAULT_READ_PATH", t.path("c/waffle/admin/mailwall.usr")}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Could not open file c:\\waffle\\admin\\mailwall.usr !")) << r.out;
    // The wall deletes the files of a job it refuses, so an execute file that is still there shows
    // that the job was let through.
    EXPECT_TRUE(t.exists("c/waffle/spool/site1/0044.xqt")) << "the job passed the wall";
}

const std::vector<Unreadable>& telvarn_unreadable() {
    static const std::vector<Unreadable> all = {
        {"SiteDirectory", "c/waffle/spool/site2", "1:eacces+"},
        {"ExecuteFile", "c/waffle/spool/site1/0001.X", "1:eacces+"},
        {"ExecuteFileRead", "c/waffle/spool/site1/0002.X", "2:eio+"},
        {"DataFile", "c/waffle/spool/site1/0002.D", "1:eio+"},
        {"DataFileRead", "c/waffle/spool/site2/0004.D", "2:eio+"},
    };
    return all;
}

class TelvarnUnreadable : public testing::TestWithParam<size_t> {};

TEST_P(TelvarnUnreadable, LogsNothingWrongAndTheRerunEndsAsOneCleanRun) {
    const Unreadable& u = telvarn_unreadable()[GetParam()];
    TelvarnHost t;
    RunResult r = t.run_telvarn("", "", {{"MVK_FAULT_READ", u.fault}, {"MVK_FAULT_READ_PATH", t.path(u.at)}});
    // The exit status is not checked, as Telvarn's rerun in the hard link test ends with 1 as
    // well. The message and the kept journal have to show the failure instead.
    EXPECT_TRUE(contains(r.out, "could not be read (")) << r.out;
    EXPECT_FALSE(contains(r.out, "FERR")) << r.out;
    EXPECT_TRUE(t.exists("c/waffle/admin/telvarn.jnl")) << "the journal is kept";
    r = t.run_telvarn("");
    const auto problems = reliability::telvarn_problems(t, {}, true);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Table, TelvarnUnreadable, testing::Range<size_t>(0, telvarn_unreadable().size()),
                         [](const auto& info) { return std::string(telvarn_unreadable()[info.param].name); });

// The same with a real permission fault: the programs run as a user
// without rights on the file.  Only where the tests run as root, which can
// hand the tree to another user.
RunResult as_nobody(const std::function<RunResult()>& run) {
    RunResult out;
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return out;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fd[0]);
        int status = 1;
        // The group has to change first: once the user id is no longer root's, the process may not
        // change its group any more.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const RunResult r = run();
            // The status goes on a line of its own ahead of the output. The error stream is not
            // passed on, which is why the callers put just `out` into their messages.
            const std::string text = std::to_string(r.status) + "\n" + r.out;
            (void)!::write(pipe_fd[1], text.data(), text.size());
            status = 0;
        }
        ::_exit(status);
    }
    ::close(pipe_fd[1]);
    std::string text;
    char buf[4096];
    // The pipe is drained before waitpid: with more output than the pipe can hold, the child would
    // block in write while the parent waited for its end. The loop ends because the parent has
    // closed its own write end and the child's closes when it exits.
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the first line feed separates: "1\nab\ncd" gives status 1 and the output "ab\ncd".
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) return out;
    out.status = std::stoi(text.substr(0, nl));
    out.out = text.substr(nl + 1);
    return out;
}

// The program must be able to create, rename and delete files in the tree under its new user id.
// The root directory is handed over separately, because the iterator yields what lies below it and
// not the directory itself.
void hand_to_nobody(const HostTree& t) {
    for (const auto& e : fs::recursive_directory_iterator(t.root())) (void)!::chown(e.path().c_str(), 65534, 65534);
    (void)!::chown(t.root().c_str(), 65534, 65534);
}

TEST(MorvikUnreadableByPermission, FailsTheRunAndTheRerunEndsAsOneCleanRun) {
    // Both the chown of the tree and the change of user in the child need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    for (const char* at : {"c/waffle/admin/mailwall.usr", "c/waffle/spool/site1/0044.xqt", "c/waffle/spool/site1"}) {
        MorvikHost t;
        hand_to_nobody(t);
        fs::perms was = fs::status(t.path(at)).permissions();
        // With no mode bits set even the owner is denied, but root would pass all the same. The
        // run therefore has to go through as_nobody to meet the fault.
        fs::permissions(t.path(at), fs::perms::none);
        RunResult r = as_nobody([&] { return t.run_morvik(""); });
        EXPECT_EQ(r.status, 1) << at << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "could not be read (Permission denied)")) << at << "\n" << r.out;
        // The old mode comes back before the rerun, which must find the input readable again.
        fs::permissions(t.path(at), was);
        r = as_nobody([&] { return t.run_morvik(""); });
        EXPECT_EQ(r.status, 0) << at << "\n" << r.out;
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << at << "\n" << joined(problems);
    }
}

// ---- every read of a clean run failed once

constexpr int READ_SHARDS = 4;

// Counts the reads of one clean run, which the program writes to the file named by
// MVK_FAULT_READ_COUNT. The static keeps the number, so a test process pays for this extra run
// once, however many shards ask.
int morvik_reads() {
    static const int n = [] {
        MorvikHost t;
        t.run_morvik("", "", {{"MVK_FAULT_READ_COUNT", t.path("reads")}});
        return std::stoi(t.read("reads"));
    }();
    return n;
}

int telvarn_reads() {
    static const int n = [] {
        TelvarnHost t;
        t.run_telvarn("", "", {{"MVK_FAULT_READ_COUNT", t.path("reads")}});
        return std::stoi(t.read("reads"));
    }();
    return n;
}

// The k-th line of a run's read trace ("N OP HOSTPATH"), for the message.
std::string traced_read(const HostTree& t, int k) {
    // A run that left no trace gives an empty string; the result just serves the failure messages.
    const std::string trace = t.exists("reads") ? t.read("reads") : "";
    size_t at = 0;
    // Steps over k - 1 line feeds: for k = 3 `at` ends behind the second one, and for k = 1 it
    // stays at 0.
    for (int i = 1; i < k && at != std::string::npos; ++i) at = trace.find('\n', at) + 1;
    if (at == std::string::npos || (at == 0 && k > 1)) return "";
    // If the line has no line feed after it, the length becomes larger than what is left, and
    // substr stops at the end of the text.
    return trace.substr(at, trace.find('\n', at) - at);
}

class MorvikReadFaults : public testing::TestWithParam<int> {};

TEST_P(MorvikReadFaults, EachReadThatFailsEndsTheRunWithOneAndTheRerunEndsAsOneCleanRun) {
    const int n = morvik_reads();
    // Guards against an empty test: if the count came back as 0, the loop below would run no case
    // and the test would pass.
    ASSERT_GT(n, 20);
    // Shard p takes the reads p + 1, p + 5, p + 9 and so on, so the four shards together cover 1
    // to n with no read taken twice.
    for (int k = 1 + GetParam(); k <= n; k += READ_SHARDS) {
        // The error follows the parity of k. As the step of 4 keeps the parity, a shard stays with
        // one error: reads 1, 5, 9 fail with EACCES and reads 2, 6, 10 with EIO. There is no "+",
        // so a single read fails.
        const std::string what = std::to_string(k) + (k % 2 == 0 ? ":eio" : ":eacces");
        // A fresh host for each k keeps the effects of one fault out of the next case.
        MorvikHost t;
        const RunResult failed =
            t.run_morvik("", "", {{"MVK_FAULT_READ", what}, {"MVK_FAULT_READ_TRACE", t.path("reads")}});
        const std::string op = traced_read(t, k);
        EXPECT_EQ(failed.status, 1) << what << " " << op << "\n" << failed.out << failed.err;
        EXPECT_TRUE(contains(failed.out, "could not be read (")) << what << " " << op << "\n" << failed.out;
        const RunResult rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " " << op << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << what << " " << op << " then rerun\n" << joined(problems);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, MorvikReadFaults, testing::Range(0, READ_SHARDS));

class TelvarnReadFaults : public testing::TestWithParam<int> {};

TEST_P(TelvarnReadFaults, EachReadThatFailsIsNamedAndTheRerunEndsAsOneCleanRun) {
    const int n = telvarn_reads();
    // Stops the test from passing without a case, as in the Morvik test; the bound is lower here.
    ASSERT_GT(n, 10);
    for (int k = 1 + GetParam(); k <= n; k += READ_SHARDS) {
        const std::string what = std::to_string(k) + (k % 2 == 0 ? ":eio" : ":eacces");
        TelvarnHost t;
        const RunResult failed =
            t.run_telvarn("", "", {{"MVK_FAULT_READ", what}, {"MVK_FAULT_READ_TRACE", t.path("reads")}});
        const std::string op = traced_read(t, k);
        EXPECT_TRUE(contains(failed.out, "could not be read (")) << what << " " << op << "\n" << failed.out;
        t.run_telvarn("");
        const auto problems = reliability::telvarn_problems(t, {}, true);
        EXPECT_TRUE(problems.empty()) << what << " " << op << " then rerun\n" << joined(problems);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, TelvarnReadFaults, testing::Range(0, READ_SHARDS));

// ---- one reading for the run

// Three refused jobs in two sites; rmail.exe empties "mailwall.usr" in
// place after the first notice (an editor's save, met halfway) and writes
// it back after the second: every refused job is refused all the same.
TEST(WallFileSavedInPlace, LetsNoRefusedJobPass) {
    MailTree t;
    t.config("WALL", "");
    t.sites("site1\r\nsite2\r\n");
    t.wall("eve\r\n", "evil.org\r\n");
    t.mkdir("c/waffle/spool/site2");
    t.job("0042", xqt_of("eve", "boss@evil.org"), dat_of("eve@hub.org", "one\n"));
    t.job("0043", xqt_of("eve", "cat@evil.org"), dat_of("eve@hub.org", "two\n"));
    t.job("0044", xqt_of("eve", "dan@evil.org"), dat_of("eve@hub.org", "three\n"), "site2");
    const std::string wall = t.path("c/waffle/admin/mailwall.usr");
    // Each call of the script is a process of its own, so the count of calls is kept in a file.
    const std::string count = t.path("c/notices");
    // A refused job makes two calls, so call 2 closes the first job and call 4 the second. A wall
    // file read anew for each job would thus be empty for the second one. The shell's ">"
    // truncates the file under its own name instead of replacing it. The final exit is needed
    // because the test for 4 fails on other calls and would become the script's status.
    t.script("bin/rmail.exe", "cat > /dev/null\n"
                              "n=$(cat " + count + " 2>/dev/null || echo 0); n=$((n + 1)); echo $n > " + count + "\n"
                              "[ $n = 2 ] && : > " + wall + "\n"
                              "[ $n = 4 ] && printf 'eve\\r\\n' > " + wall + "\n"
                              "exit 0\n");
    const RunResult r = t.morvik();
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* job : {"0042", "0043"})
        EXPECT_FALSE(t.exists(std::string("c/waffle/spool/site1/") + job + ".xqt")) << job << " passed the wall";
    EXPECT_FALSE(t.exists("c/waffle/spool/site2/0044.xqt")) << "0044 passed the wall";
    // Three refused jobs with two notices each make six calls. A smaller number would mean that a
    // job passed or that a notice was lost.
    EXPECT_EQ(t.read("c/notices"), "6\n");
}

// ---- bounded memory

constexpr size_t LONG = 100u << 20, SHORT = 10;

using reliability::PEAK_MOST_KIB;
using reliability::sanitized;

// Writes `count` copies of `fill` between head and tail in blocks of 1 MiB, so the test itself
// does not hold the long line in memory. A count of 10 takes one short write, 100 MiB takes 100
// full ones, and 0 leaves just head and tail.
void write_long(const std::string& host, const std::string& head, size_t count, char fill, const std::string& tail) {
    std::ofstream out(host, std::ios::binary);
    out << head;
    const std::string block(1 << 20, fill);
    for (size_t left = count; left > 0;) {
        const size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out << tail;
}

// A user or wall file whose first line is `count` characters long.
struct LongInputTree : MailTree {
    LongInputTree(const char* which, size_t count) {
        config("EXTENDED", "");
        sites("site1\r\nsite2#site2.net\r\n");
        wall("eve\r\n", "evil.org\r\n");
        write("c/waffle/admin/users.lst", "joe\r\n");
        write("c/waffle/admin/site2.usr", "amy\r\n");
        mkdir("c/waffle/spool/site2");
        // Each job leans on another list: joe stands in users.lst, amy in site2.usr, and eve with
        // evil.org in the two wall files. Whichever file gets the long line, there is a job whose
        // outcome depends on the entries behind it.
        job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"));
        job("0043", xqt_of("eve", "boss@evil.org"), dat_of("eve@hub.org", "wall\n"));
        job("0044", xqt_of("amy", "carl@hub.org"), dat_of("amy@hub.org", "two\n"), "site2");
        const std::string at = std::string("c/waffle/admin/") + which;
        // The old content must be read first, since write_long opens the same path and truncates
        // it.
        const std::string rest = read(at);
        // The long line goes in front, so the program has to get past it to reach the real
        // entries. Its run of "x" names no user or address of these jobs, so its length should
        // make no difference to the outcome.
        write_long(path(at), "", count, 'x', "\r\n" + rest);
    }
};

class LongUserOrWallLine : public testing::TestWithParam<const char*> {};

TEST_P(LongUserOrWallLine, IsReadInBoundedMemoryAsTheReadsTakeIt) {
    // The sanitizers' build only shows the way (a copy instead of memory)
    // on a shorter line: it measures no memory and is slow on 100 MB.
    LongInputTree small(GetParam(), SHORT), big(GetParam(), sanitized() ? LONG / 16 : LONG);
    const RunResult a = small.morvik(), b = big.morvik();
    EXPECT_EQ(b.status, a.status) << b.out;
    // The small tree serves as the reference: no fixed output is written down, the two runs must
    // simply agree.
    EXPECT_EQ(b.out, a.out);
    for (const char* f : {"c/waffle/spool/site1/0042.xqt", "c/waffle/spool/site1/0042.dat",
                          "c/waffle/spool/site2/0044.xqt", "c/waffle/spool/site2/0044.dat"})
        EXPECT_EQ(big.read(f), small.read(f)) << f;
    // This is the wall's job, so it is compared by whether it is still there and not by its
    // content.
    EXPECT_EQ(big.exists("c/waffle/spool/site1/0043.xqt"), small.exists("c/waffle/spool/site1/0043.xqt"));
    if (!sanitized()) {
        EXPECT_LT(b.peak_kib, PEAK_MOST_KIB) << "short lines: " << a.peak_kib << " KiB";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LongUserOrWallLine,
                         testing::Values("users.lst", "site2.usr", "mailwall.usr", "mailwall.adr"),
                         [](const auto& info) {
                             // GoogleTest allows no dot in a test name, so "users.lst" becomes
                             // "users_lst".
                             std::string n = info.param;
                             return n.substr(0, n.find('.')) + "_" + n.substr(n.find('.') + 1);
                         });

}  // namespace
