// The site walk and the logs under faults: a site named on two lines of
// the site list is walked once, in a clean run and in a run killed at any
// step and run again; and a log that changed between a killed run and its
// rerun (records added by hand, another log named) keeps what it holds,
// while the run's own line goes in once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/reliability/crash_hosts.h"

namespace {

using reliability::MorvikHost;
using reliability::TelvarnHost;
using reliability::TracedOp;
using testing_support::undate;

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

// ---- A log changed between a killed run and its rerun.  The run is
// killed after its journal noted an append (with the log's size) and
// before the append; then records are added to the log by hand, or the
// configuration names another log that holds records of its own.  The
// rerun leaves every record it finds as it is and adds its own line once,
// at the log's end, with an error-log line naming the log.

// The lines of CR LF texts, undated and sorted: a log's content whatever
// order its records came in.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> out;
    const std::string t = undate(text);
    for (size_t from = 0, end; from < t.size(); from = end + 2) {
        end = t.find("\r\n", from);
        if (end == std::string::npos) end = t.size();
        out.push_back(t.substr(from, end - from));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The record lines of a log (undated), sorted.
std::vector<std::string> records_of(const std::string& text, const std::string& mark) {
    std::vector<std::string> out;
    for (const auto& l : sorted_lines(text))
        if (l.compare(0, 5 + mark.size(), "DATE " + mark) == 0) out.push_back(l);
    return out;
}

std::vector<std::string> merged(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// The operations that append a line to `log` right after the journal's
// note of it: killed there, the note is made and the line is not.
std::vector<int> appends_to(const std::vector<TracedOp>& ops, const std::string& log, const std::string& journal) {
    std::vector<int> out;
    for (size_t i = 1; i < ops.size(); ++i)
        if (ops[i].op == "write" && ops[i].host == log && ops[i - 1].op == "write" && ops[i - 1].host == journal)
            out.push_back(ops[i].n);
    return out;
}

enum class Change { OneRecord, TwoRecords, OtherLog };
const Change CHANGES[] = {Change::OneRecord, Change::TwoRecords, Change::OtherLog};
const char* name_of(Change c) {
    return c == Change::OneRecord ? "one record added" : c == Change::TwoRecords ? "two records added" : "another log";
}

// What a program's host needs for these cases: the log, its records'
// mark, the hand records, the other log and how to name it.
struct LogCase {
    std::string log, journal, errlog, mark;
    std::string hand1, hand2;      // records added by hand
    std::string other, other_old;  // the other log and what it holds
};

const LogCase ACCOUNTING{"c/waffle/admin/mailadm",
                         "c/waffle/admin/morvik.jnl",
                         "c/waffle/admin/morvik.log",
                         "U: <",
                         "02-Jan-2000 11:00 U: <ann>, M: <x@far.net>, S: <site1>, Len: <7>\r\n",
                         "02-Jan-2000 11:05 U: <zed>, M: <y@far.net>, S: <site2>, Len: <1234567890>\r\n",
                         "c/waffle/admin/otheradm",
                         "03-Jan-2000 09:00 U: <ann>, M: <z@far.net>, S: <site1>, Len: <11>\r\n"};
const LogCase MAIL_LOG{"c/waffle/admin/mailcnt",
                       "c/waffle/admin/telvarn.jnl",
                       "c/waffle/admin/telvarn",
                       "Site: ",
                       "02-Jan-2000 11:00 Site: hand, To: ann, From: x@y.org, Len: 7\r\n",
                       "02-Jan-2000 11:05 Site: hand, To: zed, From: q@y.org, Len: 1234567890\r\n",
                       "c/waffle/admin/othercnt",
                       "03-Jan-2000 09:00 Site: other, To: ann, From: z@y.org, Len: 11\r\n"};

// Adds the hand records, or writes the other log.
void change(const testing_support::HostTree& t, const LogCase& c, Change what) {
    if (what == Change::OtherLog) {
        t.write(c.other, c.other_old);
        return;
    }
    std::string added = c.hand1 + (what == Change::TwoRecords ? c.hand2 : "");
    t.write(c.log, t.read(c.log) + added);
}

// The checks after the rerun, against a clean run of the same host with
// the change made before it (`reference`).
template <typename Host>
void check_after_rerun(const Host& t, const Host& reference, const LogCase& c, Change what, const std::string& at) {
    const std::string errlog = t.read(c.errlog);
    if (what == Change::OtherLog) {
        // The records the killed run made stay in the old log; the rest,
        // the interrupted line among them, is in the other one, once.
        EXPECT_EQ(merged(records_of(t.read(c.log), c.mark), records_of(t.read(c.other), c.mark)),
                  merged(records_of(reference.read(c.log), c.mark), records_of(t.read("clean-log"), c.mark)))
            << at;
        EXPECT_NE(t.read(c.other).find(c.other_old), std::string::npos) << at << ": the other log's record";
        EXPECT_NE(errlog.find(">c:\\waffle\\admin\\other"), std::string::npos) << at << "\n" << errlog;
        EXPECT_NE(errlog.find("is not the file the interrupted run wrote its line to, left as it is; the line is "
                              "written again at its end !"),
                  std::string::npos)
            << at << "\n" << errlog;
    } else {
        EXPECT_EQ(sorted_lines(t.read(c.log)), sorted_lines(reference.read(c.log))) << at << "\n" << t.read(c.log);
        EXPECT_NE(errlog.find("Other text found in >"), std::string::npos) << at << "\n" << errlog;
    }
    EXPECT_EQ(errlog.find("cut off"), std::string::npos) << at << ": nothing is cut\n" << errlog;
}

TEST(ChangedLogs, MorvikChargesOnceAndKeepsWhatItFinds) {
    const auto ops = reliability::morvik_trace();
    const std::vector<int> points = appends_to(ops, ACCOUNTING.log, ACCOUNTING.journal);
    ASSERT_EQ(points.size(), 4u) << "one append per charge";
    const std::string other = "c:\\waffle\\admin\\otheradm";
    for (Change what : CHANGES) {
        MorvikHost reference;
        std::map<std::string, std::string> env;
        if (what == Change::OtherLog) env["MAILAMOUNT"] = other;
        change(reference, ACCOUNTING, what);
        ASSERT_EQ(reference.run_morvik("", "", env).status, 0);
        for (int k : points) {
            const std::string at = std::to_string(k) + ":kill, " + name_of(what);
            MorvikHost t;
            ASSERT_EQ(t.run_morvik(std::to_string(k) + ":kill").status, 137) << at;
            change(t, ACCOUNTING, what);
            // The other log as a clean run leaves it: its own record and
            // every charge of the run.
            if (what == Change::OtherLog) t.write("clean-log", reference.read(ACCOUNTING.other));
            const auto rerun = t.run_morvik("", "", env);
            EXPECT_EQ(rerun.status, 0) << at << "\n" << rerun.out << rerun.err;
            check_after_rerun(t, reference, ACCOUNTING, what, at);
            EXPECT_EQ(t.read("c/waffle/morvik/counter"), "45\r\n") << at;
        }
    }
}

TEST(ChangedLogs, TelvarnLogsOnceAndKeepsWhatItFinds) {
    const auto ops = reliability::telvarn_trace();
    const std::vector<int> points = appends_to(ops, MAIL_LOG.log, MAIL_LOG.journal);
    ASSERT_EQ(points.size(), 2u) << "one append per site: its mail lines together";
    const std::string other_config =
        "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\admin\\othercnt\r\n\r\n";
    for (Change what : CHANGES) {
        TelvarnHost reference;
        change(reference, MAIL_LOG, what);
        if (what == Change::OtherLog) reference.write("c/waffle/telvarn/telvarn.cfg", other_config);
        reference.run_telvarn("");
        for (int k : points) {
            const std::string at = std::to_string(k) + ":kill, " + name_of(what);
            TelvarnHost t;
            ASSERT_EQ(t.run_telvarn(std::to_string(k) + ":kill").status, 137) << at;
            change(t, MAIL_LOG, what);
            if (what == Change::OtherLog) {
                t.write("c/waffle/telvarn/telvarn.cfg", other_config);
                // Telvarn's journal lies beside its mail log: it goes with
                // the configuration to the other log's directory, which is
                // the same one here.
                t.write("clean-log", reference.read(MAIL_LOG.other));
            }
            EXPECT_EQ(t.run_telvarn("").status, 1) << at;
            check_after_rerun(t, reference, MAIL_LOG, what, at);
        }
    }
}

// A noted size or length beyond a signed 64-bit offset is no append note:
// the rerun ignores it (cuts nothing, judges nothing by it) and makes the
// charge once.
TEST(ChangedLogs, ANotedSizeBeyondAnyOffsetIsIgnored) {
    const auto ops = reliability::morvik_trace();
    const std::vector<int> points = appends_to(ops, ACCOUNTING.log, ACCOUNTING.journal);
    ASSERT_FALSE(points.empty());
    for (const char* forged : {"9223372036854775807 100", "9223372036854775808 1", "99999999999999999999 5",
                               "5 9223372036854775807", "-5 10"}) {
        MorvikHost t;
        ASSERT_EQ(t.run_morvik(std::to_string(points[0]) + ":kill").status, 137);
        // The last note (the charge announced) gets the forged value, as a
        // note whose check fits: the journal must not trust its numbers.
        auto notes = testing_support::journal_notes(t.read(ACCOUNTING.journal));
        ASSERT_FALSE(notes.empty());
        ASSERT_EQ(notes.back().step, "charging");
        notes.back().value = forged;
        t.write(ACCOUNTING.journal, testing_support::journal_text(notes));
        const std::string before = t.read(ACCOUNTING.log);
        const auto rerun = t.run_morvik("");
        EXPECT_EQ(rerun.status, 0) << forged << "\n" << rerun.out << rerun.err;
        EXPECT_EQ(rerun.err.find("runtime error"), std::string::npos) << forged << "\n" << rerun.err;
        const auto problems = reliability::morvik_problems(t, {});
        EXPECT_TRUE(problems.empty()) << forged << "\n" << joined(problems);
    }
}

// ---- Jobs that arrive during the walk.  The host queues jobs while
// Morvik works, the way UUCP does: the data and command file first, then
// the execute file renamed into place, numbered by one sequence.  Here the
// mail wall's rmail.exe, started while site1 is walked, queues them: the
// first in site1, whose jobs the walk has listed already, the second in
// site2, which the walk reaches later.  Each is charged exactly once over
// this run and the next; the job index never passes one the run missed.
struct ArrivingJobs : MorvikHost {
    ArrivingJobs() {
        write("c/seq", "46\n");
        const std::string calls = path("c/calls.log"), seq = path("c/seq"), spool = path("c/waffle/spool");
        script("bin/rmail.exe",
               "{ printf 'rmail.exe'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; cat; "
               "echo '--end--'; } >> " + calls + "\n"
               "n=$(cat " + seq + "); echo $((n + 1)) > " + seq + "\n"
               "site=site2; [ \"$n\" = 46 ] && site=site1\n"
               "d=" + spool + "/$site\n"
               "printf 'From joe@hub.org Mon Mar  5 14:07:00 1994\\r\\nFrom: joe@hub.org\\r\\nTo: late'$n'@far.net"
               "\\r\\n\\r\\nlate\\r\\n' > $d/00$n.dat\n"
               "printf 'S D.0001 X.0001 joe - D.0001 0666\\r\\n' > $d/00$n.cmd\n"
               "printf 'U joe hub\\r\\nF D.0001\\r\\nI D.0001\\r\\nZ\\r\\nC rmail late'$n'@far.net\\r\\n' > "
               "$d/x.tmp\n"
               "mv $d/x.tmp $d/00$n.xqt\n");
    }
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ArrivingJobs, EachIsChargedOnceOverThisRunAndTheNext) {
    ArrivingJobs t;
    const auto first = t.run_morvik("");
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(t.read("c/seq"), "48\n") << "rmail.exe queued two jobs";
    ASSERT_TRUE(t.exists("c/waffle/spool/site1/0046.xqt") && t.exists("c/waffle/spool/site2/0047.xqt"));
    // The job that arrived in site2 before the walk got there is not this
    // run's: the index stays at the last job the run listed.
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "45\r\n");
    EXPECT_EQ(first.out.find("Index: 47"), std::string::npos) << first.out;

    const auto second = t.run_morvik("");
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "47\r\n");
    const std::string amounts = t.read("c/waffle/admin/mailadm");
    for (const char* job : {"late46@far.net", "late47@far.net"})
        EXPECT_EQ(count_of(amounts, std::string("U: <joe>, M: <") + job + ">, "), 1u) << job << "\n" << amounts;
    // Every job of the host was charged once.
    for (const auto& job : MorvikHost::jobs())
        EXPECT_EQ(count_of(undate(amounts), job.record) + (job.again != job.record ? count_of(undate(amounts), job.again) : 0),
                  1u)
            << job.name << "\n" << amounts;
}

}  // namespace
