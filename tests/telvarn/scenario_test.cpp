// Whole Telvarn runs compared byte for byte: the complete screen, the mail
// log, the error log and the files left, for a traced run, a series of
// runs over one mail log, the recipient and sender forms of one site, the
// static file's forms and the site list's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::TelvarnTree;

// Fixed pieces of the screen. The tests build each expected screen from them in print order:
// settings() with the banner, one screen_line() for each mail, then REORG or NO_NEW_MAIL. Because
// whole screens are compared, an extra or missing line fails the test.
const char* const BANNER = "Telvarn V1.41 for Waffle 1.65. Counter of incoming mail for sub-sites.\n";
// Only for runs without tracing: a traced run prints its steps between the dots and "DONE", so the
// traced test writes that part out itself.
const char* const REORG = "\nReorganisation of maillogfile started ......  DONE !\n\n";
const char* const NO_NEW_MAIL = "Now new email was found, no maillogfile reorganisation needed.\n\n";

// The screen's opening block as the program prints it after reading its files. The default
// arguments match the tree's own config and static file. The alias text is the node name, a blank
// and the aliases, so a caller testing a file without aliases has to pass "hub " with the blank.
std::string settings(const std::string& count_type = "", const std::string& aliases = "hub hub.org hub.uucp",
                     const std::string& spool = "c:\\waffle\\spool") {
    return std::string(BANNER) + "Site List File:  <c:\\waffle\\telvarn\\sites.lst>\n" +
           "Maillogfile:     <c:\\waffle\\admin\\mailcnt>\n" + "Mail counttype:  <" + count_type + ">\n" +
           "Spooldirectory:  <" + spool + ">\n" + "Admindirectory:  <c:\\waffle\\admin>\n" + "Site-Aliase:     <" +
           aliases + ">\n\n";
}

// A line of the mail log, with DATE in place of the time and a two-byte line end.
std::string mail_line(const std::string& to, const std::string& from, size_t len, const std::string& site = "site1") {
    return "DATE Site: " + site + ", To: " + to + ", From: " + from + ", Len: " + std::to_string(len) + "\r\n";
}

// The same mail as shown on the screen: values in angle brackets, no date, and a one-byte line
// end.
std::string screen_line(const std::string& to, const std::string& from, size_t len, const std::string& site = "site1") {
    return "Site: >" + site + "<, To: >" + to + "<, From: >" + from + "<, Len: >" + std::to_string(len) + "<\n";
}

// A job of site1 whose execute file names data file NAME.D.
void job(const TelvarnTree& t, const std::string& name, const std::string& rmail, const std::string& data,
         const std::string& site = "site1") {
    const std::string dir = "c/waffle/spool/" + site + "/";
    // NAME has to start with the first digit on the F line, because the data-file name is cut
    // there: "siteA0004" leads to 0004.D. That is why the prefix stays "siteA" for any site; with
    // "site1A0004" the scan would look for 1A0004.D.
    t.write(dir + name + ".X", "U uucp remote\r\nF D.siteA" + name + "\r\n" + rmail + "\r\n");
    t.write(dir + name + ".D", data);
}

// `n` bytes of mail without a sender: an empty first line, then the body.
std::string mail_of(size_t n) { return "\r\n" + std::string(n - 2, 'b'); }

