// Whole Telvarn runs on a tiny host tree: entry, configuration, static
// file, the mail log, the site walk, the reorganisation step and the exit
// statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/platform/dosfs.h"

#include "telvarn/telvarn.h"

#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::TelvarnTree;

// Compares whole runs with the exact screen text, mail log, error log and exit status they must
// produce. Most tests build a TelvarnTree, add jobs or replace a configuration file, start the
// program and read the tree back; two call telvarn_main() twice in this process to find state that
// survives a run. The expected texts are put together from the constants and builders at the top,
// with "DATE" for time stamps. Status 1 is also that of a complete run, so the tests have to look
// at the output and the logs to tell success from failure.
const char* const BANNER = "Telvarn V1.41 for Waffle 1.65. Counter of incoming mail for sub-sites.\n";
const char* const MAIL = "From: Ann <ann@site1.org>\r\nSubject: hi\r\n\r\nHello\r\n";
// 49 bytes: 27 for the From line, 13 for the Subject line, 2 for the blank line and 7 for the
// body, each CR LF counted as two. Some tests spell the sum out as 49, so changing MAIL means
// changing them too.
const long MAIL_SIZE = static_cast<long>(std::strlen(MAIL));
// "Hello" with its CR LF, what is left after the blank line that ends the header.
const long MAIL_BODY = 7;

// The screen text from the banner to the blank line after the aliases, which a run prints before
// it deals with the mail. The defaults match the unchanged tree; a test passes only what its own
// configuration or static file alters.
std::string settings(const std::string& count_type = "", const std::string& aliases = "hub hub.org hub.uucp",
                     const std::string& log = "c:\\waffle\\admin\\mailcnt") {
    return std::string(BANNER) + "Site List File:  <c:\\waffle\\telvarn\\sites.lst>\n" + "Maillogfile:     <" + log +
           ">\n" + "Mail counttype:  <" + count_type + ">\n" + "Spooldirectory:  <c:\\waffle\\spool>\n" +
           "Admindirectory:  <c:\\waffle\\admin>\n" + "Site-Aliase:     <" + aliases + ">\n\n";
}

// One line of the mail log as it reads once its time stamp is replaced by "DATE". Text taken with
// read() has to go through undate() before it can be compared with this.
std::string mail_line(const std::string& site, const std::string& to, const std::string& from, long len) {
    return "DATE Site: " + site + ", To: " + to + ", From: " + from + ", Len: " + std::to_string(len) + "\r\n";
}

// A run that gets as far as the site walk prints either this or REORG, depending on whether it
// logged new mail.
const char* const NO_NEW_MAIL = "Now new email was found, no maillogfile reorganisation needed.\n\n";
const char* const REORG = "\nReorganisation of maillogfile started ......  DONE !\n\n";

TEST(TelvarnEntry, NoArgumentShowsBannerAndUsage) {
    TelvarnTree t;
    auto r = t.run(TELVARN_BIN, {}, t.env());
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, std::string(BANNER) + "Usage: TELVARN.EXE <CONFIGFILE>\n" +
                         "  e.g. TELVARN.EXE c:\\waffle\\bin\\telvarn.cfg \n\n");
    // Without a configuration file no mail log is known, so none may appear.
    EXPECT_FALSE(t.exists("c/waffle/admin/mailcnt"));
}

// An old mail log is put there first to show that a run without new mail neither empties, extends
// nor reorganises it.
TEST(TelvarnEntry, RunWithoutMailEndsWithStatusOne) {
    TelvarnTree t;
    t.write("c/waffle/admin/mailcnt", "old\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, settings() + NO_NEW_MAIL + "\n");
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), "old\r\n") << "left as it was";
    // This file is the error log; a normal run must not create it.
    EXPECT_FALSE(t.exists("c/waffle/admin/telvarn"));
}

