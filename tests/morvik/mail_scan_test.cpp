// The mail job scan in whole runs: new jobs told from old, the screen
// report, the counter, the accounting records of internal, routed and
// address senders, lengths, and bad input.  Also the spool names of jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "common/platform/dosfs.h"
#include "common/services.h"

#include "morvik/mail/mail.h"
#include "morvik/mail/users.h"
#include "morvik/run/settings.h"

#include "tests/morvik/mail_tree.h"

namespace {

using testing_support::crlf;
using testing_support::dat_of;
using testing_support::HostTree;
using testing_support::MailTree;
using testing_support::xqt_of;

// The name is padded to ten columns, so "Site: " plus the name fills 16 characters. Tests that
// expect a second job line for the same site therefore start it with 16 blanks.
const std::string SITE = "\nSite: site1     ";

// Case-sensitive search anywhere in the text. An empty part is found in any text, so a check built
// from an empty string would always pass.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Numbers below 1000 gain leading zeros up to four digits, while longer ones pass through uncut:
// 42 gives 0042.dat and 12345 gives 12345.xqt. The last row is the largest signed 32-bit value.
TEST(SpoolNames, DigitsPaddedToFourUpTo999) {
    const struct {
        long number;
        const char* ext;
        const char* name;
    } cases[] = {{0, ".xqt", "0000.xqt"},    {7, ".xqt", "0007.xqt"},    {42, ".dat", "0042.dat"},
                 {999, ".cmd", "0999.cmd"},  {1000, ".cmd", "1000.cmd"}, {12345, ".xqt", "12345.xqt"},
                 {2147483647, ".dat", "2147483647.dat"}};
    // The number streamed after the check names the failing row, since all rows share this one
    // line.
    for (const auto& c : cases) EXPECT_EQ(morvik::spool_name(c.number, c.ext), c.name) << c.number;
}

// Reading stops at the first character that is not a digit, so 12AB gives 12, and a name without
// leading digits still succeeds with 0. The limit is on the value, not on the digit count:
// 0000000000042 is accepted as 42, while 2147483648 is refused.
TEST(SpoolNames, JobNumberFromTheLeadingDigits) {
    const struct {
        const char* name;
        bool ok;
        long number;
    } cases[] = {{"0042.XQT", true, 42},          {"1234.XQT", true, 1234},       {"ABC.XQT", true, 0},
                 {"12AB.XQT", true, 12},          {"2147483647.XQT", true, 2147483647},
                 {"2147483648.XQT", false, 0},    {"99999999999.XQT", false, 0},
                 {"0000000000042.XQT", true, 42}};
    for (const auto& c : cases) {
        // No row expects -1, so an accepted name whose number was not stored fails the comparison.
        // After a refusal the value of n is left unchecked.
        long n = -1;
        EXPECT_EQ(morvik::job_number_of(c.name, n), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.name;
        }
    }
}

// Both names are built with logging on, but the log must hold the trace of 42 alone: one heading,
// the bare name and the padded name. 1000 already has four digits, needs no shift and adds no
// line.
TEST(SpoolNames, EnhancedLoggingTracesAShiftedName) {
    HostTree tree;
    // The drives are mapped onto the temporary tree first, which is why the DOS path C:\errlog can
    // be read back below as c/errlog.
    dosfs::init(tree.drives(), tree.path("c"));
    mvk::set_errlog_path("C:\\errlog");
    morvik::g() = morvik::Settings{};
    morvik::g().enhanced_logging = true;
    EXPECT_EQ(morvik::spool_name(42, ".xqt"), "0042.xqt");
    EXPECT_EQ(morvik::spool_name(1000, ".xqt"), "1000.xqt");
    EXPECT_EQ(testing_support::undate(tree.read("c/errlog")),
              "DATE -- ADD_ZEROS_TO_FILENAME (next 2 lines)....\r\nDATE -- 42.xqt\r\nDATE -- 0042.xqt\r\n");
    // The settings are global to the process. Without this reset enhanced logging would stay on
    // for later tests and add lines to their error logs.
    morvik::g() = morvik::Settings{};
}

// Fixture for tests that call the sender functions directly in this process instead of starting a
// whole run. They work on the global drive map, error-log path and settings, so each test sets
// these up afresh.
class Senders : public ::testing::Test {
protected:
    void SetUp() override {
        dosfs::init(tree.drives(), tree.path("c"));
        mvk::set_errlog_path("C:\\errlog");
        morvik::g() = morvik::Settings{};
    }
    // Needed because a test here switches body_lengths_only in the global settings, which would
    // otherwise carry over into the next test.
    void TearDown() override { morvik::g() = morvik::Settings{}; }
    // googletest builds a new fixture object for each test, so job files and error logs are not
    // shared between tests.
    HostTree tree;
};

// The name starts at the third character of a U line and runs to the next blank, hence "Ujoe"
// gives "oe". An rnews command replaces what was gathered so far, and a later U line is appended
// to that: joe, then rnews, then x ends as "rnewsx".
TEST_F(Senders, SenderFromTheUserLines) {
    const struct {
        const char* xqt;
        const char* sender;
    } cases[] = {
        {"U joe hub\r\nC rmail bob\r\n", "joe"},
        {"U    joe hub\r\n", "joe"},
        {"U joe\r\nZ\r\nU ann x\r\n", "joeann"},  // user lines among the five are joined
        {"Ujoe\r\n", "oe"},
        {"U\r\n", ""},
        {"U averyverylongname hub\r\n", "averyverylongname"},  // kept whole
        {"U joe\r\nC rnews\r\n", "rnews"},
        {"U joe\r\nC rnews\r\nU x\r\n", "rnewsx"},
        {"Z\r\nZ\r\nZ\r\nZ\r\nZ\r\nU joe\r\n", ""},  // only five lines are read
        {"", ""},
    };
    for (const auto& c : cases) {
        tree.write("c/0042.xqt", c.xqt);
        // A stale value is passed in on purpose: the rows that expect an empty sender show that
        // the old content is dropped and not added to.
        std::string sender = "old";
        bool amountfail = false;
        morvik::find_username("0042.XQT", "site1", sender, amountfail);
        EXPECT_EQ(sender, c.sender) << c.xqt;
        EXPECT_FALSE(amountfail) << c.xqt;
    }
    std::string sender;
    bool amountfail = false;
    testing::internal::CaptureStdout();
    // There is no job 0043 in the tree. A job file that cannot be opened gives the sender "rnews",
    // the same value as a news job, besides a screen message without a line end and a line in the
    // error log.
    morvik::find_username("0043.XQT", "site1", sender, amountfail);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open XQT file 0043.XQT for reading !");
    EXPECT_EQ(sender, "rnews");
    EXPECT_EQ(testing_support::undate(tree.read("c/errlog")), "DATE -- Could not open file 0043.XQT !\r\n");
}

// A "From:" header wins over the envelope line, and of several envelope lines the last one counts.
// An envelope sender keeps the rest of its line, date included ("env Mon"). The field name must
// start the line, so X-Original-From and a folded DKIM list are passed over, and the search stops
// at the empty line before the body.
TEST_F(Senders, RoutedSenderAndLengthFromTheDataFile) {
    const std::string body = "body line\r\n";
    const struct {
        const char* name;
        std::string dat;
        bool onlybody;
        const char* sender;
        // The one explicit length, 11, is the body "body line" with its CR and LF: 9 + 2. It needs
        // both onlybody and a search that reaches the empty line.
        long length;  // -1: the whole file
    } cases[] = {
        {"HeaderSender", "From env\r\nFrom: Real <r@x>\r\n\r\n" + body, false, "Real <r@x>", -1},
        // A "From:" line ends the search before the empty line: full size.
        {"HeaderSenderBody", "From env\r\nFrom: Real <r@x>\r\n\r\n" + body, true, "Real <r@x>", -1},
        {"EnvelopeBody", "From env Mon\r\nSubject: s\r\n\r\n" + body, true, "env Mon", 11},
        {"LastEnvelopeWins", "From a\r\nFrom b\r\n\r\n", false, "b", -1},
        {"NoSender", "Subject: s\r\n\r\nFrom: in the body\r\n", false, "", -1},
        {"FromInsideAHeader", "Subject: From: x\r\nX-Original-From: y\r\n\r\n", false, "", -1},
        {"DkimContinuation", "From env\r\nDKIM: a;\r\n h=From:To:Subject;\r\n\r\n", false, "env", -1},
    };
    for (const auto& c : cases) {
        tree.write("c/0042.dat", c.dat);
        morvik::g().body_lengths_only = c.onlybody;
        std::string from;
        // The execute file's name is passed in, and the function works out the data file's name
        // from it, as the message for 0043.dat below shows.
        const long length = morvik::find_sender_dat("0042.XQT", from);
        EXPECT_EQ(from, c.sender) << c.name;
        EXPECT_EQ(length, c.length < 0 ? static_cast<long>(c.dat.size()) : c.length) << c.name;
    }
    // With no data file the length is 0 and the caller's sender stays as it was. find_username
    // differs here: it overwrites the sender when its file cannot be opened.
    std::string from = "kept";
    testing::internal::CaptureStdout();
    EXPECT_EQ(morvik::find_sender_dat("0043.XQT", from), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: (find_sender_dat) Cannot open file >0043.dat< !\n");
    EXPECT_EQ(from, "kept");
}

// A data file alone does not make a job. The message is "No email found", distinct from the "No
// NEW email found" of a site whose jobs are all old, and neither the counter, the list nor the
// accounting log is touched.
TEST(MailScan, SiteWithoutExecuteFiles) {
    MailTree t;
    t.write("c/waffle/morvik/counter", "7\r\n");
    t.write("c/waffle/spool/site1/0042.dat", "stray data file");
    auto r = t.charged();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] No email found !\n")) << r.out;
    EXPECT_EQ(t.counter(), "7\r\n");
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
    EXPECT_FALSE(t.exists("c/waffle/admin/mailadm"));
}

// Counts the openings of directories for reading (their listings) while it
// lasts; false from watch() where the host has no inotify.
class DirectoryOpenings {
public:
    // Closing the descriptor also drops the watches set on it. fd_ is still -1 if the descriptor
    // could not be had.
    ~DirectoryOpenings() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Call it once per object, after the directories exist and before the run to be measured. The
    // order of dirs fixes the watch numbers that count() reports. IN_ONLYDIR makes a path that is
    // not a directory fail, which also returns false.
    bool watch(const std::vector<std::string>& dirs) {
        // Non-blocking mode is what ends the read loop in count(): once the queue is empty, read
        // returns -1 instead of waiting for another event. IN_CLOEXEC keeps the descriptor out of
        // programs started by exec.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const std::string& d : dirs)
            if (fd_ < 0 || ::inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_ONLYDIR) < 0) return false;
        return true;
    }
    // The openings of each watched directory itself, by its watch (1, 2, ...).
    std::map<int, int> count() const {
        // Directories that were not opened get no entry at all, rather than an entry of 0.
        std::map<int, int> n;
        // The bytes are viewed as inotify_event records below, so the buffer needs the alignment
        // of that type.
        alignas(inotify_event) char buf[64 * 1024];
        // Reading takes the events off the queue, so a second call reports just what has happened
        // since the first.
        for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // An event for an entry inside the directory carries that entry's name, so len is
                // above 0. A length of 0 means the watched directory itself was opened, and files
                // opened in it are not counted.
                if (e->len == 0 && (e->mask & IN_ISDIR) != 0) ++n[e->wd];
                // Records vary in size: a fixed head followed by len bytes of name. Stepping by
                // the head alone would land inside a name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return n;
    }

private:
    // -1 means no descriptor is held, which the destructor tests.
    int fd_ = -1;
};

