// Crash and disk-full harness: a complete Morvik run and a complete Telvarn
// run on small hosts, stopped at every counted write, rename and delete in
// turn (killed, or the disk full from there on), then run again without a
// fault.  Afterwards every job, article, bounce and log line must be there
// exactly once, as after one clean run, apart from kept leftovers named in
// the error log and the documented case of the one job in hand.
#include <gtest/gtest.h>

#include <cstdio>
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

TEST_P(MorvikFaults, EveryJobArticleAndRecordOnceAfterTheRerun) {
    const auto& [mode, shard] = GetParam();
    const int n = reliability::morvik_operations();
    int tried = 0, with_step_in_hand = 0;
    for (int k = 1 + shard; k <= n; k += MORVIK_SHARDS) {
        const std::string what = std::to_string(k) + ":" + mode;
        MorvikHost t;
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
        ++tried;
    }
    report("morvik", mode, shard, tried, n, with_step_in_hand);
}

INSTANTIATE_TEST_SUITE_P(Shards, MorvikFaults,
                         testing::Combine(testing::Values("kill", "full"), testing::Range(0, MORVIK_SHARDS)),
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
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << what << " then rerun (" << faulted.err << ")\n"
                                      << faulted.out << joined(problems);
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl")) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelvarnRefusals,
    testing::Values(Refusal{"AdminDriveFull", "full", "c/waffle/admin", NO_ROOM},
                    Refusal{"JournalFull", "full", "c/waffle/admin/telvarn.jnl", NO_ROOM},
                    Refusal{"JournalDenied", "eacces", "c/waffle/admin/telvarn.jnl", DENIED},
                    Refusal{"MailLogReadOnly", "erofs", "c/waffle/admin/mailcnt", READ_ONLY},
                    Refusal{"MailLogImmutable", "eperm", "c/waffle/admin/mailcnt", NOT_PERMITTED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
