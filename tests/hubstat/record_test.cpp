// hubstat in the scheduled run: --record records every log it can open
// and names the others, and the store and the page may be host paths
// (the package keeps the store in /var/lib/morvik, outside the drives).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hosttree.h"

namespace {

using testing_support::crlf;
using testing_support::HostTree;
using testing_support::RunResult;

// Runs the hubstat program on a temporary host tree and checks its exit status, its standard
// output and its standard error. The tree's c directory stands for drive C:, and store lies beside
// it, outside the drives. The logs are named by DOS paths and the history store mostly by a host
// path, so both kinds of name are used in one command line. A table of cases decides which logs
// exist for the first run, and a second run on the same store shows what that run left to be
// recorded. The last test follows one store through recording, reporting and a failed open.
const char* const ADM = "c:\\waffle\\admin\\mailadm";
const char* const CNT = "c:\\waffle\\admin\\mailcnt";
const char* const LOG = "c:\\waffle\\admin\\morvik.log";

// Makes the two directories the tests write into. The logs need c/waffle/admin, and store must
// exist beforehand because a store in a directory that is not there cannot be opened.
struct RecordTree : HostTree {
    RecordTree() {
        mkdir("c/waffle/admin");
        mkdir("store");
    }
    RunResult hubstat(const std::vector<std::string>& args) const { return run(HUBSTAT_BIN, args, {}); }
};

// status and read go together: with at least one log the run ends with 0 and prints its counts,
// with none it ends with 1 and read is null.
struct MissingLogCase {
    const char* name;
    bool accounting, maillog, adminlog;  // which logs exist
    int status;
    const char* read;      // "N records read, M new added to"
    const char* stderr_;   // what standard error says
};

// The accounting log holds 2 records, the mail log 1 and the admin log 1, so 2 + 1 + 1 = 4 with
// the three present and 3 without the mail log. The messages come in the order accounting, mail,
// admin.
const MissingLogCase MISSING_LOG_CASES[] = {
    {"all_there", true, true, true, 0, "4 records read, 4 new added to ", ""},
    {"no_mail_log_yet", true, false, true, 0, "3 records read, 3 new added to ",
     "hubstat: cannot open mail log c:\\waffle\\admin\\mailcnt: No such file or directory, not recorded\n"},
    {"only_the_mail_log", false, true, false, 0, "1 record read, 1 new added to ",
     "hubstat: cannot open accounting log c:\\waffle\\admin\\mailadm: No such file or directory, not recorded\n"
     "hubstat: cannot open admin log c:\\waffle\\admin\\morvik.log: No such file or directory, not recorded\n"},
    {"none", false, false, false, 1, nullptr,
     "hubstat: cannot open accounting log c:\\waffle\\admin\\mailadm: No such file or directory, not recorded\n"
     "hubstat: cannot open mail log c:\\waffle\\admin\\mailcnt: No such file or directory, not recorded\n"
     "hubstat: cannot open admin log c:\\waffle\\admin\\morvik.log: No such file or directory, not recorded\n"},
};

class RecordMissingLog : public testing::TestWithParam<MissingLogCase> {};

TEST_P(RecordMissingLog, RecordsTheLogsItCanOpenAndNamesTheOthers) {
    const MissingLogCase& c = GetParam();
    RecordTree t;
    if (c.accounting)
        t.write("c/waffle/admin/mailadm", crlf("05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>\n"
                                               "05-Mar-1994 14:09 U: <ann>, M: <carl>, S: <beta>, Len: <200>\n"));
    if (c.maillog) t.write("c/waffle/admin/mailcnt", crlf("05-Mar-1994 14:10 Site: alpha, To: joe, From:  bob@alpha, Len: 700\n"));
    // These two lines count as one record: the indented line continues the one with the date.
    if (c.adminlog)
        t.write("c/waffle/admin/morvik.log", crlf("05-Mar-1994 14:09 -- Job: 12 -- Sender: carl\n"
                                                  "                     Mail refused (WALL) : sales@x.example\n"));
    const std::string db = t.path("store/history.db");
    const RunResult r = t.hubstat({"--accounting", ADM, "--maillog", CNT, "--adminlog", LOG, "--record", db});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.stderr_);
    // With no log opened nothing may reach standard output, and there is no first recording for
    // the second run to build on.
    if (c.read == nullptr) {
        EXPECT_EQ(r.out, "");
        return;
    }
    EXPECT_EQ(r.out, c.read + db + "\n");
    // What was not recorded now is recorded by the next run that finds it.
    t.write("c/waffle/admin/mailcnt", crlf("05-Mar-1994 14:10 Site: alpha, To: joe, From:  bob@alpha, Len: 700\n"));
    // Names the mail log alone, so the count of records read is 1 in each case.
    const RunResult again = t.hubstat({"--maillog", CNT, "--record", db});
    EXPECT_EQ(again.status, 0) << again.err;
    // If the first run had the mail log, the same line is read again but is already in the store:
    // 1 read, 0 new. Otherwise it is new now.
    EXPECT_EQ(again.out, std::string("1 record read, ") + (c.maillog ? "0" : "1") + " new added to " + db + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordMissingLog, testing::ValuesIn(MISSING_LOG_CASES),
                         [](const testing::TestParamInfo<MissingLogCase>& i) { return std::string(i.param.name); });

TEST(HubstatHostPaths, StoreAndPageOutsideTheDrivesAreNamedAsGiven) {
    RecordTree t;
    t.write("c/waffle/admin/mailadm", crlf("05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1000>\n"));
    const std::string db = t.path("store/history.db"), page = t.path("store/report.htm");
    RunResult r = t.hubstat({"--accounting", ADM, "--record", db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(t.exists("store/history.db"));
    EXPECT_FALSE(t.exists("c/store"));  // not a path on drive C:

    r = t.hubstat({"--db", db, "--format", "csv", "--html", page});
    ASSERT_EQ(r.status, 0) << r.err;
    // One mail of 1000 bytes for site alpha on that day. The search stops at the comma, so the
    // fields behind it are left open.
    EXPECT_NE(r.out.find("1994-03-05,alpha,1,1000,"), std::string::npos) << r.out;
    // The closing tag shows that the page was written through to its end.
    EXPECT_NE(t.read("store/report.htm").find("</html>"), std::string::npos);

    // Errors name the path as it was given.
    const std::string nowhere = t.path("nodir/history.db");
    r = t.hubstat({"--accounting", ADM, "--record", nowhere});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 compared with 0 asks whether the text starts this way; the system's
    // reason after the colon is not pinned.
    EXPECT_EQ(r.err.rfind("hubstat: cannot open history store " + nowhere + ": ", 0), 0u) << r.err;
    // A DOS path that uses "/" as its separator is no host path.
    r = t.hubstat({"--accounting", ADM, "--record", "c:/waffle/admin/h.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(t.exists("c/waffle/admin/h.db"));
}

}  // namespace