// The cron run that finds nothing new: the search before the walk is the
// only reading of each site's directory (its bound, its scan and the look-ups
// of the list and work files all take it), and no list is written.
TEST(MailScan, NothingNewReadsEachSiteDirectoryOnce) {
    MailTree t;
    t.sites("site1\r\nsite2#site2.net\r\n");
    // 60 is above both job numbers, 42 and 50, so neither site has anything new.
    t.write("c/waffle/morvik/counter", "60\r\n");
    for (const char* site : {"site1", "site2"}) {
        t.job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"), site);
        t.job("0050", xqt_of("ann", "bob@hub.org"), dat_of("ann@hub.org", "hi\n"), site);
    }
    // Set up after the job files are written, so that the openings caused by preparing the tree
    // are not counted.
    DirectoryOpenings openings;
    if (!openings.watch({t.path("c/waffle/spool/site1"), t.path("c/waffle/spool/site2")}))
        GTEST_SKIP() << "no inotify here";
    auto r = t.charged();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] No NEW email found !")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nSite: site2      -> [RMAIL] No NEW email found !")) << r.out;
    // Watch 1 is site1 and watch 2 is site2, in the order given to watch(). Comparing whole maps
    // fails on a directory that was not opened as well as on one opened twice.
    EXPECT_EQ(openings.count(), (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
    EXPECT_EQ(t.counter(), "60\r\n");
}

// The counter equals the higher job number, which pins the boundary: job 50 is old at counter 50,
// so a job must be above the counter to be new.
TEST(MailScan, OnlyOldJobsArePassedByAndLeftAlone) {
    MailTree t;
    t.write("c/waffle/morvik/counter", "50\r\n");
    t.job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"));
    t.job("0050", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"));
    // Taken before the run, so the execute file can be compared byte for byte afterwards.
    const auto before = t.snapshot();
    auto r = t.charged();
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] No NEW email found !\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Queued"));
    EXPECT_EQ(t.counter(), "50\r\n");
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
    EXPECT_EQ(t.in_spool("0042.xqt"), before.at("c/waffle/spool/site1/0042.xqt"));
    EXPECT_FALSE(t.exists("c/waffle/admin/mailadm"));
}

TEST(MailScan, NewJobsAreReportedChargedAndRaiseTheCounter) {
    MailTree t;
    t.write("c/waffle/morvik/counter", "40\r\n");
    t.job("0039", xqt_of("joe", "old@far.net"), dat_of("joe@hub.org", "old\n"));
    t.job("0042", xqt_of("joe", "bob@far.net"), dat_of("joe@hub.org", "hello\n"));
    t.job("1234", xqt_of("carl", "ann@far.net amy@far.net"), dat_of("carl@hub.org", "hi\n"));
    // Charged before joe's job is rewritten.
    const long len42 = static_cast<long>(t.in_spool("0042.dat").size());
    const long len1234 = static_cast<long>(t.in_spool("1234.dat").size());
    auto r = t.charged();
    EXPECT_EQ(r.status, 0);
    // The "...OK !" marks the job that was rewritten, here joe's. Carl's job is reported and
    // charged, but its line ends after the number.
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] Queued email found, Index: 42 ...OK !\n" +
                                    std::string(16, ' ') + " -> [RMAIL] Queued email found, Index: 1234\n"))
        << r.out;
    EXPECT_EQ(t.counter(), "1234\r\n");
    // The whole log is compared, so order matters too: one record per new job in job order, then
    // the summary with a total for each user.
    EXPECT_EQ(t.amounts(), crlf("DATE U: <joe>, M: <bob@far.net>, S: <site1>, Len: <" + std::to_string(len42) +
                                ">\n"
                                "DATE U: <carl>, M: <ann@far.net amy@far.net>, S: <site1>, Len: <" +
                                std::to_string(len1234) +
                                ">\n"
                                "\nAmount:________DATE\n"
                                "Total:   U: <joe> , Sum: <" +
                                std::to_string(len42) + ">\nTotal:   U: <carl> , Sum: <" + std::to_string(len1234) +
                                ">\n\n"));
}

