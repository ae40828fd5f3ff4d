// The site walk under faults: a site named on two lines of the site list is
// walked once, in a clean run and in a run killed at any step and run
// again; both end as one clean run of the same host listing it once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/reliability/crash_hosts.h"

namespace {

using reliability::MorvikHost;
using reliability::TelvarnHost;

std::string joined(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += "  - " + p + "\n";
    return out;
}

// ---- A site listed twice

// The hosts' own site lists with a later line naming site1 again (in
// other case, Morvik's with a domain and news path of its own).
const char* const MORVIK_LISTED_TWICE = "site1\r\nsite2#site2.net##s2news\r\nSITE1#other.net##othernews\r\n";
const char* const TELVARN_LISTED_TWICE = "site1\r\nsite2\r\nSITE1\r\n";

struct ListedTwiceMorvik : MorvikHost {
    ListedTwiceMorvik() { write("c/waffle/morvik/sites.lst", MORVIK_LISTED_TWICE); }
};
struct ListedTwiceTelvarn : TelvarnHost {
    ListedTwiceTelvarn() { write("c/waffle/telvarn/sites.lst", TELVARN_LISTED_TWICE); }
};

int operations_of(const MorvikHost& t) {
    t.run_morvik("", t.path("count"));
    return std::stoi(t.read("count"));
}
int operations_of(const TelvarnHost& t) {
    t.run_telvarn("", t.path("count"));
    return std::stoi(t.read("count"));
}

TEST(ListedTwice, CleanRunsWalkTheSiteOnce) {
    ListedTwiceMorvik m;
    const auto r = m.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nSite: SITE1     \nSite >SITE1< is listed twice, its later line is skipped !\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(m.read("c/waffle/admin/morvik.log").find("Site >SITE1< is listed twice, its later line is skipped !"),
              std::string::npos);
    EXPECT_TRUE(reliability::morvik_problems(m, {}).empty()) << joined(reliability::morvik_problems(m, {}));

    ListedTwiceTelvarn t;
    const auto tr = t.run_telvarn("");
    EXPECT_NE(tr.out.find("Site >SITE1< is listed twice, its later line is skipped !\n"), std::string::npos) << tr.out;
    EXPECT_NE(t.read("c/waffle/admin/telvarn").find("WORK: Site <SITE1> is listed twice, its later line is skipped."),
              std::string::npos);
    EXPECT_TRUE(reliability::telvarn_problems(t, {}).empty()) << joined(reliability::telvarn_problems(t, {}));
}

constexpr int LISTED_TWICE_SHARDS = 4;

class ListedTwiceKills : public testing::TestWithParam<int> {};

// Killed at every counted operation in turn, then run again: the same as
// one clean run, whatever step the kill met.
TEST_P(ListedTwiceKills, RerunEqualsOneCleanRun) {
    const int shard = GetParam();
    static const int morvik_ops = operations_of(ListedTwiceMorvik{});
    static const int telvarn_ops = operations_of(ListedTwiceTelvarn{});
    int tried = 0;
    for (int k = 1 + shard; k <= morvik_ops; k += LISTED_TWICE_SHARDS, ++tried) {
        const std::string what = std::to_string(k) + ":kill";
        ListedTwiceMorvik t;
        EXPECT_EQ(t.run_morvik(what).status, 137) << what;
        const auto in_hand = reliability::morvik_jobs_in_hand(t);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << what << " then rerun\n" << rerun.out << rerun.err;
        const auto problems = reliability::morvik_problems(t, in_hand);
        EXPECT_TRUE(problems.empty()) << "morvik " << what << " then rerun\n" << joined(problems);
    }
    for (int k = 1 + shard; k <= telvarn_ops; k += LISTED_TWICE_SHARDS, ++tried) {
        const std::string what = std::to_string(k) + ":kill";
        ListedTwiceTelvarn t;
        EXPECT_EQ(t.run_telvarn(what).status, 137) << what;
        EXPECT_EQ(t.run_telvarn("").status, 1) << what << " then rerun";
        const auto problems = reliability::telvarn_problems(t, {});
        EXPECT_TRUE(problems.empty()) << "telvarn " << what << " then rerun\n" << joined(problems);
    }
    std::printf("[ reliability ] listed twice shard %d: %d kill points of %d\n", shard, tried,
                morvik_ops + telvarn_ops);
}

INSTANTIATE_TEST_SUITE_P(Shards, ListedTwiceKills, testing::Range(0, LISTED_TWICE_SHARDS));

}  // namespace
