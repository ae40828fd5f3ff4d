// Crash and disk-full harness: a complete Morvik run and a complete Telvarn
// run on small hosts, stopped at every counted write, rename and delete in
// turn (killed, or the disk full from there on), then run again without a
// fault.  Afterwards every job, article, bounce and log line must be there
// exactly once, as after one clean run, apart from kept leftovers named in
// the error log and the documented case of the one job in hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "tests/reliability/crash_hosts.h"

namespace {

using reliability::MorvikHost;
using reliability::TelvarnHost;

constexpr int MORVIK_SHARDS = 8;
constexpr int TELVARN_SHARDS = 2;

std::string joined(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += "  - " + p + "\n";
    return out;
}

// Reports how many fault points a shard tried, and at how many of them
// the documented case (a step of the job in hand done again) could arise,
// in the test's properties and on the screen.
void report(const char* program, const std::string& mode, int shard, int tried, int total, int in_hand) {
    testing::Test::RecordProperty("fault_points_tried", tried);
    testing::Test::RecordProperty("fault_points_total", total);
    testing::Test::RecordProperty("fault_points_with_a_step_in_hand", in_hand);
    std::printf("[ reliability ] %s %s shard %d: %d of %d fault points tried, %d with a step in hand\n", program,
                mode.c_str(), shard, tried, total, in_hand);
}

TEST(CrashHarness, CleanRunsDoEverything) {
    const int morvik = reliability::morvik_operations(), telvarn = reliability::telvarn_operations();
    std::printf("[ reliability ] counted operations: morvik %d, telvarn %d\n", morvik, telvarn);
    RecordProperty("morvik_operations", morvik);
    RecordProperty("telvarn_operations", telvarn);
    EXPECT_GT(morvik, 50);
    EXPECT_GT(telvarn, 10);

    MorvikHost m;
    auto r = m.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(m.read("c/waffle/morvik/counter"), "45\r\n");
    EXPECT_FALSE(m.exists("c/waffle/spool/site1/0044.xqt")) << "refused by the wall";
    EXPECT_NE(m.read("c/waffle/spool/site1/0042.xqt").find("bob@sub.hub.org"), std::string::npos);
    EXPECT_NE(m.read("c/waffle/spool/site2/0045.dat").find("From: amy@site2.net"), std::string::npos);
    const std::string sent = m.read("c/sent.log");
    EXPECT_NE(sent.find("From: joe@sub.hub.org"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Path: s2news!y"), std::string::npos) << sent;
    EXPECT_NE(sent.find("body-2"), std::string::npos) << sent;
    EXPECT_NE(m.read("c/calls.log").find("[wallalias]"), std::string::npos);
    EXPECT_NE(m.read("c/waffle/admin/mailadm").find("Total:   U: <joe> , Sum: <"), std::string::npos);
    EXPECT_TRUE(reliability::morvik_problems(m, {}).empty()) << joined(reliability::morvik_problems(m, {}));

    TelvarnHost t;
    EXPECT_EQ(t.run_telvarn("").status, 1);
    EXPECT_NE(t.read("c/waffle/admin/mailcnt").find("Total:   To: bob, Sum: "), std::string::npos);
    EXPECT_TRUE(reliability::telvarn_problems(t, {}).empty());
}

class MorvikFaults : public testing::TestWithParam<std::tuple<std::string, int>> {};

// "kill" and "full" as the fault seam has them; "smallgroups": killed, with
// groups of rewrites of at most SMALL_GROUP files (a job's two files stay
// in one group) flushed with one flush of their file system, so that the
// kills also fall between two groups, before and after a group's flush,
// among the renames and before the directory's flush.
constexpr int SMALL_GROUP = 3;

TEST_P(MorvikFaults, EveryJobArticleAndRecordOnceAfterTheRerun) {
    const auto& [param_mode, shard] = GetParam();
    const int group_files = param_mode == "smallgroups" ? SMALL_GROUP : 0;
    const std::string mode = group_files > 0 ? "kill" : param_mode;
    const int n = reliability::morvik_operations(group_files);
    int tried = 0, with_step_in_hand = 0;
    for (int k = 1 + shard; k <= n; k += MORVIK_SHARDS) {
        const std::string what = std::to_string(k) + ":" + mode;
        MorvikHost t;
        t.group_files = group_files;
        const auto faulted = t.run_morvik(what);
        if (mode == "kill") {
            EXPECT_EQ(faulted.status, 137) << what << ": not killed\n" << faulted.err;
        } else {
            const auto report = reliability::full_disk_report_problems(faulted, true);
            EXPECT_TRUE(report.empty()) << what << "\n" << joined(report);
        }
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        with_step_in_hand += !in_hand.empty();
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand, mode == "full");
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.err << ")\n" << joined(problems);
        // The journal names whose work file a work file is: after a kill
        // the rerun finishes or undoes that rewrite, whichever site of the
        // shared batch directory it meets first, and keeps nothing.
        if (mode == "kill") {
            const auto kept = reliability::kept_leftovers(t);
            EXPECT_TRUE(kept.empty()) << what << " then rerun: kept " << kept.front();
        }
        ++tried;
    }
    report("morvik", param_mode, shard, tried, n, with_step_in_hand);
}

INSTANTIATE_TEST_SUITE_P(Shards, MorvikFaults,
                         testing::Combine(testing::Values("kill", "full", "smallgroups"),
                                          testing::Range(0, MORVIK_SHARDS)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

class TelvarnFaults : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(TelvarnFaults, EveryMailLineOnceAfterTheRerun) {
    const auto& [mode, shard] = GetParam();
    const int n = reliability::telvarn_operations();
    int tried = 0, with_step_in_hand = 0;
    for (int k = 1 + shard; k <= n; k += TELVARN_SHARDS) {
        const std::string what = std::to_string(k) + ":" + mode;
        TelvarnHost t;
        const auto faulted = t.run_telvarn(what);
        if (mode == "kill") {
            EXPECT_EQ(faulted.status, 137) << what << ": not killed\n" << faulted.err;
        } else {
            // Telvarn's normal end is status 1 already: the message counts.
            const auto report = reliability::full_disk_report_problems(faulted, false);
            EXPECT_TRUE(report.empty()) << what << "\n" << joined(report);
        }
        const auto in_hand = reliability::telvarn_jobs_in_hand(t);
        with_step_in_hand += !in_hand.empty();
        // A run that met no full disk before its end is complete: another
        // run would count the mail still in the spool once more, as every
        // run of Telvarn does.
        const bool complete = mode == "full" && faulted.err.find("fault seam: no room") == std::string::npos;
        if (!complete) {
            const auto rerun = t.run_telvarn("");
            EXPECT_EQ(rerun.status, 1) << what << " then rerun\n" << rerun.out << rerun.err;
        }
        const auto problems = reliability::telvarn_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.err << ")\n" << joined(problems);
        if (mode == "kill") {
            const auto kept = reliability::kept_leftovers(t);
            EXPECT_TRUE(kept.empty()) << what << " then rerun: kept " << kept.front();
        }
        ++tried;
    }
    report("telvarn", mode, shard, tried, n, with_step_in_hand);
}

INSTANTIATE_TEST_SUITE_P(Shards, TelvarnFaults,
                         testing::Combine(testing::Values("kill", "full"), testing::Range(0, TELVARN_SHARDS)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace

// ---- Refused writes.  A drive that is full or read-only, a directory or
// a file that refuses writes (no permission, immutable), from a point of
// the run on; then a rerun without the fault.  The faulted run names the
// file and the cause and ends with status 1; after the rerun the host is
// as after one clean run: nothing skipped, nothing done twice.

namespace {

using reliability::TracedOp;

struct Refusal {
    const char* name;
    const char* mode;   // seam mode
    const char* path;   // below the tree: only operations here are refused
    const char* cause;  // the system's text
};

const char* const NO_ROOM = "No space left on device";
const char* const READ_ONLY = "Read-only file system";
const char* const DENIED = "Permission denied";
const char* const NOT_PERMITTED = "Operation not permitted";

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Up to `most` fault points spread over the operations on `path` (or
// below it) in a clean run.
std::vector<int> points_on(const std::vector<TracedOp>& ops, const std::string& path, size_t most) {
    std::vector<int> on;
    for (const auto& op : ops)
        if (op.host == path || op.host.compare(0, path.size() + 1, path + "/") == 0) on.push_back(op.n);
    if (on.size() <= most) return on;
    std::vector<int> spread;
    for (size_t i = 0; i < most; ++i) spread.push_back(on[i * (on.size() - 1) / (most - 1)]);
    return spread;
}

class MorvikRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(MorvikRefusals, RunFailsAndTheRerunFinishesExactlyItsWork) {
    const Refusal& c = GetParam();
    static const std::vector<TracedOp> ops = reliability::morvik_trace();
    const std::vector<int> points = points_on(ops, c.path, 6);
    ASSERT_FALSE(points.empty()) << c.name << ": no operation on " << c.path;
    for (int k : points) {
        const std::string what = std::string(c.name) + " from " + std::to_string(k);
        MorvikHost t;
        const auto faulted = t.run_morvik(std::to_string(k) + ":" + c.mode, "", {{"MVK_FAULT_PATH", t.path(c.path)}});
        const auto report = reliability::full_disk_report_problems(faulted, true, c.cause);
        EXPECT_TRUE(report.empty()) << what << "\n" << joined(report);
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand, true);
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.err << ")\n"
                                      << faulted.out << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl")) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MorvikRefusals,
    testing::Values(Refusal{"SpoolDriveFull", "full", "c/waffle/spool", NO_ROOM},
                    Refusal{"SpoolReadOnly", "erofs", "c/waffle/spool", READ_ONLY},
                    Refusal{"SiteDirectoryDenied", "eacces", "c/waffle/spool/site1", DENIED},
                    Refusal{"JobFileDenied", "eacces", "c/waffle/spool/site1/0042.xqt", DENIED},
                    Refusal{"JobFileImmutable", "eperm", "c/waffle/spool/site2/0045.dat", NOT_PERMITTED},
                    Refusal{"AccountingLogImmutable", "eperm", "c/waffle/admin/mailadm", NOT_PERMITTED},
                    Refusal{"AccountingLogFull", "full", "c/waffle/admin/mailadm", NO_ROOM},
                    Refusal{"AdminDriveReadOnly", "erofs", "c/waffle/admin", READ_ONLY},
                    Refusal{"JournalFull", "full", "c/waffle/admin/morvik.jnl", NO_ROOM},
                    Refusal{"CounterDirectoryReadOnly", "erofs", "c/waffle/morvik", READ_ONLY}),
    [](const auto& info) { return std::string(info.param.name); });

class TelvarnRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(TelvarnRefusals, RunFailsAndTheRerunLogsEveryMailOnce) {
    const Refusal& c = GetParam();
    static const std::vector<TracedOp> ops = reliability::telvarn_trace();
    const std::vector<int> points = points_on(ops, c.path, 8);
    ASSERT_FALSE(points.empty()) << c.name << ": no operation on " << c.path;
    for (int k : points) {
        const std::string what = std::string(c.name) + " from " + std::to_string(k);
        TelvarnHost t;
        const auto faulted =
            t.run_telvarn(std::to_string(k) + ":" + c.mode, "", {{"MVK_FAULT_PATH", t.path(c.path)}});
        const auto report = reliability::full_disk_report_problems(faulted, false, c.cause);
        EXPECT_TRUE(report.empty()) << what << "\n" << joined(report);
        // A run that met no refusal is complete (another run would count
        // the mail still in the spool once more, as every run does).
        if (faulted.err.find("fault seam: ") != std::string::npos) {
            const auto rerun = t.run_telvarn("");
            EXPECT_EQ(rerun.status, 1) << what << " then rerun\n" << rerun.out << rerun.err;
        }
        const auto problems = reliability::telvarn_problems(t, {}, true);
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.err << ")\n"
                                      << faulted.out << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl")) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelvarnRefusals,
    testing::Values(Refusal{"AdminDriveFull", "full", "c/waffle/admin", NO_ROOM},
                    Refusal{"SiteDirectoryDenied", "eacces", "c/waffle/spool/site1", DENIED},
                    Refusal{"JournalFull", "full", "c/waffle/admin/telvarn.jnl", NO_ROOM},
                    Refusal{"JournalDenied", "eacces", "c/waffle/admin/telvarn.jnl", DENIED},
                    Refusal{"MailLogReadOnly", "erofs", "c/waffle/admin/mailcnt", READ_ONLY},
                    Refusal{"MailLogImmutable", "eperm", "c/waffle/admin/mailcnt", NOT_PERMITTED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- The mail notice that rmail.exe did not take.  The refused job is
// deleted all the same (it must not go out) and its notice kept as
// "swtmp.001" in the site's spool; the run ends with status 1.  The next
// run, with rmail.exe working again, hands the kept notice over and removes
// it: the host is then as after one clean run.

namespace {

namespace fs = std::filesystem;

TEST(MorvikNotices, KeptNoticeIsHandedOverByTheNextRun) {
    for (const std::string how : {"failing", "missing"}) {
        MorvikHost t;
        const std::string rmail = t.read("bin/rmail.exe");
        if (how == "failing")
            t.script("bin/rmail.exe", "cat > /dev/null\nexit 75\n");
        else
            fs::remove(t.path("bin/rmail.exe"));
        auto r = t.run_morvik("");
        EXPECT_EQ(r.status, 1) << how << "\n" << r.out;
        EXPECT_FALSE(t.exists("c/waffle/spool/site1/0044.xqt")) << how << ": the refused job goes all the same";
        EXPECT_TRUE(t.exists("c/waffle/spool/site1/swtmp.001")) << how;
        EXPECT_EQ(t.read("c/waffle/morvik/counter"), "45\r\n") << how << ": every job itself is done";

        t.script("bin/rmail.exe", rmail.substr(rmail.find('\n') + 1));
        r = t.run_morvik("");
        EXPECT_EQ(r.status, 0) << how << "\n" << r.out;
        EXPECT_FALSE(t.exists("c/waffle/spool/site1/swtmp.001")) << how;
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << how << "\n" << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl")) << how;
    }
}

// ---- Configuration faults found late.  A MAILAMOUNT that the accounting
// phase could not use ends the run at the entry with nothing written; a
// site user file or wall file path that cannot be formed ends it in the
// walk, before the counter.  After the mending, the next run does all
// that the failed one did not: the host is as after one clean run.
struct LateFault {
    const char* name;
    std::map<std::string, std::string> env;
    const char* config;  // the configuration file of the failed run ("": as it is)
    const char* screen;  // what the failed run shows
    bool nothing_written;
};

void PrintTo(const LateFault& f, std::ostream* os) { *os << f.name; }

class MorvikLateFaults : public testing::TestWithParam<LateFault> {};

TEST_P(MorvikLateFaults, MendedRerunDoesWhatTheFailedRunDidNot) {
    const LateFault& c = GetParam();
    MorvikHost t;
    const std::string config = t.read("c/waffle/morvik/morvik.cfg");
    if (*c.config) t.write("c/waffle/morvik/morvik.cfg", c.config);
    const auto before = t.snapshot();
    auto r = t.run_morvik("", "", c.env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.screen), std::string::npos) << r.out;
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "41\r\n");
    if (c.nothing_written) {
        EXPECT_EQ(t.snapshot(), before) << "nothing written";
    }
    t.write("c/waffle/morvik/morvik.cfg", config);
    r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto problems = reliability::morvik_problems(t, {});
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

const char* const USERS_WITHOUT_DIRECTORY_MAIL =
    "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\nc:\\waffle\\morvik\\counter\r\nMAIL\r\n\r\n";
const char* const USERS_WITHOUT_DIRECTORY_EXTENDED =
    "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\nc:\\waffle\\morvik\\counter\r\nEXTENDED\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MorvikLateFaults,
    testing::Values(
        LateFault{"MailamountWithoutDrive", {{"MAILAMOUNT", "mailadm"}}, "",
                  "Old Newspath from STATIC   : >hub<\nYou did not specify the drive in the environment variable "
                  "MAILAMOUNT !\n",
                  true},
        LateFault{"MailamountDirectoryMissing", {{"MAILAMOUNT", "c:\\nodir\\mailadm"}}, "",
                  "Old Newspath from STATIC   : >hub<\nAdmin directory does not seem to exist !\n\n", true},
        LateFault{"SiteUserFileUnformable", {}, USERS_WITHOUT_DIRECTORY_MAIL, "\nSpecific userfile - ERROR !\n\n",
                  false},
        LateFault{"WallFileUnformable", {}, USERS_WITHOUT_DIRECTORY_EXTENDED, "\nWALLFILE - STRING-ERROR !\n\n",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

std::string base_of(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }

// ---- After a kill: a work file whose rewrite the journal proves finished
// (killed when the new content was in place and the work name was to go:
// "morvik.dat" of a job file, "morvik.tmp" of a batch file, "tmpmadm.mvk"
// of a log) is removed by the rerun with one error-log line; no numbered
// leftover is left for the administrator.

// Numbered names of `stem` ("morvik.001") in a directory of the tree.
std::vector<std::string> numbered_in(const reliability::MorvikHost& t, const std::string& dir, const std::string& stem) {
    std::vector<std::string> out;
    for (const auto& name : t.list(dir))
        if (name.size() == stem.size() + 4 && name.compare(0, stem.size() + 1, stem + ".") == 0 && name != stem + ".dat" &&
            name != stem + ".tmp" && name != stem + ".mvk")
            out.push_back(name);
    return out;
}

TEST(MorvikLeftovers, WorkFileOfAFinishedRewriteIsRemovedByTheRerun) {
    int tried = 0;
    for (const auto& op : reliability::morvik_trace()) {
        const std::string name = base_of(op.host);
        // The temporary news spool holds copies only: not looked at.
        if (op.op != "remove" || op.host.find("/mvkspool/") != std::string::npos ||
            (name != "morvik.dat" && name != "morvik.tmp" && name != "tmpmadm.mvk"))
            continue;
        const std::string dir = op.host.substr(0, op.host.rfind('/'));
        MorvikHost t;
        const auto killed = t.run_morvik(std::to_string(op.n) + ":kill");
        ASSERT_EQ(killed.status, 137) << op.n;
        ASSERT_TRUE(t.exists(op.host)) << op.n;
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << op.n << rerun.out;
        EXPECT_FALSE(t.exists(op.host)) << op.n;
        const auto kept = numbered_in(t, dir, name.substr(0, name.find('.')));
        EXPECT_TRUE(kept.empty()) << op.n << ": left in " << dir << ": " << kept.front();
        const std::string errlog = t.read("c/waffle/admin/morvik.log");
        EXPECT_NE(errlog.find("Leftover work file >" + name + "< of the finished rewrite of >"), std::string::npos)
            << op.n << "\n" << errlog;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << op.n << "\n" << joined(problems);
        ++tried;
    }
    // Job files have no work file: their new contents are swapped in by
    // groups (the kills among a group's steps are the "smallgroups" runs).
    EXPECT_GE(tried, 3) << "two batch files, the accounting log";
}

TEST(TelvarnLeftovers, WorkFileOfAFinishedSummaryIsRemovedByTheRerun) {
    int tried = 0;
    for (const auto& op : reliability::telvarn_trace()) {
        if (op.op != "remove" || base_of(op.host) != "tmpmadm.mvk") continue;
        TelvarnHost t;
        const auto killed = t.run_telvarn(std::to_string(op.n) + ":kill");
        ASSERT_EQ(killed.status, 137) << op.n;
        const auto rerun = t.run_telvarn("");
        EXPECT_FALSE(t.exists(op.host)) << op.n;
        EXPECT_FALSE(t.exists("c/waffle/admin/tmpmadm.001")) << op.n;
        EXPECT_NE(t.read("c/waffle/admin/telvarn").find("Leftover work file >tmpmadm.mvk< of the finished rewrite of >"),
                  std::string::npos);
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << op.n << "\n" << joined(problems);
        ++tried;
    }
    EXPECT_EQ(tried, 1);
}

// ---- Power failure.  Before the counter file is replaced, the accounting
// log and the journal it covers are flushed to disk after their last
// write, and every rewritten file before it is put in place; Telvarn's mail
// log is flushed before its journal goes.

// The number of the last operation `op` on `host` before operation `before`
// (0 when there is none).
int last_before(const std::vector<TracedOp>& ops, const std::string& op, const std::string& host, int before) {
    int at = 0;
    for (const auto& o : ops)
        if (o.n < before && o.op == op && o.host == host) at = o.n;
    return at;
}

TEST(PowerFailure, WhatTheCounterCoversIsOnDiskBeforeIt) {
    const auto ops = reliability::morvik_trace();
    int counter = 0;
    for (const auto& o : ops)
        if (o.op == "rename" && o.host == "c/waffle/morvik/mvknew.$$$") counter = o.n;
    ASSERT_GT(counter, 0) << "the counter is put in place by a rename";
    for (const char* file : {"c/waffle/admin/mailadm", "c/waffle/admin/morvik.jnl"}) {
        const int written = last_before(ops, "write", file, counter);
        ASSERT_GT(written, 0) << file;
        EXPECT_GT(last_before(ops, "sync", file, counter), written) << file << " not flushed before the counter";
    }
    for (const auto& o : ops) {
        if (o.op != "rename" || base_of(o.host) != "mvknew.$$$" || o.n > counter) continue;
        EXPECT_GT(last_before(ops, "sync", o.host, o.n), last_before(ops, "write", o.host, o.n)) << o.host;
    }

    const auto tops = reliability::telvarn_trace();
    int gone = 0;
    for (const auto& o : tops)
        if (o.op == "remove" && o.host == "c/waffle/admin/telvarn.jnl") gone = o.n;
    ASSERT_GT(gone, 0) << "the journal goes at the end";
    const std::string log = "c/waffle/admin/mailcnt";
    const int appended = last_before(tops, "write", log, gone);
    ASSERT_GT(appended, 0);
    EXPECT_GT(last_before(tops, "sync", log, gone), appended) << "mail log not flushed before the journal goes";
}

// ---- A line cut off in the middle (the room ran out within it): the
// journal names where the append began, so the rerun cuts the fragment off
// and writes the line whole, once.  Killed just after each append to the
// log, the log is cut back into the middle of what was appended.

// The append noted last in a journal: true with `at` and `len` when its
// note ("AT LEN" as step `step`) is the journal's last note.
bool last_append(const std::string& journal, const std::string& step, long long& at, long long& len) {
    const auto notes = testing_support::journal_notes(journal);
    if (notes.empty() || notes.back().step != step) return false;
    return std::sscanf(notes.back().value.c_str(), "%lld %lld", &at, &len) == 2;
}

template <typename Host, typename Run, typename Check>
int cut_each_append(const std::vector<TracedOp>& ops, const std::string& log, const std::string& journal,
                    const std::string& step, Run run, Check check) {
    int tried = 0;
    for (const auto& op : ops) {
        if (op.op != "write" || op.host != log) continue;
        Host t;
        const auto killed = run(t, std::to_string(op.n + 1) + ":kill");
        EXPECT_EQ(killed.status, 137) << op.n;
        long long at = 0, len = 0;
        if (!last_append(t.read(journal), step, at, len)) continue;  // a write of the summary
        fs::resize_file(t.path(log), static_cast<uintmax_t>(at + len / 2));
        const auto rerun = run(t, "");
        EXPECT_NE(t.read(journal.substr(0, journal.rfind('/')) + "/" + check.errlog).find("cut off"),
                  std::string::npos)
            << op.n;
        const auto problems = check(t);
        EXPECT_TRUE(problems.empty()) << op.n << " cut at " << at + len / 2 << "\n" << joined(problems);
        ++tried;
    }
    return tried;
}

TEST(CutLines, AMailLineOrChargeCutOffIsWrittenAgainWhole) {
    struct TelvarnCheck {
        std::string errlog = "telvarn";
        std::vector<std::string> operator()(const TelvarnHost& t) const { return reliability::telvarn_problems(t, {}); }
    };
    const int mail_lines = cut_each_append<TelvarnHost>(
        reliability::telvarn_trace(), "c/waffle/admin/mailcnt", "c/waffle/admin/telvarn.jnl", "logging",
        [](const TelvarnHost& t, const std::string& fault) { return t.run_telvarn(fault); }, TelvarnCheck{});
    EXPECT_EQ(mail_lines, 2);  // one append per site: its mail lines together

    struct MorvikCheck {
        std::string errlog = "morvik.log";
        std::vector<std::string> operator()(const MorvikHost& t) const { return reliability::morvik_problems(t, {}); }
    };
    const int charges = cut_each_append<MorvikHost>(
        reliability::morvik_trace(), "c/waffle/admin/mailadm", "c/waffle/admin/morvik.jnl", "charging",
        [](const MorvikHost& t, const std::string& fault) { return t.run_morvik(fault); }, MorvikCheck{});
    EXPECT_EQ(charges, 4);
}

// The appends noted last that the journal does not name as done yet: the
// lines of the last append to the log, each "AT LEN", in the order noted.
std::vector<std::pair<long long, long long>> open_appends(const std::string& journal, const std::string& step) {
    std::vector<std::pair<long long, long long>> out;
    for (const auto& note : testing_support::journal_notes(journal)) {
        if (note.step != step) {
            out.clear();
            continue;
        }
        long long at = 0, len = 0;
        if (std::sscanf(note.value.c_str(), "%lld %lld", &at, &len) == 2) out.emplace_back(at, len);
    }
    return out;
}

// Several mail lines go into the log with one write.  Killed just after it,
// the log cut back into the middle of the first of them: the rerun cuts the
// piece off, finds the lines behind it not written (no other text), and
// writes each once.
TEST(CutLines, ACutInTheFirstOfSeveralLinesWrittenTogetherTakesThemAllAgain) {
    const std::string log = "c/waffle/admin/mailcnt", journal = "c/waffle/admin/telvarn.jnl";
    int tried = 0;
    for (const auto& op : reliability::telvarn_trace()) {
        if (op.op != "write" || op.host != log) continue;
        TelvarnHost t;
        ASSERT_EQ(t.run_telvarn(std::to_string(op.n + 1) + ":kill").status, 137) << op.n;
        const auto lines = open_appends(t.read(journal), "logging");
        if (lines.size() < 2) continue;  // one line alone, or a write of the summary
        fs::resize_file(t.path(log), static_cast<uintmax_t>(lines[0].first + lines[0].second / 2));
        EXPECT_EQ(t.run_telvarn("").status, 1) << op.n;
        const std::string errlog = t.read("c/waffle/admin/telvarn");
        EXPECT_NE(errlog.find("cut off"), std::string::npos) << op.n;
        EXPECT_EQ(errlog.find("Other text found"), std::string::npos) << op.n << "\n" << errlog;
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << op.n << "\n" << joined(problems);
        ++tried;
    }
    EXPECT_EQ(tried, 1);
}

}  // namespace

// ---- Failed flushes.  Each flush of a directory after a rename (the
// group of rewritten jobs, a batch file, a log's summary, the counter) and
// each flush of an article copy, failed once with EIO: the rename or the
// copy is not known to be on disk, so the run names what could not be
// written and ends with status 1, its journal kept; a batch file whose
// copies failed keeps its old lines and the batcher is not started, so
// that nothing goes out unrewritten.  The rerun then finishes the work:
// the host is as after one clean run (no article sent as it was).

namespace {

const char* const IO_ERROR = "Input/output error";

struct FlushFault {
    const char* name;
    const char* op;              // as the seam traces it
    const char* under;           // below the tree: only operations on paths here
    const char* syncfs = "";     // MVK_FAULT_SYNCFS of the runs ("": as the file system allows)
};

std::map<std::string, std::string> syncfs_env(const char* syncfs) {
    if (*syncfs == 0) return {};
    return {{"MVK_FAULT_SYNCFS", syncfs}};
}

void PrintTo(const FlushFault& f, std::ostream* os) { *os << f.name; }

// The refused-write line naming the cause, as the end of the run gives it.
bool names_the_failure(const std::string& screen) {
    return screen.find(std::string("< could not be written (") + IO_ERROR + "), the run is not complete !") !=
           std::string::npos;
}

std::vector<int> flushes_of(const std::vector<TracedOp>& ops, const FlushFault& f) {
    std::vector<int> at;
    for (const auto& op : ops)
        if (op.op == f.op && op.host.compare(0, std::strlen(f.under), f.under) == 0) at.push_back(op.n);
    return at;
}

class MorvikFlushFaults : public testing::TestWithParam<FlushFault> {};

TEST_P(MorvikFlushFaults, FailedFlushEndsWithOneAndTheRerunFinishes) {
    const FlushFault& c = GetParam();
    const auto env = syncfs_env(c.syncfs);
    const std::vector<int> points = flushes_of(reliability::morvik_trace(env), c);
    ASSERT_FALSE(points.empty()) << c.name;
    for (int k : points) {
        const std::string what = std::string(c.name) + " at " + std::to_string(k);
        MorvikHost t;
        const auto faulted = t.run_morvik(std::to_string(k) + ":fail", "", env);
        EXPECT_EQ(faulted.status, 1) << what << "\n" << faulted.out << faulted.err;
        EXPECT_TRUE(names_the_failure(faulted.out)) << what << "\n" << faulted.out;
        EXPECT_TRUE(t.exists("c/waffle/admin/morvik.jnl")) << what << ": the journal went";
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("", "", env);
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << what << " then rerun\n" << faulted.out << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl")) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MorvikFlushFaults,
                         testing::Values(FlushFault{"DirectoryFlush", "dirsync", "c/"},
                                         FlushFault{"ArticleCopyFlush", "sync", "c/waffle/spool/mvkspool/", "each"},
                                         FlushFault{"ArticleCopiesDirectoryFlush", "dirsync",
                                                    "c/waffle/spool/mvkspool/", "each"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Article copies.  The copies of a batch file are flushed to disk
// together once the last of them is written, before the new batch file
// that names them is flushed and put in place: with one flush of their file
// system, or with a flush of each copy and then of their directory.  Power
// lost after the rename finds every copy that the batch file names on disk;
// killed in between, the old batch file names none of them, and the rerun
// makes them again.

const char* const COPIES = "c/waffle/spool/mvkspool/";
const char* const NEW_BATCH = "c/waffle/spool/batch/mvknew.$$$";

bool is_copy(const TracedOp& o) { return o.host.compare(0, std::strlen(COPIES), COPIES) == 0; }
std::string dir_of(const std::string& rel) { return rel.substr(0, rel.rfind('/')); }

// What of the copies made after operation `from` is not on disk by the
// rename `at` of the batch file that names them; `copies` receives their
// number.
std::vector<std::string> copies_not_flushed(const std::vector<TracedOp>& ops, int from, int at, size_t& copies) {
    std::map<std::string, int> written, named;  // last change of a copy's content, of a directory's names
    std::map<std::string, int> synced, dir_synced;
    int file_system = 0;
    for (const auto& o : ops) {
        if (o.n <= from || o.n >= at || !is_copy(o)) continue;
        if (o.op == "syncfs") {
            file_system = o.n;
        } else if (o.op == "sync") {
            synced[o.host] = o.n;
        } else if (o.op == "dirsync") {
            dir_synced[o.host] = o.n;
        } else {
            if (o.op == "create" || o.op == "write") written[o.host] = o.n;
            if (o.op == "create" || o.op == "rename" || o.op == "remove") named[dir_of(o.host)] = o.n;
        }
    }
    std::vector<std::string> problems;
    for (const auto& [copy, n] : written)
        if (file_system < n && synced[copy] < n)
            problems.push_back("copy " + copy + " written at " + std::to_string(n));
    for (const auto& [dir, n] : named)
        if (file_system < n && dir_synced[dir] < n)
            problems.push_back("names in " + dir + " changed at " + std::to_string(n));
    copies = written.size();
    return problems;
}

TEST(PowerFailure, ArticleCopiesAreOnDiskBeforeTheBatchFileNamesThem) {
    for (const char* syncfs : {"together", "each"}) {
        const auto ops = reliability::morvik_trace(syncfs_env(syncfs));
        int from = 0;
        std::vector<size_t> per_batch;
        for (const auto& o : ops) {
            if (o.op != "rename" || o.host != NEW_BATCH) continue;
            size_t copies = 0;
            for (const auto& p : copies_not_flushed(ops, from, o.n, copies))
                ADD_FAILURE() << syncfs << ": batch file put in place at " << o.n << ", " << p;
            per_batch.push_back(copies);
            from = o.n;
        }
        EXPECT_EQ(per_batch, (std::vector<size_t>{1, 2})) << syncfs << ": the copies of each batch file";
    }
}

// A failed flush of the file system (some write on it failed): each copy is
// then flushed on its own, and the run ends as a clean one.
TEST(ArticleCopyFlush, AFailedFlushOfTheFileSystemFallsBackToEachCopy) {
    const auto env = syncfs_env("together");
    const std::vector<int> points = flushes_of(reliability::morvik_trace(env), FlushFault{"", "syncfs", COPIES});
    ASSERT_EQ(points.size(), 2u) << "one flush for each batch file's copies";
    for (int k : points) {
        auto faulted = env;
        faulted["MVK_FAULT"] = std::to_string(k) + ":fail";
        const auto ops = reliability::morvik_trace(faulted);
        int batch = 0;
        size_t each = 0;
        for (const auto& o : ops) {
            if (o.n > k && batch == 0 && o.op == "rename" && o.host == NEW_BATCH) batch = o.n;
            if (o.n > k && batch == 0 && o.op == "sync" && is_copy(o)) ++each;
        }
        EXPECT_GT(batch, 0) << k << ": the batch file is put in place";
        EXPECT_EQ(each, k == points.front() ? 1u : 2u) << k << ": each copy flushed before it";

        MorvikHost t;
        const auto r = t.run_morvik(faulted["MVK_FAULT"], "", env);
        EXPECT_EQ(r.status, 0) << k << "\n" << r.out << r.err;
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << k << "\n" << joined(problems);
    }
}

// Killed at each step from the first flush of a copy (each on its own) up
// to the rename of the batch file: the rerun ends as one clean run.  (The
// sweeps above kill around the one flush of the file system.)
TEST(ArticleCopyFlush, KilledBetweenTheCopiesFlushAndTheBatchFileTheRerunFinishes) {
    const auto env = syncfs_env("each");
    std::vector<int> points;
    int first = 0;
    for (const auto& o : reliability::morvik_trace(env)) {
        if (first == 0 && o.op == "sync" && is_copy(o)) first = o.n;
        if (first == 0 || o.op != "rename" || o.host != NEW_BATCH) continue;
        for (int k = first; k <= o.n; ++k) points.push_back(k);
        first = 0;
    }
    ASSERT_GE(points.size(), 8u);
    for (int k : points) {
        const std::string what = std::to_string(k) + ":kill";
        MorvikHost t;
        const auto killed = t.run_morvik(what, "", env);
        EXPECT_EQ(killed.status, 137) << what << "\n" << killed.err;
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("", "", env);
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << what << " then rerun\n" << joined(problems);
        EXPECT_TRUE(reliability::kept_leftovers(t).empty()) << what;
    }
}

TEST(TelvarnFlushFaults, FailedDirectoryFlushIsNamedAndTheRerunFinishes) {
    static const std::vector<TracedOp> ops = reliability::telvarn_trace();
    const std::vector<int> points = flushes_of(ops, FlushFault{"DirectoryFlush", "dirsync", "c/"});
    ASSERT_FALSE(points.empty());
    for (int k : points) {
        const std::string what = "dirsync at " + std::to_string(k);
        TelvarnHost t;
        const auto faulted = t.run_telvarn(std::to_string(k) + ":fail");
        EXPECT_TRUE(names_the_failure(faulted.out)) << what << "\n" << faulted.out;
        EXPECT_TRUE(t.exists("c/waffle/admin/telvarn.jnl")) << what << ": the journal went";
        const auto rerun = t.run_telvarn("");
        EXPECT_EQ(rerun.status, 1) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << what << " then rerun\n" << faulted.out << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl")) << what;
    }
}

}  // namespace

// ---- The run journal's own operations, each failed once (an I/O error):
// the journal tries a failed note once more; whatever it could not note
// counts as not done.  The rerun finishes exactly what the run did not.

namespace {

std::vector<int> operations_on(const std::vector<TracedOp>& ops, const std::string& path) {
    std::vector<int> on;
    for (const auto& op : ops)
        if (op.host == path) on.push_back(op.n);
    return on;
}

TEST(JournalFaults, EachFailedJournalOperationIsFinishedByTheRerun) {
    const auto points = operations_on(reliability::morvik_trace(), "c/waffle/admin/morvik.jnl");
    ASSERT_GT(points.size(), 10u);
    for (int k : points) {
        const std::string what = std::to_string(k) + ":fail";
        MorvikHost t;
        t.run_morvik(what);
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << what << " then rerun\n" << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl")) << what;
    }
    const auto tpoints = operations_on(reliability::telvarn_trace(), "c/waffle/admin/telvarn.jnl");
    ASSERT_GT(tpoints.size(), 3u);
    for (int k : tpoints) {
        const std::string what = std::to_string(k) + ":fail";
        TelvarnHost t;
        const auto faulted = t.run_telvarn(what);
        // A run that says it is not complete is run again (a complete one
        // would count the mail still in the spool once more).
        if (faulted.out.find("the run is not complete") != std::string::npos) t.run_telvarn("");
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.out << ")\n" << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl")) << what;
    }
}

// ---- A refused job whose files could not all be removed: the execute file
// goes last and the job is noted "bounced" only when all are gone, so the
// rerun meets it, sends no second notice and removes what is left.
TEST(RefusedJobRemovals, AFailedRemovalIsFinishedByTheRerunWithoutASecondNotice) {
    int tried = 0;
    for (const auto& op : reliability::morvik_trace()) {
        static const std::set<std::string> refused = {
            "c/waffle/spool/site1/0044.cmd", "c/waffle/spool/site1/0044.dat", "c/waffle/spool/site1/0044.xqt",
            "c/waffle/spool/site1/swtmp.xxx"};
        if (op.op != "remove" || refused.count(op.host) == 0) continue;
        const std::string what = std::to_string(op.n) + ":fail (" + op.host + ")";
        MorvikHost t;
        const auto faulted = t.run_morvik(std::to_string(op.n) + ":fail");
        EXPECT_EQ(faulted.status, 1) << what;
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << rerun.out;
        for (const auto& file : refused) EXPECT_FALSE(t.exists(file)) << what << ": " << file << " left";
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << what << "\n" << joined(problems);
        ++tried;
    }
    EXPECT_EQ(tried, 4) << "the bounce and the job's three files";
}

// ---- The journal refuses the note of a notice that rmail.exe took: the
// note stays owed and the refused job's files go all the same, so that no
// rerun meets the job and sends its notice again.
TEST(NoticeNote, ANoticeTakenIsNotSentAgainWhenItsNoteFails) {
    const auto ops = reliability::morvik_trace();
    int note = 0;
    bool bounce_gone = false;
    for (const auto& op : ops) {
        if (op.op == "remove" && op.host == "c/waffle/spool/site1/swtmp.xxx") bounce_gone = true;
        if (bounce_gone && op.op == "write" && op.host == "c/waffle/admin/morvik.jnl") {
            note = op.n;
            break;
        }
    }
    ASSERT_GT(note, 0);
    for (const std::string mode : {"fail", "full", "eacces"}) {
        const std::string what = std::to_string(note) + ":" + mode;
        MorvikHost t;
        const auto faulted =
            t.run_morvik(what, "", {{"MVK_FAULT_PATH", t.path("c/waffle/admin/morvik.jnl")}});
        EXPECT_FALSE(t.exists("c/waffle/spool/site1/0044.xqt")) << what;
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << rerun.out;
        const auto problems = reliability::morvik_problems(t, {}, mode != "fail");
        EXPECT_TRUE(problems.empty()) << what << " (" << faulted.out << ")\n" << joined(problems);
    }
}

}  // namespace

// ---- A group of rewrites that spans both sites, with a wall user's job
// inside it whose files are not in the group (the group waits on) and one
// whose own rewrite is in it (the group is put in place before the wall
// reads the job).  Killed at each step of that group, its flushes and its
// renames among them, or, with groups of one job, between a group's
// renames and the next group's flush that makes them durable, the rerun
// finishes exactly what the run did not.

namespace {

using reliability::TracedOp;

const std::string SITE1 = "c/waffle/spool/site1/", SITE2 = "c/waffle/spool/site2/";
const std::string MORVIK_JOURNAL = "c/waffle/admin/morvik.jnl";

int op_number(const std::vector<TracedOp>& ops, const std::string& op, const std::string& host, int after = 0) {
    for (const auto& o : ops)
        if (o.n > after && o.op == op && o.host == host) return o.n;
    return 0;
}

bool below(const std::string& host, const std::string& dir) { return host.compare(0, dir.size(), dir) == 0; }

// The steps of the spanning group: from site1's first spare file after the
// refused job to the first note after its last job's renames, the
// operations on the two spools and the journal, at most `most` of them.
std::vector<int> group_steps(const std::vector<TracedOp>& ops, size_t most) {
    const int refused = op_number(ops, "remove", SITE1 + "0044.xqt");
    const int placed = op_number(ops, "rename", SITE2 + "0048.dat");
    const int noted = op_number(ops, "write", MORVIK_JOURNAL, placed);
    std::vector<int> steps;
    bool begun = false;
    for (const auto& o : ops) {
        begun = begun || (o.n > refused && below(o.host, SITE1 + "mvk"));
        if (!begun || o.n > noted) continue;
        if (below(o.host, SITE1) || below(o.host, SITE2) || o.host == MORVIK_JOURNAL ||
            o.host + "/" == SITE1 || o.host + "/" == SITE2)
            steps.push_back(o.n);
    }
    if (steps.size() <= most) return steps;
    std::vector<int> spread;
    for (size_t i = 0; i < most; ++i) spread.push_back(steps[i * (steps.size() - 1) / (most - 1)]);
    return spread;
}

std::map<std::string, std::string> small_groups_env() {
    return {{"MVK_FAULT_GROUP", std::to_string(SMALL_GROUP)}, {"MVK_FAULT_SYNCFS", "together"}};
}

// In a clean run site1's last rewrite is put in place with site2's, in one
// commit without a flush among its renames, at the job of the wall user
// whose own rewrite is in the group (not at the other wall user's job).
TEST(SpanningGroup, OneCommitPutsBothSitesRewritesInPlace) {
    const auto ops = reliability::morvik_trace({}, true);
    const int placed46 = op_number(ops, "rename", SITE1 + "0046.xqt");
    const int placed45 = op_number(ops, "rename", SITE2 + "0045.xqt");
    const int placed48 = op_number(ops, "rename", SITE2 + "0048.dat");
    ASSERT_GT(placed46, 0);
    ASSERT_GT(placed48, 0);
    int site2_begun = 0;
    for (const auto& o : ops)
        if (site2_begun == 0 && below(o.host, SITE2 + "mvk")) site2_begun = o.n;
    EXPECT_GT(placed46, site2_begun) << "site1's rewrite waits into site2";
    EXPECT_TRUE(placed46 < placed45 && placed45 < placed48) << "one commit";
    for (const auto& o : ops) {
        const bool flush = o.op == "syncfs" || o.op == "sync" || o.op == "dirsync";
        EXPECT_FALSE(flush && o.n > placed46 && o.n < placed48) << o.n << " " << o.host << ": among the commit's renames";
    }
    // The renames on disk before the first note of their jobs.
    const int noted = op_number(ops, "write", MORVIK_JOURNAL, placed48);
    EXPECT_GT(op_number(ops, "dirsync", "c/waffle/spool/site1", placed48), placed48);
    EXPECT_LT(op_number(ops, "dirsync", "c/waffle/spool/site2", placed48), noted);
}

class SpanningGroupFaults : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(SpanningGroupFaults, KilledAtEachStepTheRerunFinishesIt) {
    const auto& [mode, shard] = GetParam();
    const bool small = mode == "smallgroups";
    const auto ops = reliability::morvik_trace(small ? small_groups_env() : std::map<std::string, std::string>{}, true);
    const std::vector<int> steps = group_steps(ops, 24);
    ASSERT_GT(steps.size(), 10u);
    int tried = 0;
    for (size_t i = static_cast<size_t>(shard); i < steps.size(); i += 2) {
        const std::string what = std::to_string(steps[i]) + ":kill (" + mode + ")";
        MorvikHost t(true);
        t.group_files = small ? SMALL_GROUP : 0;
        const auto killed = t.run_morvik(std::to_string(steps[i]) + ":kill");
        EXPECT_EQ(killed.status, 137) << what << ": not killed\n" << killed.err;
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << what << " then rerun\n" << joined(problems);
        const auto kept = reliability::kept_leftovers(t);
        EXPECT_TRUE(kept.empty()) << what << " then rerun: kept " << kept.front();
        ++tried;
    }
    report("morvik spanning", mode, shard, tried, static_cast<int>(steps.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, SpanningGroupFaults,
                         testing::Combine(testing::Values("groups", "smallgroups"), testing::Range(0, 2)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