// In body mode the charge starts after the first empty line, giving the 300 x characters. A file
// without an empty line is charged at its full size. A length of 0 in the table stands for the
// size of the whole file.
TEST(MailScan, LengthChargedIsTheBodyWhenAsked) {
    const std::string body(300, 'x');
    const struct {
        const char* name;
        const char* counttype;
        std::string dat;
        long length;
    } cases[] = {
        {"Whole", "whole", crlf("From joe\nSubject: s\n\n") + body, 0},
        {"Body", "body", crlf("From joe\nSubject: s\n\n") + body, 300},
        {"BodyWithoutEmptyLine", "BODY", crlf("From joe\nSubject: s\n") + body, 0},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("MAIL", c.counttype);
        t.job("0042", xqt_of("zed", "bob"), c.dat);
        t.charged();
        const long want = c.length ? c.length : static_cast<long>(c.dat.size());
        EXPECT_TRUE(contains(t.amounts(), "S: <site1>, Len: <" + std::to_string(want) + ">\r\n"))
            << c.name << "\n" << t.amounts();
    }
}

// The rnews command makes this a news job. It still counts as new, so the counter rises to 77 and
// the job is not met as new again, but no accounting log is created and the execute file keeps its
// bytes.
TEST(MailScan, NewsJobRaisesTheCounterButIsNotCharged) {
    MailTree t;
    t.write("c/waffle/spool/site1/0077.xqt", crlf("U news hub\nF D.0077\nI D.0077\nZ\nC rnews\n"));
    t.write("c/waffle/spool/site1/0077.dat", "#! rnews 10\n");
    auto r = t.charged();
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] Queued email found, Index: 77\n")) << r.out;
    EXPECT_EQ(t.counter(), "77\r\n");
    EXPECT_FALSE(t.exists("c/waffle/admin/mailadm"));
    EXPECT_EQ(t.in_spool("0077.xqt"), crlf("U news hub\nF D.0077\nI D.0077\nZ\nC rnews\n"));
}

