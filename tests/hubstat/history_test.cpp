// The history store: a small history of three runs over several days (the
// logs as they look after each run's summary), recorded after each run;
// its per-day and per-month figures, recording twice, routed mail that
// keeps its site, a killed --record, the schema's migrations, and whole
// Morvik and Telvarn runs over the example tree recorded run by run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

#include "hubstat/records.h"
#include "hubstat/store.h"
#include "tests/hubstat/html_check.h"
#include "tests/support/hosttree.h"

namespace {

using testing_support::crlf;
using testing_support::HostTree;
using testing_support::RunResult;

namespace fs = std::filesystem;

// The programs under test take DOS paths, while the tests reach the same files through the tree as
// "c/waffle/admin/...". A path changed here must be changed in the write, read and exists calls
// below too, and in the messages that quote the store's name.
const char* const ADM = "c:\\waffle\\admin\\mailadm";
const char* const CNT = "c:\\waffle\\admin\\mailcnt";
const char* const LOG = "c:\\waffle\\admin\\morvik.log";
const char* const DB = "c:\\waffle\\admin\\history.db";

// --- The fixture history: three runs, each log summarised after each ----

const std::string ACCOUNTING_RUN1 =
    "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>\n"
    "05-Mar-1994 14:08 From: <x@far.org>, To: <ann>, Laenge: <500>\n"
    "05-Mar-1994 14:09 U: <ann>, M: <carl>, S: <beta>, Len: <200>\n";
// This run brings five new records: these three, one from the mail log and one refusal from the
// admin log. The twin lines can only be told apart by how often the text has occurred, so both
// must survive in every count.
const std::string ACCOUNTING_RUN2 =
    "06-Mar-1994 09:00 U: <joe>, M: <bob>, S: <alpha>, Len: <300>\n"
    "06-Mar-1994 09:00 U: <joe>, M: <bob>, S: <alpha>, Len: <300>\n"  // the same mail twice: two records
    "06-Mar-1994 09:05 U: <carl>, M: <joe>, S: <beta>, Len: <4000>\n";
// Together with MAIL_RUN3 this gives the third run's two new records, as ADMIN_RUN3 holds a line
// that does not count as a record.
const std::string ACCOUNTING_RUN3 = "01-Apr-1994 08:00 U: <ann>, M: <joe>, S: <beta>, Len: <50>\n";

const std::string MAIL_RUN1 =
    "05-Mar-1994 14:10 Site: alpha, To: joe, From:  bob@alpha, Len: 700\n"
    "05-Mar-1994 14:11 Site: beta, To: ann, From:  carl@beta, Len: 100\n";
const std::string MAIL_RUN2 = "06-Mar-1994 09:10 Site: alpha, To: joe, From:  bob@alpha, Len: 20\n";
// A mail of length 0 still counts as a mail: gamma appears in the expected figures with one
// received mail and 0 bytes.
const std::string MAIL_RUN3 = "01-Apr-1994 08:05 Site: gamma, To: ann, From: FERR, Len: 0\n";

// The admin log is appended to and never summarised.
const std::string ADMIN_RUN1 =
    "05-Mar-1994 14:09 -- Job: 12 -- Sender: carl\n"
    "                     beta: bighub.org  ->  beta.example.net\n"
    "05-Mar-1994 14:09 -- Job: 12 -- Sender: carl\n"
    "                     Mail refused (WALL) : sales@x.example\n";
// Only the refusal becomes a record here. Job 20 has no line naming a site, unlike job 12 of the
// first run, so carl's two refusals are reported apart: one under beta, one under "(site not
// logged)".
const std::string ADMIN_RUN2 =
    "06-Mar-1994 09:06 -- Could not open file >0020.xqt< !\n"
    "06-Mar-1994 09:06 -- Job: 20 -- Sender: carl\n"
    "                     Mail refused (WALL) : sales@x.example\n";
const std::string ADMIN_RUN3 = "01-Apr-1994 08:00 -- Newsjob c:/waffle/news/local/1 -- Sender: ann\n";

// Builds the summary that stands below the log lines: a heading with the date of the summary, then
// one sum per user. Lines end in a bare newline, as the callers pass the whole log through crlf()
// afterwards. With no totals only the heading is left, which the routed mail tests use.
std::string accounting_block(const char* date, const std::vector<std::pair<std::string, long long>>& totals) {
    std::string out = std::string("\nAmount:________") + date + "\n";
    for (const auto& [user, sum] : totals) out += "Total:   U: <" + user + "> , Sum: <" + std::to_string(sum) + ">\n";
    return out + "\n";
}

// The mail log's summary has the same heading, but its total lines have no angle brackets and name
// the user after "To:".
std::string mail_block(const char* date, const std::vector<std::pair<std::string, long long>>& totals) {
    std::string out = std::string("\nAmount:________") + date + "\n";
    for (const auto& [user, sum] : totals) out += "Total:   To: " + user + ", Sum: " + std::to_string(sum) + "\n";
    return out + "\n";
}

// A mail-log line of 27-Oct-1996 01:MM.
std::string mail_line_at(int minute) {
    // The line comes to 65 characters with a two-digit minute, so it fits the buffer. Calls with
    // the same minute give identical text, which is what makes the lines twins in the clock test.
    char line[96];
    std::snprintf(line, sizeof line, "27-Oct-1996 01:%02d Site: alpha, To: joe, From:  bob@alpha, Len: 1\n", minute);
    return line;
}

struct HistoryTree : HostTree {
    HistoryTree() { mkdir("c/waffle/admin"); }

    // The logs as they stand after run `n` (1 to 3) and its summaries.
    void logs_after_run(int n) const {
        // The logs grow from run to run, so the state after run 3 holds the lines of all three.
        // They end with the latest summary block only, as the blocks of earlier runs are not kept.
        std::string adm = ACCOUNTING_RUN1, cnt = MAIL_RUN1, log = ADMIN_RUN1;
        if (n >= 2) adm += ACCOUNTING_RUN2, cnt += MAIL_RUN2, log += ADMIN_RUN2;
        if (n >= 3) adm += ACCOUNTING_RUN3, cnt += MAIL_RUN3, log += ADMIN_RUN3;
        // Entry 0 of this table and of the two below is a filler, so that `n` can index them
        // directly. `n` must stay within 1 to 3.
        const char* dates[] = {"", "05-Mar-1994 14:30", "06-Mar-1994 09:30", "01-Apr-1994 08:30"};
        // The sums run over all lines so far: joe has 1000 after the first run and 1000 + 300 +
        // 300 = 1600 after the second. The routed mail of 500 bytes belongs to no local sender and
        // is in no total.
        const std::vector<std::pair<std::string, long long>> totals[] = {
            {}, {{"joe", 1000}, {"ann", 200}}, {{"joe", 1600}, {"ann", 200}, {"carl", 4000}},
            {{"joe", 1600}, {"ann", 250}, {"carl", 4000}}};
        const std::vector<std::pair<std::string, long long>> mail_totals[] = {
            {}, {{"joe", 700}, {"ann", 100}}, {{"joe", 720}, {"ann", 100}}, {{"joe", 720}, {"ann", 100}}};
        write("c/waffle/admin/mailadm", crlf(adm + accounting_block(dates[n], totals[n])));
        write("c/waffle/admin/mailcnt", crlf(cnt + mail_block(dates[n], mail_totals[n])));
        write("c/waffle/admin/morvik.log", crlf(log));
    }