// The full path of one job: its line goes to the screen and to the mail log, then the
// reorganisation adds the "Amount" block with a total per recipient. With a single mail the sum
// for joe is that mail's length, 49.
TEST(TelvarnEntry, RunWithMailLogsAndReorganises) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", MAIL);
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings() + "Site: >site1<, To: >joe<, From: >ann@site1.org<, Len: >" +
                         std::to_string(MAIL_SIZE) + "<\n" + REORG + "\n");
    EXPECT_EQ(t.maillog(), mail_line("site1", "joe", "ann@site1.org", MAIL_SIZE) +
                               "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: " + std::to_string(MAIL_SIZE) +
                               "\r\n\r\n");
    EXPECT_FALSE(t.exists("c/waffle/spool/site1/x.ok"));
    EXPECT_TRUE(t.exists("c/waffle/spool/site1/0001.X")) << "jobs stay as they are";
    EXPECT_EQ(t.read("c/waffle/spool/site1/0001.D"), MAIL);
}

// The old last line has no CR LF. Without one added first, the new line would run on behind "Len:
// 5" and neither could be read back. The totals also cover what was there before: bob keeps his 5
// next to joe's 49.
TEST(TelvarnEntry, CutLastLineOfTheMailLogIsEndedBeforeNewLines) {
    TelvarnTree t;
    t.write("c/waffle/admin/mailcnt", "01-Jan-2000 00:00 Site: old, To: bob, From: x, Len: 5");
    t.job("site1", "0001", "C rmail joe", MAIL);
    ASSERT_EQ(t.telvarn().status, 1);
    EXPECT_EQ(t.maillog(), "DATE Site: old, To: bob, From: x, Len: 5\r\n" +
                               mail_line("site1", "joe", "ann@site1.org", MAIL_SIZE) +
                               "\r\nAmount:________DATE\r\nTotal:   To: bob, Sum: 5\r\nTotal:   To: joe, Sum: 49\r\n\r\n");
}

// The counterpart of the test above: the missing line end is added only when there is something to
// append, so this file must stay the same byte for byte.
TEST(TelvarnEntry, CutMailLogWithoutNewMailIsLeftAsItWas) {
    TelvarnTree t;
    const std::string cut = "01-Jan-2000 00:00 Site: old, To: bob, From: x, Len: 5";
    t.write("c/waffle/admin/mailcnt", cut);
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings() + NO_NEW_MAIL + "\n");
    // read() rather than maillog(), because the date stamp too must be unchanged.
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), cut);
}

// What one failing start is given and what it must print. `screen` is the entire output, banner
// included, so a case also fails when the run goes on further than it should.
struct StartFailure {
    const char* name;
    const char* statics;  // nullptr: the tree's
    std::map<std::string, std::string> env;
    const char* cfg;
    int status;
    std::string screen;
    const char* errlog;  // nullptr: no error log
};

// Failures that come before the mail log is opened, so none of them may leave one behind. In the
// cases about WAFFLE the same warning and notice is expected three times in a row.
TEST(TelvarnEntry, StartFailures) {
    const std::string notice = "\n ### Logfile-ERROR ! ###\n\n";
    const std::string no_waffle = "WARNING: The environment variable WAFFLE has not been set...\n" + notice;
    // The value "<unset>" means that the run gets no such variable at all, which is not the same
    // as a wrong path: the first gives the WARNING, the second the "Cannot open" text. A static
    // file without its spool or waffle line stops the run with nothing but the banner.
    const StartFailure cases[] = {
        {"MissingConfig", nullptr, {}, "c:\\none.cfg", 1, std::string(BANNER) + "\nSorry, cannot open config file !\n\n",
         nullptr},
        {"NoWaffleVariable", nullptr, {{"WAFFLE", "<unset>"}}, "c:\\waffle\\telvarn\\telvarn.cfg", 1,
         BANNER + no_waffle + no_waffle + no_waffle, nullptr},
        {"StaticUnreadable", nullptr, {{"WAFFLE", "c:\\nowhere\\static"}}, "c:\\waffle\\telvarn\\telvarn.cfg", 1,
         std::string(BANNER) + "Error: Cannot open Waffle static file: <c:\\nowhere\\static> !\n" + notice +
             "Error: Cannot open Waffle static file: <c:\\nowhere\\static> !\n" + notice +
             "Error: Cannot open Waffle static file: <c:\\nowhere\\static> !\n" + notice,
         nullptr},
        {"NoSpoolKey", "node: hub\r\nwaffle: c:\\waffle\r\n", {}, "c:\\waffle\\telvarn\\telvarn.cfg", 1, BANNER,
         nullptr},
        {"NoWaffleKey", "node: hub\r\nspool: c:\\waffle\\spool\r\n", {}, "c:\\waffle\\telvarn\\telvarn.cfg", 1, BANNER,
         nullptr},
    };
    for (const auto& c : cases) {
        TelvarnTree t;
        // A null entry keeps the static file the tree already has.
        if (c.statics) t.statics(c.statics);
        auto r = t.telvarn(c.env, c.cfg);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.screen) << c.name;
        EXPECT_FALSE(t.exists("c/waffle/admin/mailcnt")) << c.name;
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn")) << c.name;
    }
}