// A sender containing @, ! or % is treated as an address and not as a local user. The job gets no
// accounting record, yet the counter still moves past it.
TEST(MailScan, AddressSendersGetNoRecords) {
    for (const char* sender : {"joe@far.net", "far!joe", "joe%far"}) {
        MailTree t;
        t.job("0042", xqt_of(sender, "bob"), dat_of("x", "hi\n"));
        t.charged();
        EXPECT_FALSE(t.exists("c/waffle/admin/mailadm")) << sender;
        EXPECT_EQ(t.counter(), "42\r\n") << sender;
    }
}

// The sender uucp marks routed mail, so the name is looked up in the data file. These records have
// their own form (From, To, Laenge), and the summary has its heading but no "Total:" line, as no
// local user was charged.
TEST(MailScan, RoutedMailIsChargedToTheDataFileSender) {
    const struct {
        const char* name;
        std::string dat;
        const char* sender;
    } cases[] = {
        {"FromHeader", crlf("From far!x Tue\nFrom: Far Away <far@away.net>\n\nhello\n"), "Far Away <far@away.net>"},
        {"EnvelopeOnly", crlf("From first Mon\nFrom last Tue 1994\nSubject: s\n\nhello\n"), "last Tue 1994"},
        {"FromInsideOtherFields", crlf("From env Mon\nX-Original-From: fake\nResent-From: fake\n\nhello\n"), "env Mon"},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.job("0042", xqt_of("uucp", "ann"), c.dat);
        t.charged();
        const std::string len = std::to_string(c.dat.size());
        EXPECT_EQ(t.amounts(), crlf("DATE From: <" + std::string(c.sender) + ">, To: <ann>, Laenge: <" + len +
                                    ">\n\nAmount:________DATE\n\n"))
            << c.name;
    }
}