// Follows two sites through all stages with tracing on. Site1 has a local mail whose data file has
// another number, a news job, and a mail for a foreign address; site2 is empty. The expected
// screen shows the order: all execute files of a site are listed before the first is worked, and
// the summary comes after the last site.
TEST(TelvarnScenario, TracedRunShowsEveryStepInOrder) {
    TelvarnTree t;
    t.mkdir("c/waffle/spool/site2");
    t.sites("site1\r\nsite2\r\n");
    // Count type "body": only the bytes behind the empty line count, so the mail from ann has
    // length 7, not 49.
    t.config("body");
    const std::string ann = "From: Ann <ann@site1.org>\r\nSubject: hi\r\n\r\nHello\r\n";
    // Names 0002.D although the job is 0001, so the search has to step over 0001.D, which gives
    // one "NO MATCH" line.
    t.write("c/waffle/spool/site1/0001.X", "U uucp remote\r\nF D.siteA0002\r\nC rmail hub!joe\r\n");
    t.write("c/waffle/spool/site1/0001.D", "x\r\n");
    t.write("c/waffle/spool/site1/0002.D", ann);
    t.write("c/waffle/spool/site1/0003.X", "U news remote\r\nF D.siteA0003\r\nC rnews\r\n");
    // A recipient outside the alias list: the mail is logged but gets no total. Its data file is
    // the third in the directory, hence two "NO MATCH" lines.
    t.write("c/waffle/spool/site1/0004.X", "F D.siteA0004\r\nC rmail ann@else.org\r\n");
    // Has an envelope line and no "From:" line, so the search runs to the end of the header.
    // Nothing follows the empty line, which makes the body length 0.
    t.write("c/waffle/spool/site1/0004.D", "From joe Mon\r\n\r\n");
    // The environment variable turns the tracing on for this run.
    auto r = t.telvarn({{"MVKDEBUG", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, settings("body") +
                         "Before \"work(boxlistfile);\"\n"
                         "Changing to spool directory: <site1>\n"
                         ".X-File found: <0001.X>\n"
                         ".X-File found: <0003.X>\n"
                         ".X-File found: <0004.X>\n"
                         "Site: >site1<, X-File: >0001.X<\n"
                         "Adresse mit BANG gefunden <!joe>.\n"
                         "Domain: hub, User: joe\n"
                         "TOUSER: <joe>, DAT-FILE: <0002.D>.\n"
                         "NO MATCH: Searching next .D-File .....\n"
                         "From:-Line found, exit search loop....\n"
                         "GET_BODY_LEN: end oh mailheader found....\n"
                         "Site: >site1<, To: >joe<, From: >ann@site1.org<, Len: >7<\n"
                         "Site: >site1<, X-File: >0003.X<\n"
                         "Returnvalue 0 for Mail-Search.. -> e.g. News....\n"
                         "Site: >site1<, X-File: >0004.X<\n"
                         "TOUSER: <ann@else.org>, DAT-FILE: <0004.D>.\n"
                         "NO MATCH: Searching next .D-File .....\n"
                         "NO MATCH: Searching next .D-File .....\n"
                         "End of header found !\n"
                         "GET_BODY_LEN: end oh mailheader found....\n"
                         "Site: >site1<, To: >ann@else.org<, From: >joe Mon<, Len: >0<\n"
                         "X-List-File closed for site <site1> !\n"
                         "File X.OK removed for site <site1> !\n"
                         "Changing to spool directory: <site2>\n"
                         "Cannot open X.OK, maybe it was not created because of no data..\n"
                         "Behind \"work(boxlistfile);\"\n"
                         "Changed to Admin directory for mail file summary !\n"
                         "\nReorganisation of maillogfile started ...... "
                         "got DATE !\n"
                         "TMPMADM.MVK open for reading...!\n"
                         "Adminfile opened for rewriting .... !\n"
                         "Old log entries -> AMOUNT written back to logfile....!\n"
                         "New USER found for summary: <joe>\n"
                         "Seems not to be a local user: <ann@else.org>\n"
                         "Logfile rewriting complete... !\n"
                         " DONE !\n\n"
                         "\n");
    // The error log keeps its own trace, with other wording and details than the screen. The
    // foreign address is reported last, since that is found out only during the summary.
    EXPECT_EQ(t.errlog(),
              "DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n"
              "DATE -- WORK: Changing to spool directory <site1>.\r\n"
              "DATE -- WORK_IN_SPOOLDIR: .X-file found: <0001.X>.\r\n"
              "DATE -- WORK_IN_SPOOLDIR: .X-file found: <0003.X>.\r\n"
              "DATE -- WORK_IN_SPOOLDIR: .X-file found: <0004.X>.\r\n"
              "DATE -- GET_SENDER: From:-line found, exit search loop.\r\n"
              "DATE -- GET_SENDER: Mail is from: <ann@site1.org>.\r\n"
              "DATE -- GET_BODY_LEN: end of mailheader found\r\n"
              "DATE -- GET_BODY_LEN: Length: <7>\r\n"
              "DATE -- GET_SENDER: End of header found.\r\n"
              "DATE -- GET_SENDER: Mail is from: <joe Mon>.\r\n"
              "DATE -- GET_BODY_LEN: end of mailheader found\r\n"
              "DATE -- GET_BODY_LEN: Length: <0>\r\n"
              "DATE -- WORK_IN_SPOOLDIR: X-List-File closed for site <site1>.\r\n"
              "DATE -- WORK_IN_SPOOLDIR: File X.OK deleted for site <site1>.\r\n"
              "DATE -- WORK: Changing to spool directory <site2>.\r\n"
              "DATE -- Cannot open X.OK, maybe it was not created because of no data.\r\n"
              "DATE -- Address <ann@else.org> not used for amount summary.\r\n");
    // Both mails have a line, but only joe has a total.
    EXPECT_EQ(t.maillog(), mail_line("joe", "ann@site1.org", 7) + mail_line("ann@else.org", "joe Mon", 0) +
                               "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 7\r\n\r\n");
    // The job list x.ok is gone and the jobs themselves are still there; Telvarn counts mail and
    // does not consume it.
    EXPECT_EQ(t.list("c/waffle/spool/site1"),
              (std::vector<std::string>{"0001.D", "0001.X", "0002.D", "0003.X", "0004.D", "0004.X"}));
    EXPECT_EQ(t.list("c/waffle/spool/site2"), std::vector<std::string>{});
    // Only the mail log and the error log remain: no lock file, journal or temporary file.
    EXPECT_EQ(t.list("c/waffle/admin"), (std::vector<std::string>{"mailcnt", "telvarn"}));
}

// One mail log over several runs: the totals are cumulative, a job still
// in the spool is counted again, a run without mail leaves the log alone.
TEST(TelvarnScenario, MailLogOverSeveralRuns) {
    TelvarnTree t;
    const std::string spool = "c/waffle/spool/site1/";
    // Empties the spool between runs. Jobs left in place would be counted again, which is wanted
    // only in the last part of the test.
    auto clear_spool = [&] {
        for (const std::string& name : t.list(spool)) std::remove(t.path(spool + name).c_str());
    };
    job(t, "0001", "C rmail joe", mail_of(100));
    job(t, "0002", "C rmail ann@hub.uucp", mail_of(50));
    job(t, "0003", "C rmail hub!joe", mail_of(30));
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings() + screen_line("joe", "UNKNOWN-ERR", 100) + screen_line("ann", "UNKNOWN-ERR", 50) +
                         screen_line("joe", "UNKNOWN-ERR", 30) + REORG + "\n");
    const std::string first = mail_line("joe", "UNKNOWN-ERR", 100) + mail_line("ann", "UNKNOWN-ERR", 50) +
                              mail_line("joe", "UNKNOWN-ERR", 30);
    // Totals stand in the order in which the names first appear in the log, not by name or size.
    EXPECT_EQ(t.maillog(), first + "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 130\r\nTotal:   To: ann, Sum: 50\r\n\r\n");

    clear_spool();
    job(t, "0004", "C rmail ann", mail_of(20));
    job(t, "0005", "C rmail bob", mail_of(5));
    r = t.telvarn();
    EXPECT_EQ(r.out, settings() + screen_line("ann", "UNKNOWN-ERR", 20) + screen_line("bob", "UNKNOWN-ERR", 5) +
                         REORG + "\n");
    // The mail lines of the first run stay in front, and the old totals block is replaced by a new
    // one behind the added lines. Ann's total becomes 50 + 20 = 70, while joe's 130 is kept
    // although he got no new mail.
    const std::string second = first + mail_line("ann", "UNKNOWN-ERR", 20) + mail_line("bob", "UNKNOWN-ERR", 5);
    EXPECT_EQ(t.maillog(), second + "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 130\r\n"
                                    "Total:   To: ann, Sum: 70\r\nTotal:   To: bob, Sum: 5\r\n\r\n");

    clear_spool();
    // Read raw and not through maillog(), so that the dates are compared as well.
    const std::string before = t.read("c/waffle/admin/mailcnt");
    r = t.telvarn();
    EXPECT_EQ(r.out, settings() + NO_NEW_MAIL + "\n");
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), before) << "byte for byte";

    // This job stays in the spool for two runs and is logged by both, so joe's total grows by 10
    // twice, from 130 to 150.
    job(t, "0006", "C rmail joe@hub.org", mail_of(10));
    EXPECT_EQ(t.telvarn().status, 1);
    r = t.telvarn();
    EXPECT_EQ(r.out, settings() + screen_line("joe", "UNKNOWN-ERR", 10) + REORG + "\n");
    EXPECT_EQ(t.maillog(), second + mail_line("joe", "UNKNOWN-ERR", 10) + mail_line("joe", "UNKNOWN-ERR", 10) +
                               "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 150\r\n"
                               "Total:   To: ann, Sum: 70\r\nTotal:   To: bob, Sum: 5\r\n\r\n");
    EXPECT_FALSE(t.exists("c/waffle/admin/telvarn")) << "nothing to report";
    EXPECT_EQ(t.list("c/waffle/admin"), std::vector<std::string>{"mailcnt"});
}