// The static file is sound here, so the admin directory is known and the failure reaches the error
// log as well as the screen. The settings are printed first, with the unusable path in them.
TEST(TelvarnEntry, MailLogThatCannotBeOpened) {
    TelvarnTree t;
    t.config("", "c:\\nodir\\mailcnt");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings("", "hub hub.org hub.uucp", "c:\\nodir\\mailcnt") +
                         "Sorry, cannot open output logfile >c:\\nodir\\mailcnt<.\n\n");
    EXPECT_EQ(t.errlog(), "DATE -- ERROR: Cannot open output logfile....\r\n");
}

// The mail log is opened before the spool's drive is looked at, so this failure leaves an empty
// file behind, unlike the start failures above.
TEST(TelvarnEntry, SpoolWithoutDriveLeavesTheMailLogCreated) {
    TelvarnTree t;
    t.statics("spool: \\waffle\\spool\r\nwaffle: c:\\waffle\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("You did not specify the drive in the environment variable WAFSPOOL !\n"
                         "=> drive:\\path     e.g. 'c:wafflespool'\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(t.exists("c/waffle/admin/mailcnt"));
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), "");
}

TEST(TelvarnEntry, SpoolThatCannotBeEntered) {
    // One directory that does not exist on a known drive, and one on a drive the tree does not
    // have. Both must end alike, down to the system's error text.
    const char* spools[] = {"c:\\waffle\\nospool", "e:\\waffle\\spool"};
    for (const char* spool : spools) {
        TelvarnTree t;
        t.statics(std::string("spool: ") + spool + "\r\nwaffle: c:\\waffle\r\n");
        auto r = t.telvarn();
        EXPECT_EQ(r.status, 245) << spool;
        // The message names the directory without its drive and in capitals: "c:\waffle\nospool"
        // becomes "\WAFFLE\NOSPOOL".
        const std::string dir = std::string(spool).substr(2);
        std::string upper;
        // The cast to unsigned char is needed because toupper() is undefined for negative values
        // other than EOF.
        for (char ch : dir) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(r.out.find("Sorry, could not change to directory >" + upper + "<.\n\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "chdir(): No such file or directory\n");
    }
}

// The list is the node name, a blank and then the aliases. With no node line the blank remains at
// the front, so " hub.org" is expected and not "hub.org".
TEST(TelvarnEntry, StaticWithoutNodeStartsTheAliasListWithABlank) {
    TelvarnTree t;
    t.statics("alias: hub.org\r\nspool: c:\\waffle\\spool\r\nwaffle: c:\\waffle\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings("", " hub.org") + NO_NEW_MAIL + "\n");
}

// The value "10" has to switch the extra logging on, so a 1 within the value is enough; "0" leaves
// both the screen and the error log as in a normal run.
TEST(TelvarnEntry, EnhancedLoggingOnlyWhenMvkdebugHoldsOne) {
    TelvarnTree t;
    auto r = t.telvarn({{"MVKDEBUG", "10"}});
    EXPECT_EQ(r.status, 1);
    // The position 0 makes this a test for the start of the log; what follows these two lines is
    // left open.
    EXPECT_EQ(t.errlog().rfind("DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n"
                               "DATE -- WORK: Changing to spool directory <site1>.\r\n",
                               0),
              0u)
        << t.errlog();
    EXPECT_NE(r.out.find("Before \"work(boxlistfile);\"\nChanging to spool directory: <site1>\n"), std::string::npos);
    EXPECT_NE(r.out.find("Behind \"work(boxlistfile);\"\n"), std::string::npos);

    TelvarnTree quiet;
    r = quiet.telvarn({{"MVKDEBUG", "0"}});
    EXPECT_EQ(r.out, settings() + NO_NEW_MAIL + "\n");
    EXPECT_FALSE(quiet.exists("c/waffle/admin/telvarn"));
}

// The first run learns the admin directory from the static file and writes its error log there.
// The second has no WAFFLE and must not go on using the path remembered from the first, so the log
// has to stay as it was.
TEST(TelvarnEntry, SecondRunInOneProcessHasNoErrorLogBeforeTheStaticFile) {
    TelvarnTree t;
    dosfs::init(t.drives(), t.path("c"));
    // Writable arrays, because argv takes char* and string literals are const.
    char name[] = "telvarn", cfg[] = "c:\\waffle\\telvarn\\telvarn.cfg";
    char* argv[] = {name, cfg, nullptr};
    ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
    ::setenv("MVKDEBUG", "1", 1);
    // Capturing covers both runs; the notices looked for at the end come from the second one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(telvarn::telvarn_main(2, argv), 1);
    ::unsetenv("WAFFLE");
    ::unsetenv("MVKDEBUG");
    const std::string log = t.read("c/waffle/admin/telvarn");
    // An empty log would make the later comparison prove nothing, so the test stops here in that
    // case.
    ASSERT_NE(log, "");
    EXPECT_EQ(telvarn::telvarn_main(2, argv), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.read("c/waffle/admin/telvarn"), log) << "the first run's error log gets nothing";
    const std::string notice = "WARNING: The environment variable WAFFLE has not been set...\n\n ### Logfile-ERROR ! ###\n\n";
    EXPECT_NE(out.find(notice + notice + notice), std::string::npos) << out;
}

// A dry run must leave no setting behind that keeps a later real run in the same process from
// writing.
TEST(TelvarnEntry, RunAfterADryRunInOneProcessWritesItsMailLog) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", "From: ann@x.org\r\n\r\nhello\r\n");
    dosfs::init(t.drives(), t.path("c"));
    char name[] = "telvarn", dry[] = "--dry-run", cfg[] = "c:\\waffle\\telvarn\\telvarn.cfg";
    char* dry_argv[] = {name, dry, cfg, nullptr};
    char* argv[] = {name, cfg, nullptr};
    ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
    testing::internal::CaptureStdout();
    telvarn::telvarn_main(3, dry_argv);
    EXPECT_FALSE(t.exists("c/waffle/admin/mailcnt")) << "the dry run changes nothing";
    // Puts the drives and the current directory back to the start before the second run, since a
    // run changes into the spool directory.
    dosfs::init(t.drives(), t.path("c"));
    const int status = telvarn::telvarn_main(2, argv);
    testing::internal::GetCapturedStdout();
    ::unsetenv("WAFFLE");
    EXPECT_EQ(status, 1);  // Telvarn's status after a whole run
    // The sender has no angle brackets here and keeps the blank after the colon, which gives two
    // blanks behind "From:". The length is 17 + 2 + 7 = 26.
    EXPECT_EQ(t.maillog().rfind("DATE Site: site1, To: joe, From:  ann@x.org, Len: 26\r\n", 0), 0u) << t.maillog();
}

struct CountCase {
    const char* name;
    const char* config;  // the whole configuration file
    long len;
};

// The third line of the configuration selects the body length if it contains "body" or "BODY"
// anywhere, so "nobody" counts as well. "Body" does not, being neither all small nor all capitals.
// A fourth line has no effect: "whole" followed by "body" still gives the whole length.
TEST(TelvarnEntry, CountTypeChoosesBodyOrWholeLength) {
    const std::string head = "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\admin\\mailcnt\r\n";
    const CountCase cases[] = {
        {"Body", "body\r\n", MAIL_BODY},
        {"BODY", "BODY\r\n", MAIL_BODY},
        {"CapitalOnlyFirst", "Body\r\n", MAIL_SIZE},
        {"Nobody", "nobody\r\n", MAIL_BODY},
        {"Empty", "\r\n", MAIL_SIZE},
        {"TwoLinesOnly", "", MAIL_SIZE},
        {"BodyWithoutLineEnd", "BODY", MAIL_SIZE},
        {"AfterTheThirdLine", "whole\r\nbody\r\n", MAIL_SIZE},
    };
    for (const auto& c : cases) {
        TelvarnTree t;
        // `head` supplies the first two lines, so what a case adds starts at the third.
        t.write("c/waffle/telvarn/telvarn.cfg", head + c.config);
        t.job("site1", "0001", "C rmail joe", MAIL);
        auto r = t.telvarn();
        EXPECT_EQ(r.status, 1) << c.name;
        // Only the first line is compared, up to and including its CR LF; the totals after it are
        // not the subject here.
        EXPECT_EQ(t.maillog().substr(0, t.maillog().find("\r\n") + 2), mail_line("site1", "joe", "ann@site1.org", c.len))
            << c.name;
    }
    // Shows why "BODY" without a line end gives the whole length: the last character is cut off as
    // if it were the line end, leaving "BOD".
    TelvarnTree bod;
    bod.write("c/waffle/telvarn/telvarn.cfg", head + "BODY");
    EXPECT_NE(bod.telvarn().out.find("Mail counttype:  <BOD>\n"), std::string::npos);
}

// Each directory has a job for a different user, so the users in the mail log tell which
// directories were entered.
TEST(TelvarnWalk, SiteListLinesNameTheSites) {
    TelvarnTree t;
    const std::pair<const char*, const char*> site_users[] = {
        {"site1", "one"}, {"site2", "two"}, {"site", "three"}, {"#site", "hash"}, {"site3", "four"}};
    for (const auto& [site, user] : site_users) {
        t.mkdir(std::string("c/waffle/spool/") + site);
        t.job(site, "0001", std::string("C rmail ") + user, MAIL);
    }
    // A line that starts with '#' names no site, and a name ends at a blank or at '#'. The last
    // line has no line end and loses its last character, so "site3" enters the directory "site":
    // three is logged, four and hash are not.
    t.sites("#site\r\nsite1 MAIL\r\nsite2#old\r\nsite3");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.maillog(), mail_line("site1", "one", "ann@site1.org", MAIL_SIZE) +
                               mail_line("site2", "two", "ann@site1.org", MAIL_SIZE) +
                               mail_line("site", "three", "ann@site1.org", MAIL_SIZE) +
                               "\r\nAmount:________DATE\r\n"
                               "Total:   To: one, Sum: 49\r\nTotal:   To: two, Sum: 49\r\n"
                               "Total:   To: three, Sum: 49\r\n\r\n");
    EXPECT_TRUE(t.exists("c/waffle/spool/site3/0001.X"));
}

// Jobs are placed in directories the bad names would reach if they were followed, so a name that
// slips through shows up in the mail log and not only as a missing message.
TEST(TelvarnWalk, SitesThatCannotBeEnteredAreReportedAndSkipped) {
    TelvarnTree t;
    t.write("c/waffle/spool/afile", "x");
    // Entries that would lead out of the spool's site level.
    t.job("site1", "0001", "C rmail joe", MAIL);
    t.mkdir("c/waffle/spool/site1/deeper");
    t.job("site1/deeper", "0002", "C rmail deep", MAIL);
    t.mkdir("c/other");
    t.job("../../other", "0003", "C rmail outside", MAIL);
    // These names cover an empty line, a missing directory, a plain file, the dot names, paths
    // with either kind of slash and names with a drive. "c:site1" is refused although site1 itself
    // is a good name.
    const char* bad[] = {"", "missing", "afile", "..", ".", "..\\..\\other", "site1\\deeper", "site1/deeper",
                         "c:\\other", "c:site1"};
    std::string list;
    for (const char* b : bad) list += std::string(b) + "\r\n";
    // The good site comes last, so it is reached only if every refusal before it lets the walk go
    // on.
    t.sites(list + "site1\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1) << r.out;
    std::string log;
    for (const char* b : bad) {
        EXPECT_NE(r.out.find(std::string("Could not change to directory: >") + b + "<\n"), std::string::npos) << b;
        // Built in list order and compared as a whole, so the error log must hold one line for
        // each bad name and nothing else.
        log += std::string("DATE -- WORK: Could not change directory to <") + b + ">.\r\n";
    }
    EXPECT_EQ(t.errlog(), log);
    size_t reports = 0;
    // Counts the system error reports; one for each bad name means that none is skipped silently
    // or reported twice.
    for (size_t at = r.err.find("chdir(): "); at != std::string::npos; at = r.err.find("chdir(): ", at + 1))
        ++reports;
    EXPECT_EQ(reports, std::size(bad)) << r.err;
    EXPECT_EQ(t.maillog().substr(0, t.maillog().find("\r\n") + 2), mail_line("site1", "joe", "ann@site1.org", MAIL_SIZE));
    EXPECT_EQ(t.maillog().find("deep"), std::string::npos);
    EXPECT_EQ(t.maillog().find("outside"), std::string::npos);
}

// A site list that cannot be opened is reported on the screen and in the error log, but the run
// goes on to its normal end and says that there was no new mail.
TEST(TelvarnWalk, MissingSiteListEndsNormallyWithoutReorganisation) {
    TelvarnTree t;
    std::remove(t.path("c/waffle/telvarn/sites.lst").c_str());
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings() + "Cound not open sitefile <c:\\waffle\\telvarn\\sites.lst>.\n" + NO_NEW_MAIL + "\n");
    EXPECT_EQ(t.errlog(), "DATE -- WORK: Cannot open sitefile <c:\\waffle\\telvarn\\sites.lst> for reading.\r\n");
}

// By the time the site list is opened the run has changed into the spool directory, so a name
// without a path is looked up there and not in the start directory.
TEST(TelvarnWalk, RelativeSiteListIsTakenFromTheSpool) {
    TelvarnTree t;
    t.write("c/waffle/spool/here.lst", "site1\r\n");
    t.write("c/waffle/telvarn/telvarn.cfg", "here.lst\r\nc:\\waffle\\admin\\mailcnt\r\n\r\n");
    t.job("site1", "0001", "C rmail joe", MAIL);
    EXPECT_EQ(t.telvarn().status, 1);
    EXPECT_NE(t.maillog().find("To: joe"), std::string::npos);
}

// The first site logs mail, the second has none. The note that new mail was found has to outlast
// the second site, or the totals would be missing.
TEST(TelvarnWalk, LaterSiteWithoutJobsKeepsTheReorganisation) {
    TelvarnTree t;
    t.mkdir("c/waffle/spool/site2");
    t.sites("site1\r\nsite2\r\n");
    t.job("site1", "0001", "C rmail joe", MAIL);
    auto r = t.telvarn();
    EXPECT_NE(r.out.find(REORG), std::string::npos) << r.out;
}

// Without a drive the mail is still logged, but the reorganisation is refused with a hint, so the
// file holds the mail line and no totals.
TEST(TelvarnReorganisation, MailLogWithoutDriveIsNotReorganised) {
    TelvarnTree t;
    t.config("", "mailcnt");
    t.job("site1", "0001", "C rmail joe", MAIL);
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    // In this literal \a is the bell character, so the output must hold that single byte and not a
    // backslash followed by an a.
    EXPECT_NE(r.out.find("You did not specify the drive in argument 1 for TELVARN !\n"
                         "=> drive:\\path\\file     e.g. 'c:waffle\adminmailadm'\n\n\n"),
              std::string::npos)
        << r.out;
    // Opened relative to the start directory, c:\.
    EXPECT_EQ(testing_support::undate(t.read("c/mailcnt")), mail_line("site1", "joe", "ann@site1.org", MAIL_SIZE));
}

// The log's directory part is only the root here. The run starts in c/waffle so that the root
// differs from the start directory and a file put in the wrong one would be noticed.
TEST(TelvarnReorganisation, MailLogInTheRootDirectory) {
    TelvarnTree t;
    t.config("", "c:\\mailcnt");
    t.job("site1", "0001", "C rmail joe", MAIL);
    auto r = t.telvarn({}, "c:\\waffle\\telvarn\\telvarn.cfg", "c/waffle");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(testing_support::undate(t.read("c/mailcnt")).find("Total:   To: joe, Sum: 49\r\n"), std::string::npos);
}

// "c:admin\mailcnt" starts from the current directory of drive C:, here c:\logs. The run changes
// into the spool on the same drive before it reorganises, so it has to keep to the place where the
// log was opened.
TEST(TelvarnReorganisation, DriveRelativeMailLogIsReorganisedWhereItWasOpened) {
    TelvarnTree t;
    t.mkdir("c/logs/admin");
    t.config("", "c:admin\\mailcnt");
    t.job("site1", "0001", "C rmail joe", MAIL);
    auto r = t.telvarn({}, "c:\\waffle\\telvarn\\telvarn.cfg", "c/logs");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(testing_support::undate(t.read("c/logs/admin/mailcnt")).find("Total:   To: joe, Sum: 49\r\n"),
              std::string::npos)
        << r.out;
    // These two would exist if the path had been taken from the root of the drive.
    EXPECT_FALSE(t.exists("c/mailcnt"));
    EXPECT_FALSE(t.exists("c/admin"));
}

// The run starts on D: with a configuration named relative to d:\work, while spool and site list
// are on C:. Both the job and the log on the other drive must still be found. The "body" line
// makes the length and the sum 7.
TEST(TelvarnReorganisation, OtherStartDriveAndRelativeConfig) {
    TelvarnTree t;
    t.mkdir("d/work");
    t.mkdir("d/logs");
    t.write("d/work/tv.cfg", "c:\\waffle\\telvarn\\sites.lst\r\nd:\\logs\\mailcnt\r\nbody\r\n");
    t.job("site1", "0001", "C rmail joe", MAIL);
    auto r = t.telvarn({}, "tv.cfg", "d/work");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(testing_support::undate(t.read("d/logs/mailcnt")),
              mail_line("site1", "joe", "ann@site1.org", MAIL_BODY) +
                  "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 7\r\n\r\n");
}

// A full disk from the first write on: the mail log cannot take the mail,
// and the end of the run names the first file refused and the cause.
TEST(TelvarnFullDisk, RunNamesTheFileAndTheCause) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe", MAIL);
    // The fault is given to a different program file, TELVARN_SEAM_BIN; the second run below uses
    // neither.
    auto r = t.telvarn({{"MVK_FAULT", "1:full"}}, "c:\\waffle\\telvarn\\telvarn.cfg", "c", TELVARN_SEAM_BIN);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nTelvarn: >C:\\waffle\\admin\\mailcnt< could not be written (No space left on device), "
                         "the run is not complete !\n"),
              std::string::npos)
        << r.out;
    // The next run, with room, logs the mail.
    r = t.telvarn();
    // This works because jobs stay in the spool after a run, so the mail that could not be logged
    // is found again.
    EXPECT_NE(t.maillog().find("Site: site1, To: joe"), std::string::npos);
    EXPECT_EQ(r.out.find("could not be written"), std::string::npos) << r.out;
}

}  // namespace