// The failure is reported twice, on the screen by the sender search and in the error log by the
// length check. The record is still written, with an empty sender and length 0.
TEST(MailScan, RoutedMailWithoutDataFile) {
    MailTree t;
    t.write("c/waffle/spool/site1/0042.xqt", xqt_of("uucp", "ann"));
    auto r = t.charged();
    EXPECT_TRUE(contains(r.out, "ERROR: (find_sender_dat) Cannot open file >0042.dat< !\n")) << r.out;
    EXPECT_EQ(t.errlog(), "DATE -- Could not open data file for mail length check.\r\nDATE -- 0042.dat\r\n");
    // No length was taken from a data file: no summary in this run.
    EXPECT_EQ(t.amounts(), crlf("DATE From: <>, To: <ann>, Laenge: <0>\nS: <site1>, Len: <0>\n"));
}

// For a local sender a missing data file does not prevent the charge: the record is written with
// length 0.
TEST(MailScan, MissingDataFileIsChargedZeroAndListedWithEnhancedLogging) {
    MailTree t;
    t.write("c/waffle/spool/site1/0042.xqt", xqt_of("zed", "bob"));
    auto r = t.charged({{"MVKDEBUG", "1"}});
    EXPECT_EQ(r.err, "fopen(): No such file or directory\n");
    const std::string log = t.errlog();
    EXPECT_TRUE(contains(log, "DATE -- Could not open data file for mail length check.\r\nDATE -- 0042.dat\r\n"))
        << log;
    // The listing of the site's directory follows in the log.
    EXPECT_TRUE(contains(log, "0042.xqt\n")) << log;
    // The list file is in the directory when the listing is taken, so it exists while jobs are
    // being charged. Other tests find it gone once the run is over.
    EXPECT_TRUE(contains(log, "xqt.ok\n")) << log;
    EXPECT_TRUE(contains(t.amounts(), "DATE U: <zed>, M: <bob>, S: <site1>, Len: <0>\r\n"));
}

// Job 42 is in the list and is therefore skipped as already handled, although the counter is still
// below it. The counter then ends at 43, above both, so 42 does not come back as new once the list
// is deleted.
TEST(MailScan, LeftoverListOfAKilledRunIsHonouredThenDeleted) {
    MailTree t;
    t.job("0042", xqt_of("zed", "bob"), dat_of("x", "hi\n"));
    t.job("0043", xqt_of("zed", "amy"), dat_of("x", "hi\n"));
    t.write("c/waffle/spool/site1/xqt.ok", "0042.XQT\r\n");
    auto r = t.charged();
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] Queued email found, Index: 43\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Index: 42"));
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
    EXPECT_EQ(t.counter(), "43\r\n");
}