    // Runs hubstat with its clock pinned: SOURCE_DATE_EPOCH of 0 makes the "Report made" line read
    // 1970-01-01 00:00 UTC, so whole headings can be compared. emplace leaves a value alone that
    // the caller has already put in `env`.
    RunResult hubstat(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                      const char* bin = HUBSTAT_BIN) const {
        env.emplace("SOURCE_DATE_EPOCH", "0");
        return run(bin, args, env);
    }
    // Records all three logs into the store in one run. The crash tests pass another binary and a
    // fault setting; the other tests take the defaults.
    RunResult record(std::map<std::string, std::string> env = {}, const char* bin = HUBSTAT_BIN) const {
        return hubstat({"--accounting", ADM, "--maillog", CNT, "--adminlog", LOG, "--record", DB}, std::move(env), bin);
    }
    // Reports from the store as CSV, with `extra` options added at the end. The status is checked
    // with EXPECT because ASSERT can only be used in a function that returns void. Opening the
    // store for this report also migrates an old one, on which the schema tests rely.
    std::string csv(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--db", DB, "--format", "csv"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = hubstat(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

// Hand-computed from the three runs above.
const std::string PER_DAY =
    "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
    "1994-03-05,\"(routed, site not logged)\",1,500,0,0,1,500\r\n"
    "1994-03-05,alpha,1,1000,1,700,2,1700\r\n"
    "1994-03-05,beta,1,200,1,100,2,300\r\n"
    "1994-03-06,alpha,2,600,1,20,3,620\r\n"
    "1994-03-06,beta,1,4000,0,0,1,4000\r\n"
    "1994-04-01,beta,1,50,0,0,1,50\r\n"
    "1994-04-01,gamma,0,0,1,0,1,0\r\n";
// The same records summed by month. For alpha in March, 1000 + 300 + 300 gives 1600 bytes in 3
// sent mails and 700 + 20 gives 720 in 2 received, so 5 mails and 2320 bytes in all.
const std::string PER_MONTH =
    "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
    "1994-03,\"(routed, site not logged)\",1,500,0,0,1,500\r\n"
    "1994-03,alpha,3,1600,2,720,5,2320\r\n"
    "1994-03,beta,2,4200,1,100,3,4300\r\n"
    "1994-04,beta,1,50,0,0,1,50\r\n"
    "1994-04,gamma,0,0,1,0,1,0\r\n";

TEST(HubstatHistory, RecordedRunByRunGivesThePerDayAndPerMonthFigures) {
    HistoryTree t;
    const long long new_records[] = {0, 7, 5, 2};  // records each run added to the logs
    for (int run = 1; run <= 3; ++run) {
        t.logs_after_run(run);
        // Taken after the logs are written and before hubstat runs, so that a change made by the
        // recording itself would show.
        const auto before = t.read("c/waffle/admin/mailadm");
        auto r = t.record();
        ASSERT_EQ(r.status, 0) << r.err;
        // The comma and space in front pin the whole number: ", 2 new" cannot be found in a
        // message that says 12.
        EXPECT_NE(r.out.find(", " + std::to_string(new_records[run]) + " new added to "), std::string::npos)
            << "run " << run << ": " << r.out;
        EXPECT_EQ(t.read("c/waffle/admin/mailadm"), before);  // the logs are only read
    }
    EXPECT_EQ(t.csv({}), PER_DAY);
    EXPECT_EQ(t.csv({"--by", "day"}), PER_DAY);
    EXPECT_EQ(t.csv({"--by", "month"}), PER_MONTH);
    // 5 and 6 March 1994 are the Saturday and Sunday of ISO week 9, so both days fall into one row
    // and the figures equal those for March. 1 April lies in week 13. The option is given here in
    // its "--by=" form.
    EXPECT_EQ(t.csv({"--by=week"}),
              "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
              "1994-W09,\"(routed, site not logged)\",1,500,0,0,1,500\r\n"
              "1994-W09,alpha,3,1600,2,720,5,2320\r\n"
              "1994-W09,beta,2,4200,1,100,3,4300\r\n"
              "1994-W13,beta,1,50,0,0,1,50\r\n"
              "1994-W13,gamma,0,0,1,0,1,0\r\n");
    // Both ends of the range are included: the same day as start and end gives that day's rows.
    EXPECT_EQ(t.csv({"--from", "1994-03-06", "--to", "1994-03-06"}),
              "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
              "1994-03-06,alpha,2,600,1,20,3,620\r\n"
              "1994-03-06,beta,1,4000,0,0,1,4000\r\n");
    // The logs still hold every record: read straight, they give the same.
    auto straight = t.hubstat({"--accounting", ADM, "--maillog", CNT, "--format", "csv"});
    // The store must not change any figure: a report straight from the logs and one from the store
    // have to agree to the byte, order of rows and line ends included.
    EXPECT_EQ(straight.out, PER_DAY);
}

TEST(HubstatHistory, RecordingTwiceAddsNothing) {
    HistoryTree t;
    t.logs_after_run(1);
    ASSERT_EQ(t.record().status, 0);
    // The state after run 2 is skipped on purpose: one recording has to pick up the records of two
    // runs.
    t.logs_after_run(3);
    ASSERT_EQ(t.record().status, 0);
    const std::string once = t.csv({});
    // The store's raw bytes are kept as well as its report, since a needless write, such as a row
    // for a run that added nothing, would not show in the figures.
    const std::string store_once = t.read("c/waffle/admin/history.db");
    for (int again = 0; again < 2; ++again) {
        auto r = t.record();
        ASSERT_EQ(r.status, 0) << r.err;
        // 14 is the 7 + 5 + 2 records of the three runs. All of them are read each time, and only
        // the store decides that none is new.
        EXPECT_EQ(r.out, "14 records read, 0 new added to c:\\waffle\\admin\\history.db\n");
    }
    // An older state of the logs (before the last summaries) adds nothing either.
    t.logs_after_run(2);
    // The logs after run 2 hold 12 of the 14 records. Records missing from the logs must not be
    // dropped from the store either, which the comparisons below check.
    EXPECT_NE(t.record().out.find(", 0 new added"), std::string::npos);
    EXPECT_EQ(t.csv({}), once);
    EXPECT_EQ(once, PER_DAY);
    // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
    EXPECT_TRUE(t.read("c/waffle/admin/history.db") == store_once);  // not a byte changed
    // With no write-ahead log left beside it, the database file alone holds everything, so the
    // comparison of its bytes above covers the whole store.
    EXPECT_FALSE(t.exists("c/waffle/admin/history.db-wal"));
}

TEST(HubstatHistory, TextReportFromTheStoreHasRefusalsTopTablesAndPeriod) {
    HistoryTree t;
    t.logs_after_run(3);
    ASSERT_EQ(t.record().status, 0);
    auto r = t.hubstat({"--db", DB, "--by", "month", "--top", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    // Cuts out the heading up to and including its first blank line. The period comes from the
    // dates of the first and last records.
    EXPECT_EQ(out.substr(0, out.find("\n\n") + 2),
              "Hub mail report\n"
              "Period covered: 1994-03-05 to 1994-04-01\n"
              "Report made: 1970-01-01 00:00 UTC\n"
              "Read: history store c:\\waffle\\admin\\history.db\n\n");
    // 1000 + 500 + 200 + 300 + 300 + 4000 + 50 = 6350 bytes, which is 6.2 KiB. Routed mail counts
    // as sent mail here.
    EXPECT_NE(out.find("Sent mail (accounting log): 7 mails, 6.2 KiB\n"), std::string::npos) << out;
    // The share is one of bytes even in the table ordered by count: joe's 1600 of 6350 bytes are
    // 25.2%, ann's 250 are 3.9%. ann is second with two mails, though carl sent far more bytes.
    EXPECT_NE(out.find("\nTop 2 senders by count\n"
                       "Sender  Mails    Bytes  Share\n"
                       "------  -----  -------  -----\n"
                       "joe         3  1.6 KiB  25.2%\n"
                       "ann         2    250 B   3.9%\n"),
              std::string::npos)
        << out;
    // By size carl leads with his single mail of 4000 bytes, or 63.0%, and ann drops out of the
    // top two.
    EXPECT_NE(out.find("\nTop 2 senders by size\n"
                       "Sender  Mails    Bytes  Share\n"
                       "------  -----  -------  -----\n"
                       "carl        1  3.9 KiB  63.0%\n"
                       "joe         3  1.6 KiB  25.2%\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nWall refusals per site and sender\n"
                       "Site               Sender  Refusals\n"
                       "-----------------  ------  --------\n"
                       "(site not logged)  carl           1\n"
                       "beta               carl           1\n"),
              std::string::npos)
        << out;
    // The same report as a page. It is parsed and searched by element and class, so the test does
    // not depend on the layout of the markup.
    auto page = t.hubstat({"--db", DB, "--by", "month", "--html", "c:\\report.htm"});
    ASSERT_EQ(page.status, 0) << page.err;
    const auto html = html_check::parse(t.read("c/report.htm"));
    ASSERT_TRUE(html.ok) << html.error;
    const auto refusals = html.root.all("section", "refusals");
    ASSERT_EQ(refusals.size(), 1u);
    const auto rows = refusals[0]->all("tbody")[0]->all("tr");
    ASSERT_EQ(rows.size(), 2u);
    // inner_text joins the cells without a separator: site beta, sender carl, 1 refusal.
    EXPECT_EQ(rows[1]->inner_text(), "betacarl1");
    // The timeline has one label per period, so --by month must give two labels for the 14
    // records, not one per day.
    const auto months = html.root.all("svg", "timeline")[0]->all("text", "x-label");
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0]->inner_text(), "1994-03");
    EXPECT_EQ(months[1]->inner_text(), "1994-04");

    // With no --by the periods are days. The start date also moves the "first" date of the report,
    // so the figures of March must be gone from both places.
    auto json = t.hubstat({"--db", DB, "--format", "json", "--from", "1994-04-01"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"first\": \"1994-04-01\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"period\": \"1994-04-01\", \"site\": \"beta\", \"sent_mails\": 1, \"sent_bytes\": 50, "
                            "\"received_mails\": 0, \"received_bytes\": 0, \"mails\": 1, \"bytes\": 50}"),
              std::string::npos)
        << json.out;
}

// Recorded before the summary drops the length line, routed mail keeps its
// site (and its charged length) when it is met again without it.
TEST(HubstatHistory, RoutedMailKeepsTheSiteItWasLoggedUnder) {
    HistoryTree t;
    // The second line belongs to the mail above it and carries the site and the charged length.
    // The mail must therefore be stored with 480 bytes under gamma, not with the 500 of its own
    // line.
    t.write("c/waffle/admin/mailadm", crlf("05-Mar-1994 14:08 From: <x@far.org>, To: <ann>, Laenge: <500>\n"
                                           "S: <gamma>, Len: <480>\n"));
    // record() names all three logs, so the two that play no part here are written empty.
    t.write("c/waffle/admin/mailcnt", "");
    t.write("c/waffle/admin/morvik.log", "");
    ASSERT_EQ(t.record().status, 0);
    // The same mail as the summary leaves it, without its length line. Read alone it would give
    // 500 bytes and no site. It has to be known again by its own line, so what makes a record the
    // same must not include the site or the charged length.
    t.write("c/waffle/admin/mailadm", crlf("05-Mar-1994 14:08 From: <x@far.org>, To: <ann>, Laenge: <500>\n" +
                                           accounting_block("05-Mar-1994 14:30", {})));
    auto r = t.record();
    EXPECT_EQ(r.out, "1 record read, 0 new added to c:\\waffle\\admin\\history.db\n");
    EXPECT_EQ(t.csv({"--by", "month"}),
              "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
              "1994-03,gamma,1,480,0,0,1,480\r\n");
}

// With enhanced logging Morvik traces the length line in its admin log,
// so routed mail gets its site even when only the summarised log is read.
TEST(HubstatHistory, RoutedMailGetsItsSiteFromTheEnhancedLoggingTrace) {
    HistoryTree t;
    // The sender has angle brackets inside the outer ones, and the recipients hold a comma. Both
    // must match the trace, where the same texts stand unbracketed between commas, so neither can
    // be split simply at the first bracket or comma.
    t.write("c/waffle/admin/mailadm", crlf("05-Mar-1994 14:08 From: <X <x@far.org>>, To: <ann, bob>, Laenge: <500>\n" +
                                           accounting_block("05-Mar-1994 14:30", {})));
    t.write("c/waffle/admin/mailcnt", "");
    // The first trace line names the mail's sender and recipients, and the third gives the site
    // and charged length that belong to it. The last one comes from 14:30, the time of the
    // summary, names no site and must not disturb the match.
    t.write("c/waffle/admin/morvik.log",
            crlf("05-Mar-1994 14:08 -- Function: write_useramount(X <x@far.org>,ann, bob,0,6);\n"
                 "05-Mar-1994 14:08 -- Function: write_useramount(none,none,500,7);\n"
                 "05-Mar-1994 14:08 -- Function: write_useramount(delta,none,480,2);\n"
                 "05-Mar-1994 14:30 -- Function: write_useramount(none,none,0,3);\n"));
    ASSERT_EQ(t.record().status, 0);
    // The figures come from the trace: 480 bytes under delta, not the 500 of the accounting line.
    EXPECT_EQ(t.csv({}), "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
                         "1994-03-05,delta,1,480,0,0,1,480\r\n");
}

// --- Crash safety -----------------------------------------------------------

TEST(HubstatHistory, KilledRecordLeavesTheStoreAsBeforeOrComplete) {
    const std::string header = "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n";
    // The steps of two kill the run at inserts 1, 3, 5 and so on up to 13. Each round needs a
    // fresh tree, because its last recording completes the store.
    for (int k = 0; k < 14; k += 2) {  // the run adds 7 of the 14 records it reads
        HistoryTree t;
        t.logs_after_run(1);
        ASSERT_EQ(t.record().status, 0);
        // The state after the first run, which each killed recording has to leave in place. Taken
        // through a report, so the store is opened and closed once before the kill.
        const std::string before = t.csv({});
        t.logs_after_run(3);
        // The seam counts each insert: killed at the one after the k-th.
        auto killed = t.record({{"MVK_FAULT", std::to_string(k + 1) + ":kill"}}, HUBSTAT_SEAM_BIN);
        // Shows that the kill really took place; otherwise the comparisons below would test an
        // ordinary run.
        EXPECT_NE(killed.status, 0) << "kill after " << k;
        // Holds only if the inserts of a run become visible together: after a kill at the 13th
        // insert, the 12 before it must not be seen.
        EXPECT_EQ(t.csv({}), before) << "kill after " << k;  // nothing of the killed run
        // No repair step comes between the kill and this run: recording again is all that is
        // needed, and it must find the same 7 records new.
        auto again = t.record();
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find(", 7 new added"), std::string::npos) << again.out;
        EXPECT_EQ(t.csv({}), PER_DAY) << "kill after " << k;
    }
}

// The first run, which makes the store, writes through the rollback
// journal: killed, it leaves a store without records, which the next run
// fills and puts in WAL mode.
TEST(HubstatHistory, KilledFirstRecordLeavesAnEmptyStore) {
    HistoryTree t;
    t.logs_after_run(3);
    // Killed at the 5th of 14 inserts, while the store is still being filled for the first time.
    auto killed = t.record({{"MVK_FAULT", "5:kill"}}, HUBSTAT_SEAM_BIN);
    EXPECT_NE(killed.status, 0);
    // Just the header, and csv() also expects status 0: a store without records is a valid one to
    // report from, not an error.
    EXPECT_EQ(t.csv({}), "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n");
    auto again = t.record();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "14 records read, 14 new added to c:\\waffle\\admin\\history.db\n");
    EXPECT_EQ(t.csv({}), PER_DAY);
    // The journal of the killed run must have been dealt with and removed, not left behind for a
    // later opening.
    EXPECT_FALSE(t.exists("c/waffle/admin/history.db-journal"));
}

// --- The schema and its migrations -------------------------------------------

struct Db {
    sqlite3* db = nullptr;
    // sqlite3_open makes the file if there is none, which lets the migration tests lay down a
    // store of an old version before hubstat has run.
    explicit Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    // The tests keep a Db in a block of its own when hubstat runs afterwards, so that this
    // connection is closed by then and takes no part in the run.
    ~Db() { sqlite3_close(db); }
    bool exec(const std::string& sql) const { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Gives the first column of the first row as a number, or -1 if the statement does not compile
    // or yields no row. A check for a count of 0 can therefore not pass because of a query that
    // failed.
    long long number(const std::string& sql) const {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        const long long v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
};

TEST(HubstatStore, NewStoreIsAtTheLatestVersionInWalMode) {
    HistoryTree t;
    t.logs_after_run(1);
    ASSERT_EQ(t.record().status, 0);
    Db db(t.path("c/waffle/admin/history.db"));
    EXPECT_EQ(db.number("PRAGMA user_version"), 3);
    // The same number as the 1215652435 that the hand-made stores below set. It marks a database
    // as a history store.
    EXPECT_EQ(db.number("PRAGMA application_id"), 0x48756253);
    EXPECT_EQ(db.number("SELECT count(*) FROM record"), 7);
    EXPECT_EQ(db.number("SELECT count(*) FROM run"), 1);
    // The run's own count must agree with the records that point to it, checked in the next line.
    EXPECT_EQ(db.number("SELECT added FROM run"), 7);
    EXPECT_EQ(db.number("SELECT count(*) FROM record WHERE run = 1"), 7);
    sqlite3_stmt* s = nullptr;
    // journal_mode is text, so number() cannot fetch it. WAL mode is kept in the database file,
    // which is why a new connection sees what hubstat set. The text belongs to the statement and
    // must be read before sqlite3_finalize.
    sqlite3_prepare_v2(db.db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
}

// A store written by the first version (records only, no runs) is brought
// up to date when it is opened, its records kept; recording then goes on.
TEST(HubstatStore, VersionOneStoreIsMigratedAndKeepsItsRecords) {
    HistoryTree t;
    {
        // Writes the old schema by hand, since the hubstat under test makes stores of the latest
        // version only. The SQL has to stay as version 1 wrote it; adapting it to a later schema
        // would leave the migration untested.
        Db db(t.path("c/waffle/admin/history.db"));
        ASSERT_TRUE(db.exec(
            "CREATE TABLE record ("
            " kind INTEGER NOT NULL, date TEXT NOT NULL, site TEXT NOT NULL, sender TEXT NOT NULL,"
            " recipient TEXT NOT NULL, bytes INTEGER NOT NULL, text TEXT NOT NULL, occurrence INTEGER NOT NULL,"
            " UNIQUE (kind, text, occurrence));"
            "CREATE INDEX record_date ON record (date);"
            "INSERT INTO record VALUES (1, '1994-03-05 14:07', 'alpha', 'joe', 'bob', 1000,"
            " '05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>', 0);"
            "PRAGMA user_version = 1; PRAGMA application_id = 1215652435;"));
    }
    // A report is enough to bring the store up to date; no recording is needed. It goes through
    // both steps at once, from version 1 to 3.
    EXPECT_EQ(t.csv({}), "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
                         "1994-03-05,alpha,1,1000,0,0,1,1000\r\n");
    {
        Db db(t.path("c/waffle/admin/history.db"));
        EXPECT_EQ(db.number("PRAGMA user_version"), 3);
        // Version 1 knew no runs. Its records are kept with a NULL run, and no run is made up for
        // them.
        EXPECT_EQ(db.number("SELECT count(*) FROM run"), 0);
        EXPECT_EQ(db.number("SELECT count(*) FROM record WHERE run IS NULL"), 1);
    }
    t.logs_after_run(3);
    auto r = t.record();
    ASSERT_EQ(r.status, 0) << r.err;
    // 14 records less the one already stored. This works only if the migration gives the old text
    // the same key that recording makes from the log line.
    EXPECT_NE(r.out.find(", 13 new added"), std::string::npos) << r.out;  // joe's first record was there
    EXPECT_EQ(t.csv({}), PER_DAY);
}

// A store of version 2 (the records with their texts) is brought to
// version 3 (no texts; kind, date and hashed key): its records keep their
// runs and figures, and the logs they came from add nothing when they are
// recorded again, identical records of one log included.
TEST(HubstatStore, VersionTwoStoreLosesItsTextsAndKeepsItsRecordsAndKeys) {
    HistoryTree t;
    {
        Db db(t.path("c/waffle/admin/history.db"));
        // The second run is stored only in part, with the twin mails as occurrences 0 and 1, so
        // that a later recording has both old and new records to tell apart. The run column was
        // added last, so it ends each row. Admin records span two lines, joined by a bare line
        // feed without the log's carriage return; the keys made from these texts must match those
        // made from the CRLF logs.
        ASSERT_TRUE(db.exec(
            "CREATE TABLE record ("
            " kind INTEGER NOT NULL, date TEXT NOT NULL, site TEXT NOT NULL, sender TEXT NOT NULL,"
            " recipient TEXT NOT NULL, bytes INTEGER NOT NULL, text TEXT NOT NULL, occurrence INTEGER NOT NULL,"
            " UNIQUE (kind, text, occurrence));"
            "CREATE INDEX record_date ON record (date);"
            "CREATE TABLE run (id INTEGER PRIMARY KEY, at TEXT NOT NULL, added INTEGER NOT NULL);"
            "ALTER TABLE record ADD COLUMN run INTEGER REFERENCES run (id);"
            "INSERT INTO run VALUES (1, '1994-03-05 14:31:00', 7), (2, '1994-03-06 09:31:00', 2);"
            // What version 2 stored of the first run's logs, and of the same mail twice in the second.
            "INSERT INTO record VALUES"
            " (1, '1994-03-05 14:07', 'alpha', 'joe', 'bob', 1000,"
            "  '05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>', 0, 1),"
            " (1, '1994-03-05 14:08', '(routed, site not logged)', 'x@far.org', 'ann', 500,"
            "  '05-Mar-1994 14:08 From: <x@far.org>, To: <ann>, Laenge: <500>', 0, 1),"
            " (1, '1994-03-05 14:09', 'beta', 'ann', 'carl', 200,"
            "  '05-Mar-1994 14:09 U: <ann>, M: <carl>, S: <beta>, Len: <200>', 0, 1),"
            " (2, '1994-03-05 14:10', 'alpha', 'bob@alpha', 'joe', 700,"
            "  '05-Mar-1994 14:10 Site: alpha, To: joe, From:  bob@alpha, Len: 700', 0, 1),"
            " (2, '1994-03-05 14:11', 'beta', 'carl@beta', 'ann', 100,"
            "  '05-Mar-1994 14:11 Site: beta, To: ann, From:  carl@beta, Len: 100', 0, 1),"
            " (4, '1994-03-05 14:09', 'beta', 'carl', '',  0,"
            "  '05-Mar-1994 14:09 -- Job: 12 -- Sender: carl' || char(10) ||"
            "  '                     beta: bighub.org  ->  beta.example.net', 0, 1),"
            " (3, '1994-03-05 14:09', 'beta', 'carl', 'sales@x.example', 0,"
            "  '05-Mar-1994 14:09 -- Job: 12 -- Sender: carl' || char(10) ||"
            "  '                     Mail refused (WALL) : sales@x.example', 0, 1),"
            " (1, '1994-03-06 09:00', 'alpha', 'joe', 'bob', 300,"
            "  '06-Mar-1994 09:00 U: <joe>, M: <bob>, S: <alpha>, Len: <300>', 0, 2),"
            " (1, '1994-03-06 09:00', 'alpha', 'joe', 'bob', 300,"
            "  '06-Mar-1994 09:00 U: <joe>, M: <bob>, S: <alpha>, Len: <300>', 1, 2);"
            "PRAGMA user_version = 2; PRAGMA application_id = 1215652435;"));
    }
    // This report does the migration. The end date leaves out the two mails of 6 March and gives
    // the figures of the first run.
    EXPECT_EQ(t.csv({"--to", "1994-03-05"}),
              "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
              "1994-03-05,\"(routed, site not logged)\",1,500,0,0,1,500\r\n"
              "1994-03-05,alpha,1,1000,1,700,2,1700\r\n"
              "1994-03-05,beta,1,200,1,100,2,300\r\n");
    {
        Db db(t.path("c/waffle/admin/history.db"));
        EXPECT_EQ(db.number("PRAGMA user_version"), 3);
        // The seven records of the first run and the twins of the second. Had the migration
        // dropped the occurrence without working it into the key, the twins would fall together
        // and 8 would be left.
        EXPECT_EQ(db.number("SELECT count(*) FROM record"), 9);
        EXPECT_EQ(db.number("SELECT count(*) FROM record WHERE run = 2"), 2);
        EXPECT_EQ(db.number("SELECT count(*) FROM run"), 2);
        EXPECT_EQ(db.number("SELECT count(*) FROM pragma_table_info('record') WHERE name IN ('text', 'occurrence')"), 0);
        EXPECT_EQ(db.number("SELECT count(*) FROM sqlite_schema WHERE name = 'record_date'"), 0);
        EXPECT_EQ(db.number("PRAGMA freelist_count"), 0);  // the texts' room given back
    }
    t.logs_after_run(3);
    auto r = t.record();
    ASSERT_EQ(r.status, 0) << r.err;
    // Nine of the 14 are known by their migrated keys. New are carl's mail, the received mail and
    // the refusal of 6 March, and the two records of April.
    EXPECT_EQ(r.out, "14 records read, 5 new added to c:\\waffle\\admin\\history.db\n");
    EXPECT_EQ(t.csv({}), PER_DAY);
    EXPECT_EQ(t.record().out, "14 records read, 0 new added to c:\\waffle\\admin\\history.db\n");
}

// Identical lines carry the same minute; when the clock goes back (the hour
// that repeats when summer time ends), a line's twins may stand before the
// minutes just read, and each still counts once.
TEST(HubstatStore, IdenticalLinesCountOnceEachWhenTheClockGoesBack) {
    // a, b, c and d are four different lines. In the first case the log jumps from 02:59 to 02:00
    // and back up, so the copies of b stand on both sides of c and after d.
    const std::string a = "27-Oct-1996 02:58 Site: alpha, To: joe, From:  bob@alpha, Len: 10\n";
    const std::string b = "27-Oct-1996 02:59 Site: alpha, To: joe, From:  bob@alpha, Len: 20\n";
    const std::string c = "27-Oct-1996 02:00 Site: beta, To: ann, From:  carl@beta, Len: 30\n";
    const std::string d = "27-Oct-1996 03:00 Site: beta, To: ann, From:  carl@beta, Len: 40\n";
    // Minutes 20 down to 1, written twice: 20 different texts, each with its twin 20 lines further
    // on and a step back before nearly every line. Looking for twins only among neighbouring lines
    // would miss them all.
    std::string many_steps_back;  // twenty minutes back one by one, twice
    for (int round = 0; round < 2; ++round)
        for (int minute = 20; minute > 0; --minute)
            many_steps_back += mail_line_at(minute);
    // `first` and `last` are the messages before and after `more` is added; `csv` is the final
    // report without its header. In the first case a occurs 3 times and b 4 times, so alpha has 7
    // mails and 3 * 10 + 4 * 20 = 110 bytes.
    const struct {
        const char* name;
        std::string log, more;  // the log, and what it has at the next run
        const char* first;
        const char* last;
        const char* csv;
    } cases[] = {
        {"SummerTimeEnds", a + b + b + c + b + a + d + b, a,
         "8 records read, 8 new added to c:\\waffle\\admin\\history.db\n",
         "9 records read, 1 new added to c:\\waffle\\admin\\history.db\n",
         "1996-10-27,alpha,0,0,7,110,7,110\r\n1996-10-27,beta,0,0,2,70,2,70\r\n"},
        {"ManyStepsBack", many_steps_back, many_steps_back.substr(0, many_steps_back.find('\n') + 1),
         "40 records read, 40 new added to c:\\waffle\\admin\\history.db\n",
         "41 records read, 1 new added to c:\\waffle\\admin\\history.db\n",
         "1996-10-27,alpha,0,0,41,41,41,41\r\n"},
    };
    for (const auto& k : cases) {
        HistoryTree t;
        // Only the mail log is given: a recording does not need all three.
        const std::vector<std::string> record = {"--maillog", CNT, "--record", DB};
        t.write("c/waffle/admin/mailcnt", crlf(k.log));
        auto r = t.hubstat(record);
        EXPECT_EQ(r.out, k.first) << k.name << ": " << r.err;
        // The repeated lines must get the same occurrence numbers on each reading, or some of them
        // would be added again here.
        EXPECT_NE(t.hubstat(record).out.find(", 0 new added"), std::string::npos) << k.name;
        // The added line is a copy of one that already stands early in the log, so exactly one
        // more occurrence is new. The summary's total of 1 does not match the lines, and need not:
        // the figures come from the mail lines.
        t.write("c/waffle/admin/mailcnt", crlf(k.log + k.more + mail_block("27-Oct-1996 03:30", {{"joe", 1}})));
        EXPECT_EQ(t.hubstat(record).out, k.last) << k.name;
        EXPECT_EQ(t.csv({}), std::string("period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n") +
                                 k.csv)
            << k.name;
    }
}

// Two records whose first hash is the same are both kept: the second goes
// under the next free hash, and is found there again.
TEST(HubstatStore, RecordsWhoseHashIsTakenAreStoredUnderTheNextFreeOne) {
    HistoryTree t;
    const std::string line = "05-Mar-1994 14:10 Site: alpha, To: joe, From:  bob@alpha, Len: 700";
    // Recording an empty log makes a store with the current schema, into which a row can then be
    // put by hand.
    t.write("c/waffle/admin/mailcnt", "");
    const std::vector<std::string> record = {"--maillog", CNT, "--record", DB};
    ASSERT_EQ(t.hubstat(record).status, 0);
    // The key the line will get at its first occurrence, made from the text without its line end.
    // The occurrence is part of the key.
    const hubstat::RecordKey key = hubstat::record_key(hubstat::Kind::Received, line, 0);
    {
        Db db(t.path("c/waffle/admin/history.db"));
        // Takes up the hash in advance: the row has the same kind, date and hash, but a check
        // value with its lowest bit flipped, so it stands for another record. The values follow
        // the column order of version 3, with no run.
        ASSERT_TRUE(db.exec("INSERT INTO record VALUES (2, '1994-03-05 14:10', " + std::to_string(key.hash) + ", " +
                            std::to_string(key.check ^ 1) + ", 'other', 'x', 'y', 5, NULL)"));
    }
    t.write("c/waffle/admin/mailcnt", crlf(line + "\n"));
    // The hash alone would make the line look like a known record. The differing check value shows
    // that it is not, so it must be stored beside the other one.
    EXPECT_EQ(t.hubstat(record).out, "1 record read, 1 new added to c:\\waffle\\admin\\history.db\n");
    // The search has to go on past the taken hash in the same way as the insert did, or the record
    // would be added again at each recording.
    EXPECT_EQ(t.hubstat(record).out, "1 record read, 0 new added to c:\\waffle\\admin\\history.db\n");
    EXPECT_EQ(t.csv({}), "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n"
                         "1994-03-05,alpha,0,0,1,700,1,700\r\n"
                         "1994-03-05,other,0,0,1,5,1,5\r\n");
    Db db(t.path("c/waffle/admin/history.db"));
    // The next hash is the first one plus 1. It is added as unsigned so that the largest signed
    // value wraps to the smallest one; a signed addition would be undefined there.
    EXPECT_EQ(db.number("SELECT count(*) FROM record WHERE site = 'alpha' AND hash = " +
                        std::to_string(static_cast<long long>(static_cast<unsigned long long>(key.hash) + 1))),
              1);
}

// The keys of stored records are made with SipHash-2-4: the published test
// vectors, and one record's key, which no later version may change.
TEST(HubstatStore, RecordKeysAreFixed) {
    // The key is the bytes 0 to 15, read as two little-endian words, and the longest message is
    // the bytes 0 to 14. The three lengths cover an empty message, a short tail, and one full
    // block of 8 bytes with the longest tail of 7.
    const unsigned long long k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    std::string fifteen;
    for (char c = 0; c < 15; ++c) fifteen += c;
    EXPECT_EQ(hubstat::siphash24(k0, k1, ""), 0x726fdb47dd0e0e31ULL);
    // The count is needed to pass a string that holds one zero byte; a plain "\0" literal would
    // convert to an empty string.
    EXPECT_EQ(hubstat::siphash24(k0, k1, std::string(1, '\0')), 0x74f839c593dc67fdULL);
    EXPECT_EQ(hubstat::siphash24(k0, k1, fifteen), 0xa129ca6149be45e5ULL);
    const hubstat::RecordKey key =
        hubstat::record_key(hubstat::Kind::Sent, "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>", 1);
    // The key of a second occurrence. If this value changed, stores already written would no
    // longer recognise their records, and the next recording would add them all again. Both halves
    // are signed because SQLite stores signed 64-bit integers.
    EXPECT_EQ(key.hash, 2069603687354263418LL);
    EXPECT_EQ(key.check, -4630346249713112279LL);
}

// The first case carries the right application_id but a schema from the future; the second is a
// database without that mark. Both recording and reporting must turn them down with status 1.
TEST(HubstatStore, StoresItCannotUseAreRefusedUntouched) {
    const struct {
        const char* name;
        const char* sql;
        const char* err;
    } cases[] = {
        {"NewerVersion", "PRAGMA application_id = 1215652435; PRAGMA user_version = 99;",
         "hubstat: cannot update history store c:\\waffle\\admin\\history.db: its schema version 99 is newer than "
         "this hubstat's (3)\n"},
        {"OtherDatabase", "CREATE TABLE accounts (id INTEGER);",
         "hubstat: cannot open history store c:\\waffle\\admin\\history.db: it is no hubstat history store\n"},
    };
    for (const auto& c : cases) {
        HistoryTree t;
        {
            Db db(t.path("c/waffle/admin/history.db"));
            ASSERT_TRUE(db.exec(c.sql)) << c.name;
        }
        t.logs_after_run(1);
        // Read after the Db above is closed and before the first run. The same bytes are expected
        // after a recording and a report have both failed.
        const std::string before = t.read("c/waffle/admin/history.db");
        auto r = t.record();
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto q = t.hubstat({"--db", DB});
        EXPECT_EQ(q.status, 1) << c.name;
        EXPECT_TRUE(t.read("c/waffle/admin/history.db") == before) << c.name;
    }
    HistoryTree t;
    auto missing = t.hubstat({"--db", DB});
    EXPECT_EQ(missing.status, 1);
    // The 63 characters reach up to and including the colon and space after the store's name. The
    // reason that follows is not compared.
    EXPECT_EQ(missing.err.substr(0, 63), "hubstat: cannot open history store c:\\waffle\\admin\\history.db: ") << missing.err;
    EXPECT_FALSE(t.exists("c/waffle/admin/history.db"));  // a report never makes a store
}

TEST(HubstatStore, CommandLineErrors) {
    // `err` is only the start of the expected message, since the usage text follows it. The cases
    // take in both ways to give a value, "--top 0" and "--top=ten".
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"RecordAndDb", {"--accounting", ADM, "--record", DB, "--db", DB}, "hubstat: --record and --db do not go together\n"},
        {"RecordWithReportOption", {"--accounting", ADM, "--record", DB, "--by", "month"},
         "hubstat: --record only records: report in a run of its own\n"},
        {"RecordWithoutLog", {"--record", DB}, "hubstat: no log given\n"},
        {"DbWithLog", {"--db", DB, "--maillog", CNT}, "hubstat: --db reports from the store: give no log with it\n"},
        {"BadDate", {"--db", DB, "--from", "1994-13-01"}, "hubstat: --from needs a date YYYY-MM-DD\n"},
        {"DateNotIso", {"--db", DB, "--to", "05-Mar-1994"}, "hubstat: --to needs a date YYYY-MM-DD\n"},
        {"FromAfterTo", {"--db", DB, "--from", "1994-03-06", "--to", "1994-03-05"},
         "hubstat: --from 1994-03-06 is after --to 1994-03-05\n"},
        {"BadPeriod", {"--db", DB, "--by", "year"}, "hubstat: --by needs day, week or month\n"},
        {"TopZero", {"--db", DB, "--top", "0"}, "hubstat: --top needs a number from 1 to 999999\n"},
        {"TopNotANumber", {"--db", DB, "--top=ten"}, "hubstat: --top needs a number from 1 to 999999\n"},
        {"BadFormat", {"--db", DB, "--format", "xml"}, "hubstat: --format needs text, csv or json\n"},
        {"TopTwice", {"--db", DB, "--top", "3", "--top", "3"}, "hubstat: --top given twice\n"},
    };
    for (const auto& c : cases) {
        HistoryTree t;
        // The logs are there, so the recording cases could have worked: the error must come from
        // the options and not from a missing file.
        t.logs_after_run(1);
        // The snapshot shows that the options are checked before anything is written: no store may
        // be made even where --record names one.
        const auto before = t.snapshot();
        auto r = t.hubstat(c.args);
        // Wrong options give status 2, while a store that cannot be used gives 1.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("Usage: hubstat"), std::string::npos) << c.name;
        EXPECT_EQ(t.snapshot(), before) << c.name;
    }
}

// --- Whole runs over the example tree -----------------------------------------

// The example tree; before each later run the jobs of the run before are
// gone (delivered), and the example's jobs come again under new numbers.
class ExampleHub : public HostTree {
public:
    // Works on a copy, as the programs and next_jobs() change the tree. The files in EXAMPLES_DIR
    // stay as they are and serve as the source for each new set of jobs.
    ExampleHub() { fs::copy(EXAMPLES_DIR, root(), fs::copy_options::recursive); }

