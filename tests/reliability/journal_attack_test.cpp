// The run journal against names planted in a spool: a job file whose name
// holds a tab or line feeds, with a kill or a full disk at its steps and a
// rerun.  With the scans' refusal of such names switched off
// (MVK_FAULT_NAMES=any) the journal holds by itself: the planted job is
// charged or logged exactly once and no other job counts as done; with it
// on, the name is refused and the host ends as if it were not there.
// Journals of the older, unframed format are not read.  Each case compares
// the host after the attack and the rerun with the same host without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/crash_hosts.h"

namespace {

using reliability::MorvikHost;
using reliability::TelvarnHost;
using reliability::TracedOp;
using testing_support::crlf;
using testing_support::HostTree;
using testing_support::undate;

using Env = std::map<std::string, std::string>;
const Env ANY_NAME = {{"MVK_FAULT_NAMES", "any"}};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        out.push_back(text.substr(from, end - from));
    std::sort(out.begin(), out.end());
    return out;
}

// The files of a host below `rel`, the planted ones left out.
std::map<std::string, std::string> files_of(const HostTree& t, const std::string& rel,
                                            const std::vector<std::string>& planted) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : t.snapshot()) {
        if (path.compare(0, rel.size(), rel) != 0 || path.back() == '/') continue;
        if (std::find(planted.begin(), planted.end(), path) != planted.end()) continue;
        out[path] = content;
    }
    return out;
}

std::vector<TracedOp> trace_of(const std::string& text, const HostTree& t) {
    std::vector<TracedOp> ops;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        std::string host = line.substr(b + 1);
        if (host.compare(0, t.root().size() + 1, t.root() + "/") == 0) host = host.substr(t.root().size() + 1);
        ops.push_back(TracedOp{std::stoi(line.substr(0, a)), line.substr(a + 1, b - a - 1), host});
    }
    return ops;
}

// ---- Telvarn: "0009<TAB>Z.X" in site1's spool.

const std::string TAB_X = "c/waffle/spool/site1/0009\tZ.X";
const std::string TAB_D = "c/waffle/spool/site1/0009.D";

struct TabTelvarn : TelvarnHost {
    TabTelvarn() {
        write(TAB_X, "U uucp remote\r\nF D.jobA0009\r\nC rmail zed\r\n");
        write(TAB_D, "From: z@far.net\r\n\r\nplanted\r\n");
    }
    reliability::RunResult go(const std::string& fault, const Env& env) const {
        return run_telvarn(fault, "", env);
    }
};

std::vector<TracedOp> telvarn_trace_with(const Env& env) {
    TabTelvarn t;
    Env e = env;
    e["MVK_FAULT_TRACE"] = t.path("trace");
    t.go("", e);
    return trace_of(t.read("trace"), t);
}

TEST(JournalAttack, TelvarnLogsATabNamedJobOnceAfterAKillOrAFullDisk) {
    TabTelvarn clean;
    const auto r = clean.go("", Env{{"MVK_FAULT_NAMES", "any"}, {"MVKDEBUG", "1"}});
    const std::string want = undate(clean.read("c/waffle/admin/mailcnt"));
    ASSERT_EQ(count_of(want, " Site: "), 5u) << "the old line, three mails and the planted one\n" << want << r.out;
    int tried = 0;
    for (const auto& op : telvarn_trace_with(ANY_NAME)) {
        if (op.host != "c/waffle/admin/mailcnt" && op.host != "c/waffle/admin/telvarn.jnl") continue;
        for (const std::string mode : {"kill", "full"}) {
            const std::string what = std::to_string(op.n) + ":" + mode + " (" + op.op + " " + op.host + ")";
            TabTelvarn t;
            const auto faulted = t.go(std::to_string(op.n) + ":" + mode, ANY_NAME);
            if (mode == "kill" || faulted.out.find("the run is not complete") != std::string::npos)
                t.go("", ANY_NAME);
            const std::string got = undate(t.read("c/waffle/admin/mailcnt"));
            EXPECT_EQ(count_of(got, " Site: "), 5u) << what << "\n" << got;
            EXPECT_EQ(sorted_lines(got), sorted_lines(want)) << what << "\n" << got;
            EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl")) << what;
            ++tried;
        }
    }
    EXPECT_GT(tried, 10);
}