// A run that completes an interrupted one: the interrupted run's journal
// names the jobs it handled (not again, but the counter rises above them)
// and the steps it did of the job in hand; its list also names that job,
// which is handled.
TEST(MailScan, RunCompletesAnInterruptedOne) {
    MailTree t;
    t.config("MAIL", "");
    t.job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"));
    t.job("0043", xqt_of("joe", "amy@hub.org"), dat_of("joe@hub.org", "hi\n"));
    t.job("0044", xqt_of("zed", "eve"), dat_of("x", "hi\n"));
    // An empty third field means the job is done, a step name that just this step is. So 0042 is
    // finished, while 0043 has been charged and still needs its rewriting.
    t.write("c/waffle/admin/morvik.jnl",
            testing_support::journal_text({{"site1", "0042.XQT", "", ""}, {"site1", "0043.XQT", "charged", ""}}));
    t.write("c/waffle/spool/site1/xqt.ok", "0042.XQT\r\n0043.XQT\r\n");
    t.write("c/waffle/admin/mailadm", "01-Jan-2000 10:00 U: <joe>, M: <amy@hub.org>, S: <site1>, Len: <50>\r\n");
    auto r = t.charged();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "Index: 42")) << r.out;
    EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] Queued email found, Index: 43 ...OK !\n" +
                                    std::string(16, ' ') + " -> [RMAIL] Queued email found, Index: 44\n"))
        << r.out;
    EXPECT_EQ(t.in_spool("0042.xqt"), xqt_of("joe", "bob@hub.org")) << "handled before: left as it is";
    EXPECT_TRUE(contains(t.in_spool("0043.xqt"), "amy@sub.hub.org")) << "the job in hand is completed";
    const std::string amounts = t.amounts();
    EXPECT_FALSE(contains(amounts, "bob@hub.org")) << amounts;
    // The first and the last position agree when the text does not occur a second time.
    EXPECT_EQ(amounts.find("M: <amy@"), amounts.rfind("M: <amy@")) << "charged once, by the run before\n" << amounts;
    EXPECT_TRUE(contains(amounts, "DATE U: <zed>, M: <eve>, S: <site1>, Len: <"));
    // 50 is the length in the record prepared above. A second charge for job 0043 would have
    // raised joe's sum.
    EXPECT_TRUE(contains(amounts, "Total:   U: <joe> , Sum: <50>")) << "the summary covers the run before";
    EXPECT_EQ(t.counter(), "44\r\n");
    EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl")) << "the run is complete";
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
}