// One job and what it must leave behind. The expected length is not listed, because without a
// count type it is the size of the data.
struct MailCase {
    const char* rmail;
    std::string data;
    const char* to;      // as logged
    const char* from;    // as logged
    const char* sum_to;  // total it adds to; nullptr: not a local user
};

// One site's jobs in every recipient and sender form; the alias list is
// "hub hub.org hub.uucp".
TEST(TelvarnScenario, RecipientsAndSendersOfOneSite) {
    // A total is looked up by containment, so a short name can land on another user's total: the
    // empty name and "jo" both add to "joe". This relies on joe being the first name that gets a
    // total, so his cases must stay at the top of the table.
    const MailCase cases[] = {
        {"C rmail joe@hub.org", "From: Ann <ann@site1.org>\r\n\r\nx\r\n", "joe", "ann@site1.org", "joe"},
        {"C rmail joe@hub", "From: a@b\r\n\r\n", "joe", " a@b", "joe"},
        {"C rmail joe@HUB.ORG", "From: a@b\r\n\r\n", "joe@HUB.ORG", " a@b", nullptr},
        {"C rmail user@example.com", "From: a@b\r\n\r\n", "user@example.com", " a@b", nullptr},
        {"C rmail hub.uucp!ann", "From: a@b\r\n\r\n", "ann", " a@b", "ann"},
        {"C rmail other!ann", "From: a@b\r\n\r\n", "other!ann", " a@b", nullptr},
        {"C rmail a!b!ann", "From: a@b\r\n\r\n", "a!b!ann", " a@b", nullptr},
        {"C rmail hub!ann%x", "From: a@b\r\n\r\n", "hub!ann%x", " a@b", nullptr},
        {"C rmail joe@hub bob@hub", "From: a@b\r\n\r\n", "joe@hub bob@hub", " a@b", nullptr},
        {"C rmail bob", "From: bob@x (Bob)\r\n\r\n", "bob", " bob@x ", "bob"},
        {"C rmail", "From x Tue\r\n\r\n", "", "x Tue", "joe"},  // the empty name is in every name
        {"C rmail carl", "Subject: none\r\n\r\nFrom: late@x\r\n", "carl", "UNKNOWN-ERR", "carl"},
        {"C rmail dave", "X-Original-From: evil@x\r\nFrom: dave@y\r\n\r\n", "dave", " dave@y", "dave"},
        {"C rmail jo", "From: Jo <jo@x> (j@y)\r\n\r\n", "jo", "jo@x", "joe"},  // "jo" is part of "joe"
    };
    TelvarnTree t;
    std::string screen, log, errlog;
    std::vector<std::pair<std::string, size_t>> totals;
    // Writes the jobs and builds the expected screen, log, error log and totals in the same pass,
    // so a new case needs only a table row and, for a new user, the count checked at the end.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MailCase& c = cases[i];
        // Four digits with leading zeros: index 8 gives "0009" and index 9 gives "0010". The scan
        // works in name order, so without the padding the jobs would not run in the order of the
        // table.
        const std::string name = (i < 9 ? "000" : "00") + std::to_string(i + 1);
        job(t, name, c.rmail, c.data);
        screen += screen_line(c.to, c.from, c.data.size());
        log += mail_line(c.to, c.from, c.data.size());
        // A foreign address has its screen and log lines by now; it adds a line to the error log
        // and nothing to the totals.
        if (c.sum_to == nullptr) {
            errlog += std::string("DATE -- Address <") + c.to + "> not used for amount summary.\r\n";
            continue;
        }
        // An exact comparison is enough here, since sum_to already names the total that the
        // containment rule picks. New names are appended, which keeps the order of first
        // appearance.
        auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& e) { return e.first == c.sum_to; });
        if (it == totals.end())
            totals.emplace_back(c.sum_to, c.data.size());
        else
            it->second += c.data.size();
    }
    std::string block = "\r\nAmount:________DATE\r\n";
    for (const auto& [to, sum] : totals) block += "Total:   To: " + to + ", Sum: " + std::to_string(sum) + "\r\n";
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, settings() + screen + REORG + "\n");
    EXPECT_EQ(t.maillog(), log + block + "\r\n");
    EXPECT_EQ(t.errlog(), errlog);
    // Guards the table itself: joe, ann, bob, carl and dave, with joe first as the containment
    // cases need.
    ASSERT_EQ(totals.size(), 5u);
    EXPECT_EQ(totals[0].first, "joe");
}