TEST(JournalAttack, TelvarnRefusesAJobNameWithAControlCharacter) {
    TelvarnHost plain;
    plain.run_telvarn("");
    TabTelvarn t;
    const auto r = t.run_telvarn("");
    EXPECT_NE(r.out.find("X-File >0009?Z.X< has a control character in its name, not counted !\n"), std::string::npos)
        << r.out;
    EXPECT_NE(t.read("c/waffle/admin/telvarn")
                  .find("WORK_IN_SPOOLDIR: Job <0009?Z.X> has a control character in its name, not counted."),
              std::string::npos);
    EXPECT_EQ(undate(t.read("c/waffle/admin/mailcnt")), undate(plain.read("c/waffle/admin/mailcnt")));
    EXPECT_EQ(files_of(t, "c/waffle/spool", {TAB_X, TAB_D}), files_of(plain, "c/waffle/spool", {}));
    EXPECT_TRUE(t.exists(TAB_X)) << "left as it is";
}

// ---- Morvik: "0046<TAB>Z.xqt" in site1's spool, a job of a site user.

const std::string TAB_XQT = "c/waffle/spool/site1/0046\tZ.xqt";

struct TabMorvik : MorvikHost {
    TabMorvik() {
        write(TAB_XQT, crlf("U joe hub\nF D.0046\nI D.0046\nZ\nC rmail dan@hub.org\n"));
        write("c/waffle/spool/site1/0046.dat",
              crlf("From joe@hub.org Mon Mar  5 14:07:00 1994\nFrom: joe@hub.org\nTo: dan@hub.org\n\nbody-46\n"));
        write("c/waffle/spool/site1/0046.cmd", crlf("S D.0046 X.0046 joe - D.0046 0666\n"));
    }
};

struct MorvikOutcome {
    std::map<std::string, std::string> spool;
    std::string amounts, counter;
    std::vector<std::string> bounces;
};

MorvikOutcome outcome_of(const MorvikHost& t) {
    MorvikOutcome o;
    o.spool = files_of(t, "c/waffle/spool", {});
    o.amounts = undate(t.read("c/waffle/admin/mailadm"));
    o.counter = t.read("c/waffle/morvik/counter");
    o.bounces = sorted_lines(t.exists("c/calls.log") ? t.read("c/calls.log") : "");
    return o;
}

TEST(JournalAttack, MorvikChargesATabNamedJobOnceAfterAKillOrAFullDisk) {
    TabMorvik clean;
    clean.run_morvik("", "", ANY_NAME);
    const MorvikOutcome want = outcome_of(clean);
    ASSERT_EQ(count_of(want.amounts, "U: <joe>, M: <dan@"), 1u) << want.amounts;
    TabMorvik traced;
    traced.run_morvik("", "", {{"MVK_FAULT_NAMES", "any"}, {"MVK_FAULT_TRACE", traced.path("trace")}});
    int tried = 0;
    for (const auto& op : trace_of(traced.read("trace"), traced)) {
        if (op.op != "write" || (op.host != "c/waffle/admin/mailadm" && op.host != "c/waffle/admin/morvik.jnl"))
            continue;
        for (const std::string mode : {"kill", "full"}) {
            const std::string what = std::to_string(op.n) + ":" + mode + " (" + op.host + ")";
            TabMorvik t;
            t.run_morvik(std::to_string(op.n) + ":" + mode, "", ANY_NAME);
            const bool notice_in_hand = !reliability::morvik_jobs_in_hand(t).empty();
            const auto rerun = t.run_morvik("", "", ANY_NAME);
            EXPECT_EQ(rerun.status, 0) << what << rerun.out;
            const MorvikOutcome got = outcome_of(t);
            EXPECT_EQ(count_of(got.amounts, "U: <joe>, M: <dan@"), 1u) << what << "\n" << got.amounts;
            EXPECT_EQ(got.amounts, want.amounts) << what;
            EXPECT_EQ(got.counter, want.counter) << what;
            for (const auto& [rel, content] : want.spool) {
                const auto it = got.spool.find(rel);
                EXPECT_TRUE(it != got.spool.end() && it->second == content) << what << ": " << rel;
            }
            EXPECT_TRUE(reliability::kept_leftovers(t).empty()) << what;
            if (!notice_in_hand) {
                EXPECT_EQ(got.bounces, want.bounces) << what;
            }
            ++tried;
        }
    }
    EXPECT_GT(tried, 20);
}

