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

// "kill" and "full" as the fault seam has them; "smallgroups": killed, with
// groups of rewrites of at most SMALL_GROUP files, so that the kills also
// fall between two groups, within a job split over two of them, between a
// group's flush and its renames, among the renames and before the
// directory's flush.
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