// One static file with the complete screen it must produce; log_made tells whether the run got far
// enough to create the mail log.
struct StaticCase {
    const char* name;
    const char* statics;
    std::string screen;  // after the banner's settings
    bool log_made;
};

// Shows how forgiving the static file is, and where a run stops. Without a spool line only the
// banner appears and no log is made. A spool value without a drive shows the settings and a
// message, and the empty log exists by then.
TEST(TelvarnScenario, StaticFileForms) {
    const std::string no_drive = "You did not specify the drive in the environment variable WAFSPOOL !\n"
                                 "=> drive:\\path     e.g. 'c:wafflespool'\n\n";
    // A key is matched as the start of a line in any case, and the first usable line wins:
    // "nodename: first" sets the node before "Node : hub" is reached. "spool = none" has no colon
    // and is passed over for the next spool line. Paths come out in lower case with backslashes,
    // and a closing separator stays. The value starts behind the first colon, which is why
    // "spooldir c:\waffle\spool" leaves only "\waffle\spool", without its drive. The order of the
    // lines does not matter.
    const StaticCase cases[] = {
        {"KeysAtTheLineStartAnyCase",
         "nodename: first\r\nNode : hub\r\nALIAS :  h1 h2  \r\nspool = none\r\nSPOOL : C:/Waffle/Spool\r\n"
         "waffle : C:/WAFFLE\r\n",
         settings("", "first h1 h2") + NO_NEW_MAIL + "\n", true},
        // The read of a last line without its line end loses its last character.
        {"LastLineWithoutLineEnd", "node: hub\r\nspool: c:\\waffle\\spool\r\nwaffle : c:\\waffleX",
         settings("", "hub ") + NO_NEW_MAIL + "\n", true},
        {"NoAliasLine", "node: hub\r\nspool: c:\\waffle\\spool\r\nwaffle: c:\\waffle\r\n",
         settings("", "hub ") + NO_NEW_MAIL + "\n", true},
        {"NoNodeLine", "alias: hub.org\r\nspool: c:\\waffle\\spool\r\nwaffle: c:\\waffle\r\n",
         settings("", " hub.org") + NO_NEW_MAIL + "\n", true},
        {"EmptySpoolValue", "node: hub\r\nalias: hub.org\r\nspool :\r\nwaffle: c:\\waffle\r\n",
         settings("", "hub hub.org", "") + no_drive, true},
        {"SpoolWithoutDrive", "node: hub\r\nalias: hub.org\r\nspool: \\waffle\\spool\r\nwaffle: c:\\waffle\r\n",
         settings("", "hub hub.org", "\\waffle\\spool") + no_drive, true},
        {"SpoolAfterWaffle", "waffle: c:\\waffle\r\nnode: hub\r\nspool: c:/waffle/spool/\r\n",
         settings("", "hub ", "c:\\waffle\\spool\\") + NO_NEW_MAIL + "\n", true},
        // A longer key begins with "spool"; its value starts behind the drive's colon.
        {"LongerKeyWithAColonInItsValue", "node: hub\r\nalias: hub.org\r\nspooldir c:\\waffle\\spool\r\nwaffle: c:\\waffle\r\n",
         settings("", "hub hub.org", "\\waffle\\spool") + no_drive, true},
        {"NoSpoolLine", "node: hub\r\nalias: hub.org\r\nspoo: c:\\waffle\\spool\r\nwaffle: c:\\waffle\r\n", BANNER,
         false},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so a mail log that exists was made by this very run.
        TelvarnTree t;
        t.statics(c.statics);
        auto r = t.telvarn();
        // The status is 1 in all of these cases, so the screen and the mail log have to show how
        // far the run came.
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.screen) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(t.exists("c/waffle/admin/mailcnt"), c.log_made) << c.name;
        if (c.log_made) {
            // Created but empty: the tree holds no jobs.
            EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), "") << c.name;
        }
        EXPECT_FALSE(t.exists("c/waffle/admin/telvarn")) << c.name;
    }
}