// ---- Morvik: a name in site1's spool that would write the line "job
// 0047.XQT of site SITE2 is done" into an unframed journal.  The journal
// is kept by a kill when the walk reaches SITE2; the rerun must still
// refuse SITE2's wall job, charge it and send its notice.

const std::string FORGING = "c/waffle/spool/site1/0048\nSITE2\t0047.XQT\nZ.xqt";

struct WallHost : MorvikHost {
    explicit WallHost(bool attack) {
        write("c/waffle/morvik/sites.lst", "site1\r\nSITE2#site2.net##s2news\r\n");
        const std::string s2 = "c/waffle/spool/site2/";
        write(s2 + "0047.xqt", crlf("U eve hub\nF D.0047\nI D.0047\nZ\nC rmail boss@evil.org\n"));
        write(s2 + "0047.dat",
              crlf("From eve@hub.org Mon Mar  5 14:07:00 1994\nFrom: eve@hub.org\nTo: boss@evil.org\n\nbody-47\n"));
        write(s2 + "0047.cmd", crlf("S D.0047 X.0047 eve - D.0047 0666\n"));
        if (attack) {
            write(FORGING, crlf("U joe hub\nF D.0048\nI D.0048\nZ\nC rmail dan@far.net\n"));
            write("c/waffle/spool/site1/0048.dat", crlf("From: joe@hub.org\n\nbody-48\n"));
        }
    }
};

// Killed at the first operation in SITE2's spool directory (its journal
// then holds everything site1's jobs noted), then run again.
reliability::RunResult kill_at_site2_and_rerun(WallHost& t, const Env& env) {
    WallHost traced(t.exists(FORGING));
    Env e = env;
    e["MVK_FAULT_TRACE"] = traced.path("trace");
    traced.run_morvik("", "", e);
    int at = 0;
    for (const auto& op : trace_of(traced.read("trace"), traced))
        if (op.host.compare(0, 21, "c/waffle/spool/site2/") == 0) {
            at = op.n;
            break;
        }
    EXPECT_GT(at, 0);
    const auto killed = t.run_morvik(std::to_string(at) + ":kill", "", env);
    EXPECT_EQ(killed.status, 137);
    EXPECT_TRUE(t.exists("c/waffle/admin/morvik.jnl")) << "the kill keeps the journal";
    return t.run_morvik("", "", env);
}