    // Sets up the spool for a later run, with `run` counted from 1. Job numbers change but the
    // lengths of the files do not, so each run logs the figures of ONE_RUN again.
    void next_jobs(int run) const {
        const std::string spool = path("c/waffle/spool");
        for (const char* site : {"alpha", "beta", "gamma"}) {
            // Removes what is left of the jobs of the run before, except the .keep file in each
            // site's directory.
            for (const auto& entry : fs::directory_iterator(spool + "/" + site))
                if (entry.path().filename() != ".keep") fs::remove(entry.path());
            for (const auto& entry : fs::directory_iterator(std::string(EXAMPLES_DIR) + "/c/waffle/spool/" + site)) {
                const std::string name = entry.path().filename();
                if (name == ".keep") continue;
                // File names start with the four-digit job number; the rest of the name is kept as
                // it is.
                const std::string number = name.substr(0, 4);
                char renumbered[8];
                // Counted from the example's own number each time: 0102 becomes 0502 for run 1 and
                // 0902 for run 2. The result has to stay at four digits, or file sizes and the
                // figures expected from them would shift.
                std::snprintf(renumbered, sizeof renumbered, "%04d", std::stoi(number) + 400 * run);
                std::string content = read_host(entry.path());
                // Replaces the number wherever it stands in the file, so that references between
                // the files of a job still fit. The loop ends because the new number differs from
                // the old one, which needs a `run` of at least 1.
                for (size_t at; (at = content.find(number)) != std::string::npos;) content.replace(at, 4, renumbered);
                write("c/waffle/spool/" + std::string(site) + "/" + renumbered + name.substr(4), content);
            }
        }
    }