// A site name ends at the first blank or '#', so "#site1" and " site1" both give an empty name,
// which cannot be entered. A line with nothing on it is passed over without a message. A site that
// cannot be entered does not stop the run; the next line is tried.
TEST(TelvarnScenario, SiteListLinesAndUnenteredSites) {
    TelvarnTree t;
    // A plain file in the spool directory, for a name that exists but cannot be entered; the
    // system message for it differs from that for a missing name.
    t.write("c/waffle/spool/afile", "x");
    // "Site1" and "site1" count as the same site, so the last line is refused as a repeat. It has
    // no line end, which does no harm because the end of the line lies behind the '#'.
    t.sites("#site1\r\n\r\nmissing\r\nSite1 MAIL # first\r\nafile\r\n site1\r\nsite1#again");
    const std::string mail = "From: a@b\r\n\r\n";
    // The directory is "site1" on disk while the list says "Site1". It is found all the same, and
    // the spelling of the list is what appears on the screen and in the log.
    job(t, "0001", "C rmail joe", mail);
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    // The messages follow the order of the list, with the mail of Site1 between those for
    // "missing" and "afile".
    EXPECT_EQ(r.out, settings() + "Could not change to directory: ><\n" + "Could not change to directory: >missing<\n" +
                         screen_line("joe", " a@b", 13, "Site1") + "Could not change to directory: >afile<\n" +
                         "Could not change to directory: ><\n" +
                         "Site >site1< is listed twice, its later line is skipped !\n" + REORG + "\n");
    // The system's own messages go to the error stream, one for each of the four names that could
    // not be entered.
    EXPECT_EQ(r.err, "chdir(): No such file or directory\nchdir(): No such file or directory\n"
                     "chdir(): Not a directory\nchdir(): No such file or directory\n");
    EXPECT_EQ(t.errlog(),
              "DATE -- WORK: Could not change directory to <>.\r\n"
              "DATE -- WORK: Could not change directory to <missing>.\r\n"
              "DATE -- WORK: Could not change directory to <afile>.\r\n"
              "DATE -- WORK: Could not change directory to <>.\r\n"
              "DATE -- WORK: Site <site1> is listed twice, its later line is skipped.\r\n");
    // The mail is counted once, 13 bytes and not 26, because the repeated site line is skipped
    // while the job is still in the spool.
    EXPECT_EQ(t.maillog(), mail_line("joe", " a@b", 13, "Site1") +
                               "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 13\r\n\r\n");
    EXPECT_EQ(t.list("c/waffle/spool/site1"), (std::vector<std::string>{"0001.D", "0001.X"}));
}

}  // namespace