TEST(JournalAttack, AForgedNoteOfAnotherSiteCountsForNothing) {
    for (const Env& env : {ANY_NAME, Env{}}) {
        const std::string how = env.empty() ? "names refused" : "journal alone";
        WallHost plain(false), attacked(true);
        const auto plain_rerun = kill_at_site2_and_rerun(plain, env);
        const auto rerun = kill_at_site2_and_rerun(attacked, env);
        EXPECT_EQ(rerun.status, plain_rerun.status) << how << rerun.out;
        EXPECT_EQ(rerun.status, 0) << how << rerun.out;
        // SITE2's wall job: refused (its files gone), charged once, its
        // notice sent to the wall alias and the sender.
        for (const char* f : {"0047.xqt", "0047.dat", "0047.cmd"})
            EXPECT_FALSE(attacked.exists(std::string("c/waffle/spool/site2/") + f)) << how << ": " << f;
        const std::string amounts = attacked.read("c/waffle/admin/mailadm");
        EXPECT_EQ(count_of(amounts, "U: <eve>, M: <boss@evil.org>, S: <SITE2>"), 1u) << how << "\n" << amounts;
        const std::string calls = attacked.read("c/calls.log");
        EXPECT_EQ(count_of(calls, "body-47"), 2u) << how << "\n" << calls;
        EXPECT_EQ(files_of(attacked, "c/waffle/spool/site2", {}), files_of(plain, "c/waffle/spool/site2", {})) << how;
        EXPECT_EQ(count_of(calls, "body-47"), count_of(plain.read("c/calls.log"), "body-47")) << how;
        EXPECT_FALSE(attacked.exists("c/waffle/admin/morvik.jnl")) << how;
        if (env.empty()) {
            // Refused: never listed, charged or noted.
            EXPECT_TRUE(attacked.exists(FORGING)) << "left as it is";
            EXPECT_EQ(count_of(amounts, "dan@far.net"), 0u) << amounts;
            EXPECT_NE(attacked.read("c/waffle/admin/morvik.log")
                          .find("Job >0048?SITE2?0047.XQT?Z.XQT< has a control character in its name, job left "
                                "untouched !"),
                      std::string::npos);
            EXPECT_EQ(undate(amounts), undate(plain.read("c/waffle/admin/mailadm")));
            EXPECT_EQ(attacked.read("c/waffle/morvik/counter"), plain.read("c/waffle/morvik/counter"));
        } else {
            EXPECT_EQ(count_of(amounts, "dan@far.net"), 1u) << "the planted job charged once\n" << amounts;
        }
    }
}

// ---- A journal of the older, unframed format: not read, the run refuses
// to start and changes nothing; once it is removed the next run does all.

TEST(JournalAttack, AJournalOfTheOlderFormatIsNotRead) {
    MorvikHost t;
    t.write("c/waffle/admin/morvik.jnl", "site1\t0042.XQT\r\nsite1\t0043.XQT\tcharged\r\n");
    const auto before = files_of(t, "c/", {"c/waffle/admin/morvik.log"});
    auto r = t.run_morvik("");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\nRun journal >c:\\waffle\\admin\\morvik.jnl< was written by an older version and is not "
                         "read: finish its run with that version, or remove it !\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(t.read("c/waffle/admin/morvik.log")
                  .find("Run journal >c:\\waffle\\admin\\morvik.jnl< was written by an older version, nothing done !"),
              std::string::npos);
    EXPECT_EQ(files_of(t, "c/", {"c/waffle/admin/morvik.log"}), before) << "nothing changed";
    std::filesystem::remove(t.path("c/waffle/admin/morvik.jnl"));
    r = t.run_morvik("");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(reliability::morvik_problems(t, {}).empty());

    TelvarnHost u;
    u.write("c/waffle/admin/telvarn.jnl", "site1\t0001.X\r\n");
    const auto tbefore = files_of(u, "c/", {"c/waffle/admin/telvarn"});
    r = u.run_telvarn("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Run journal >c:\\waffle\\admin\\telvarn.jnl< was written by an older version"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(files_of(u, "c/", {"c/waffle/admin/telvarn"}), tbefore) << "nothing changed";
    std::filesystem::remove(u.path("c/waffle/admin/telvarn.jnl"));
    u.run_telvarn("");
    EXPECT_TRUE(reliability::telvarn_problems(u, {}).empty());
}

// A note altered on disk (its check no longer fits) or torn counts for
// nothing: the step is done again, and the error log says so.
TEST(JournalAttack, AnAlteredNoteIsIgnored) {
    TelvarnHost t;
    std::string line = testing_support::journal_line({"site1", "0001.X", "", ""});
    line[9] = '2';  // "site1\t0002.X..." with the check of "0001.X"
    t.write("c/waffle/admin/telvarn.jnl", "MVKJNL 2\r\n" + line + "\r\n");
    t.run_telvarn("");
    EXPECT_TRUE(reliability::telvarn_problems(t, {}).empty()) << "both mails logged";
    EXPECT_NE(t.read("c/waffle/admin/telvarn").find("holds 1 damaged line(s), they are ignored !"),
              std::string::npos);
}

}  // namespace