// A configuration fault found in the middle of the walk ends the run
// before the counter.  The jobs it met under that configuration could not
// be judged (the user file could not be read): their charges are noted,
// the jobs are not, so the run after the mending rewrites them and
// charges nothing twice.
TEST(MailScan, RunStoppedByAFailureLeavesItsJournalToTheNext) {
    MailTree t;
    t.config("MAIL", "");
    t.job("0042", xqt_of("zed", "bob"), dat_of("x", "hi\n"));
    t.job("0043", xqt_of("joe", "amy@hub.org"), dat_of("joe@hub.org", "hi\n"));
    // The second line wants a site user file beside a general user file
    // path without a directory: the run ends there, before the counter.
    t.write("c/waffle/morvik/morvik.cfg", "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                          "c:\\waffle\\morvik\\counter\r\nMAIL\r\n\r\n");
    t.sites("site1\r\nsite2#site2.net\r\n");
    auto r = t.charged();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Specific userfile - ERROR !")) << r.out;
    // The counter is written after the walk, so a run that stops midway leaves it unchanged and
    // both jobs are still new to the next run.
    EXPECT_EQ(t.counter(), "0\r\n");
    const std::string journal = t.read("c/waffle/admin/morvik.jnl");
    const auto notes = testing_support::journal_notes(journal);
    // Looks for an exact note of site1 with an empty last field. An empty step asks for the note
    // that the whole job is done.
    auto noted = [&notes](const std::string& name, const std::string& step) {
        return std::find(notes.begin(), notes.end(), testing_support::JournalNote{"site1", name, step, ""}) !=
               notes.end();
    };
    EXPECT_TRUE(noted("0042.XQT", "charged")) << journal;
    EXPECT_TRUE(noted("0043.XQT", "charged")) << journal;
    EXPECT_FALSE(noted("0043.XQT", "")) << "not judged, so not done\n" << journal;
    EXPECT_EQ(t.in_spool("0043.xqt"), xqt_of("joe", "amy@hub.org"));

    // Both causes are mended: the user file path has its directory again, and the site entry that
    // wanted its own user file is gone.
    t.config("MAIL", "");
    t.sites("site1\r\n");
    r = t.charged();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Index: 43 ...OK !")) << r.out;
    EXPECT_TRUE(contains(t.in_spool("0043.xqt"), "amy@sub.hub.org")) << "rewritten after the mending";
    EXPECT_EQ(t.counter(), "43\r\n");
    const std::string amounts = t.amounts();
    EXPECT_EQ(amounts.find("M: <bob>"), amounts.rfind("M: <bob>")) << "charged once\n" << amounts;
    EXPECT_EQ(amounts.find("M: <amy@"), amounts.rfind("M: <amy@")) << "charged once\n" << amounts;
    EXPECT_FALSE(t.exists("c/waffle/admin/morvik.jnl"));
}

// MAIL and EXTENDED rewrite even without accounting, NEWS does so when accounting is on, and WALL
// leaves the job as it is. The work type is compared by case: "mail" does not count as MAIL.
TEST(MailScan, WorktypesDecideRewriting) {
    const struct {
        const char* worktype;
        bool accounting;
        bool rewritten;
    } cases[] = {{"MAIL", false, true},  {"NEWS", true, true},  {"NEWS", false, false},
                 {"WALL", true, false},  {"EXTENDED", false, true}, {"mail", true, false}};
    for (const auto& c : cases) {
        MailTree t;
        t.config(c.worktype, "");
        t.wall("nobody\r\n", "nowhere\r\n");
        t.job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"));
        c.accounting ? t.charged() : t.morvik();
        const bool rewritten = contains(t.in_spool("0042.xqt"), "bob@sub.hub.org");
        EXPECT_EQ(rewritten, c.rewritten) << c.worktype << " accounting " << c.accounting;
    }
}

// The wall file is looked for beside the user file, and "users.lst" has no directory to take. The
// run stops right after the site heading with status 1, before any job is reported and before the
// counter is written.
TEST(MailScan, WallWithoutUserFileDirectoryEndsTheRun) {
    MailTree t;
    t.write("c/waffle/morvik/morvik.cfg", "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                          "c:\\waffle\\morvik\\counter\r\nWALL\r\n\r\n");
    t.job("0042", xqt_of("joe", "bob"), dat_of("joe", "hi\n"));
    auto r = t.morvik();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, SITE + "\nWALLFILE - STRING-ERROR !\n\n")) << r.out;
    EXPECT_TRUE(contains(t.errlog(), "DATE -- WALLFILE - STRING-ERROR !\r\n"));
    EXPECT_EQ(t.counter(), "0\r\n");
}

// The charge is traced as two calls. The first passes the names with length 0, the second the
// measured length: 6 is "body" with CR and LF, the part after the empty line.
TEST(MailScan, EnhancedLoggingTracesTheAccounting) {
    MailTree t;
    t.config("MAIL", "body");
    t.job("0042", xqt_of("zed", "bob"), crlf("From x\n\nbody\n"));
    t.charged({{"MVKDEBUG", "1"}});
    const std::string log = t.errlog();
    EXPECT_TRUE(contains(log, "DATE -- Function: write_useramount(zed,bob,0,1);\r\n"
                              "DATE -- 100\r\nDATE -- Mail from internal sender found...\r\n"
                              "DATE -- zed\r\nDATE -- bob\r\nDATE -- 0\r\n"))
        << log;
    EXPECT_TRUE(contains(log, "DATE -- Only mail body length was logged.\r\n"
                              "DATE -- Function: write_useramount(site1,none,6,2);\r\n"
                              "DATE -- Data file opend for mail lenght check.\r\n"))
        << log;
}

// The accounting log after a run that charged one job of `user` (empty:
// only a separate length record) to `recipients` with `length` bytes.
std::string charged_log(const std::string& user, const std::string& recipients, long length) {
    const std::string len = std::to_string(length);
    // Without a user neither the recipients nor the length is used: the log holds the summary
    // heading and no total.
    if (user.empty()) return crlf("\nAmount:________DATE\n\n");
    // With a single job the user's sum equals the length of that one record.
    return crlf("DATE U: <" + user + ">, M: <" + recipients + ">, S: <site1>, Len: <" + len +
                ">\n\nAmount:________DATE\nTotal:   U: <" + user + "> , Sum: <" + len + ">\n\n");
}