    // Runs Morvik or Telvarn with its configuration file as the only argument. The log paths in
    // the environment are the ones hubstat is given later, so the records pass from one program to
    // the other through the files alone. MVK_DEMO_RECORD is a host path, unlike the DOS paths
    // above it.
    RunResult program(const char* bin, const char* cfg, bool enhanced_logging) const {
        std::map<std::string, std::string> env = {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                                                  {"WAFADMIN", LOG},
                                                  {"WAFDOMAIN", "bighub.org"},
                                                  {"WAFSUBDOMAIN", "sites.bighub.org"},
                                                  {"MAILAMOUNT", ADM},
                                                  {"MVK_DEMO_RECORD", path("programs.log")}};
        if (enhanced_logging) env["MVKDEBUG"] = "1";
        return run(bin, {cfg}, env);
    }

    // Leaves the clock alone, unlike HistoryTree's version, as no test here compares the time of
    // the report.
    RunResult hubstat(const std::vector<std::string>& args) const { return run(HUBSTAT_BIN, args, {}); }

private:
    // Opened as binary so that the line ends, and with them the lengths, are copied unchanged.
    static std::string read_host(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

struct Figures {
    // The zeros let per_site() add to a new map entry straight away.
    long long sent_mails = 0, sent_bytes = 0, received_mails = 0, received_bytes = 0;
    bool operator==(const Figures&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it when a comparison of the maps
// fails.
void PrintTo(const Figures& f, std::ostream* os) {
    *os << "sent " << f.sent_mails << "/" << f.sent_bytes << ", received " << f.received_mails << "/"
        << f.received_bytes;
}

// The fields of one CSV line; a field in double quotes may hold commas.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field, and each comma outside quotes opens another. The start of a row
    // such as 1994-03,"(routed, site not logged)",1 gives three fields, as the comma inside the
    // quotes is kept as text.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside a quoted field stands for one quote. This must be tested before
        // the plain quote below, which would end the field there.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Sums of the CSV rows per site, over all months (a run may fall in the
// next month); every period must be a month.
std::map<std::string, Figures> per_site(const std::string& csv) {
    std::map<std::string, Figures> out;
    std::istringstream in(csv);
    std::string line;
    // Reads past the header line.
    std::getline(in, line);
    while (std::getline(in, line)) {
        // The report ends its lines with CRLF and getline takes off only the line feed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = csv_fields(line);
        EXPECT_EQ(f.size(), 8u) << line;
        // EXPECT does not stop the function, so a row of the wrong size is passed over before its
        // fields are indexed.
        if (f.size() != 8) continue;
        // The length is enough to tell the periods apart: 1994-03 has 7 characters, a week such as
        // 1994-W09 has 8 and a day 10.
        EXPECT_EQ(f[0].size(), 7u) << line;  // YYYY-MM
        Figures& s = out[f[1]];
        // The last two columns are sums of these four and are left out.
        s.sent_mails += std::stoll(f[2]), s.sent_bytes += std::stoll(f[3]);
        s.received_mails += std::stoll(f[4]), s.received_bytes += std::stoll(f[5]);
    }
    return out;
}

// What one run over the example's jobs logs: Morvik charges each mail job
// with the size of its data file, routed mail (alpha's 0102, 337 bytes)
// under the site whose spool held it; Telvarn logs the body lengths of the
// mail for local users that came in from each site.  The summary drops the
// routed mail's site from the accounting log: only Morvik's enhanced
// logging keeps it (in the admin log), else it counts for no known site.
const std::map<std::string, Figures> ONE_RUN = {
    {"alpha", {2, 365 + 337, 2, 132 + 37}},
    {"beta", {2, 260 + 240, 1, 81}},
    {"gamma", {2, 215 + 146, 1, 14}},
};
// Differs from ONE_RUN only in the routed mail: its 337 bytes move from alpha, which keeps one
// mail of 365, to the row without a site. The received figures are the same.
const std::map<std::string, Figures> ONE_RUN_ROUTED_SITE_LOST = {
    {"(routed, site not logged)", {1, 337, 0, 0}},
    {"alpha", {1, 365, 2, 132 + 37}},
    {"beta", {2, 260 + 240, 1, 81}},
    {"gamma", {2, 215 + 146, 1, 14}},
};

TEST(HubstatWholeRun, MonthlyFiguresFromTheStoreAreTheSumsOfWhatTheRunsLogged) {
    const struct {
        const char* name;
        bool enhanced_logging;
        const std::map<std::string, Figures>& one_run;
    } cases[] = {{"EnhancedLogging", true, ONE_RUN}, {"PlainLogging", false, ONE_RUN_ROUTED_SITE_LOST}};
    for (const auto& c : cases) {
        ExampleHub t;
        const int RUNS = 3;
        const std::vector<std::string> record = {"--accounting", ADM, "--maillog", CNT, "--adminlog", LOG, "--record", DB};
        for (int run = 0; run < RUNS; ++run) {
            // The first run uses the jobs that came with the copied tree.
            if (run > 0) t.next_jobs(run);
            auto m = t.program(MORVIK_BIN, "c:\\waffle\\morvik\\morvik.cfg", c.enhanced_logging);
            ASSERT_EQ(m.status, 0) << c.name << " run " << run << ": " << m.out << m.err;
            // Telvarn's status tells of a recipient that is not local.
            t.program(TELVARN_BIN, "c:\\waffle\\telvarn\\telvarn.cfg", c.enhanced_logging);
            auto r = t.hubstat(record);
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            // Six sent and four received mails make ten of the 15; the other five come from the
            // admin log. The number is the same with enhanced logging, so the trace lines must not
            // count as records. Runs may fall in the same minute and log equal lines, and even
            // then each run has to add all 15.
            EXPECT_NE(r.out.find(", 15 new added"), std::string::npos) << c.name << " run " << run << ": " << r.out;
        }
        // The summaries kept no routed length line, and left one block each.
        const std::string adm = t.read("c/waffle/admin/mailadm");
        // Looks for the routed length line at the start of a line; in the other accounting lines
        // "S: <" stands further along.
        EXPECT_EQ(adm.find("\nS: <"), std::string::npos) << c.name;
        EXPECT_EQ(adm.find("Amount:"), adm.rfind("Amount:")) << c.name;
        auto again = t.hubstat(record);
        EXPECT_NE(again.out.find(", 0 new added"), std::string::npos) << c.name << ": " << again.out;

        auto csv = t.hubstat({"--db", DB, "--by", "month", "--format", "csv"});
        ASSERT_EQ(csv.status, 0) << c.name << ": " << csv.err;
        std::map<std::string, Figures> expected;
        // Each run logs the same figures, so the store must hold three times those of one run:
        // alpha's 702 sent bytes become 2106 with enhanced logging.
        for (const auto& [site, f] : c.one_run)
            expected[site] = {RUNS * f.sent_mails, RUNS * f.sent_bytes, RUNS * f.received_mails, RUNS * f.received_bytes};
        EXPECT_EQ(per_site(csv.out), expected) << c.name << ":\n" << csv.out;

        auto text = t.hubstat({"--db", DB});
        // One refusal of carl's mail under beta in each of the three runs. It is found in both
        // modes, so this site does not depend on enhanced logging.
        EXPECT_NE(text.out.find("\nbeta  carl           3\n"), std::string::npos) << c.name << ": " << text.out;
    }
}

}  // namespace