// Job files that are not what the scan expects: each keeps its Part's
// behaviour, and where that is silent, an error-log line and the job untouched.
TEST(MailScan, BadInput) {
    const std::string dat = "From: x@hub.org\r\n\r\n";
    // The size before the run, 19 bytes. Rewriting hub.org to sub.hub.org makes the file longer,
    // but the charge is taken earlier.
    const long len = static_cast<long>(dat.size());
    // 260 characters take reads of 79, 79, 79 and 23. As the first line it uses four of the five
    // reads and the command line is still the fifth. After a separate U line it fills reads two to
    // five, and the command line is not seen.
    const std::string long_line = "U zed hub " + std::string(250, 'w');  // four reads of 79 characters
    const std::string none = "";
    // A format string: mvk::strf puts the sender in place of %s, which may be empty.
    const std::string rewritten =
        "DATE -- Job: 42 -- Sender: %s\r\n                     site1: hub.org  ->  sub.hub.org\r\n";
    const struct {
        const char* name;
        const char* file;  // the execute file
        std::string xqt;
        // The sender must match an entry as a whole: "xxxxxxxxjoe" does not stand for joe, so that
        // job is charged but not rewritten. With a further line "joe" it is rewritten.
        const char* users;    // general user file
        std::string amounts;  // accounting log afterwards ("-": none)
        std::string errlog;
        // Judged by the address in 0042.dat, which is written for each row, even where the execute
        // file has another number.
        bool rewritten;
    } cases[] = {
        // No command line: no sender half; the empty name is accepted by the first entry.
        {"EmptyExecuteFile", "0042.xqt", "", "joe\r\n", charged_log(none, none, len), mvk::strf(rewritten.c_str(), ""),
         true},
        {"TruncatedExecuteFile", "0042.xqt", "U zed hub\r\nC rmail bob@hub.or", "joe\r\n",
         charged_log("zed", "bob@hub.o", len), "", false},
        // The rest of a long line takes the place of the next lines.
        {"UserLineLongerThanARead", "0042.xqt", long_line + "\r\nC rmail bob\r\n", "joe\r\n",
         charged_log("zed", "bob", len), "", false},
        {"CommandLineBeyondTheFifthLine", "0042.xqt", crlf("U zed hub\n" + long_line + "\nC rmail bob\n"),
         "joe\r\n", charged_log(none, none, len), "", false},
        {"NumberBeyond32Bits", "99999999999.xqt", xqt_of("joe", "bob@hub.org"), "joe\r\n", "-",
         "DATE -- Job number of >99999999999.XQT< is beyond 32 bits, job left untouched !\r\n", false},
        {"JustBeyond32Bits", "2147483648.xqt", xqt_of("joe", "bob@hub.org"), "joe\r\n", "-",
         "DATE -- Job number of >2147483648.XQT< is beyond 32 bits, job left untouched !\r\n", false},
        {"UserFileWithBlankAndLongLines", "0042.xqt", xqt_of("joe", "bob@hub.org"), "\r\nxxxxxxxxjoe\r\n\r\n",
         charged_log("joe", "bob@hub.org", len), "", false},
        {"UserFileListingTheSenderLater", "0042.xqt", xqt_of("joe", "bob@hub.org"), "\r\nxxxxxxxxjoe\r\njoe\r\n",
         charged_log("joe", "bob@hub.org", len), mvk::strf(rewritten.c_str(), "joe"), true},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("MAIL", "");
        t.write("c/waffle/admin/users.lst", c.users);
        t.write(std::string("c/waffle/spool/site1/") + c.file, c.xqt);
        t.write("c/waffle/spool/site1/0042.dat", dat);
        auto r = t.charged();
        EXPECT_EQ(r.status, 0) << c.name;
        // "-" means the log file must not exist at all, which is stricter than a log without
        // records.
        if (c.amounts == "-") {
            EXPECT_FALSE(t.exists("c/waffle/admin/mailadm")) << c.name;
        } else {
            EXPECT_EQ(t.amounts(), c.amounts) << c.name;
        }
        EXPECT_EQ(t.errlog(), c.errlog) << c.name;
        EXPECT_EQ(contains(t.in_spool("0042.dat"), "x@sub.hub.org"), c.rewritten) << c.name;
        // A job whose number is out of range is left out of the scan entirely: same bytes, counter
        // still 0, and the site reports no new mail.
        if (c.amounts == "-") {
            EXPECT_EQ(t.in_spool(c.file), c.xqt) << c.name;
            EXPECT_EQ(t.counter(), "0\r\n") << c.name;
            EXPECT_TRUE(contains(r.out, SITE + " -> [RMAIL] No NEW email found !")) << c.name;
        }
    }
}

}  // namespace
