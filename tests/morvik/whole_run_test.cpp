// Whole Morvik runs compared byte for byte: the complete screen output, the
// error log, the counter file and every file left in the tree, for a run
// without jobs under each worktype, enhanced logging, the failures that end
// a run, an error log that cannot be written, site lines of every form, the
// counter over several runs, and the way back to the start position.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/platform/dosfs.h"
#include "morvik/run/run.h"
#include "tests/morvik/mail_tree.h"
#include "tests/morvik/morvik_tree.h"

namespace {

using testing_support::dat_of;
using testing_support::MailTree;
using testing_support::MorvikTree;
using testing_support::xqt_of;

const std::string BANNER = "Morvik V1.41 for Waffle 1.65. Mail and news distribution for sub-sites.\n";
const std::string NOTICE = "\n ### Logfile-ERROR ! ###\n\n";
const std::string NO_MAILAMOUNT =
    "DATE -- Environment Variable MAILAMOUNT not set !\r\n"
    "DATE --             Mail accounting will not be done !\r\n";
const std::string NO_DRIVE =
    "You did not specify the drive in the environment variable WAFSPOOL !\n"
    "=> drive:\\path     e.g. 'c:wafflespool'\n\n";

// The lines between the banner and the counter of a MorvikTree run.
std::string settings(const std::string& mailamount = "", const std::string& admfile = "c:\\waffle\\admin\\morvik.log") {
    std::string s =
        "Waffle spool directory     : >c:\\waffle\\spool<\n"
        "Logfile for Morvik         : >" +
        admfile +
        "<\n"
        "First domain for this site : >hub.org<\n"
        "Default second domain      : >sub.hub.org<\n";
    if (!mailamount.empty()) s += "User maillogfile           : >" + mailamount + "<\n";
    return s + "Old Newspath from STATIC   : >hub<\n";
}

// The tree without the run's own outputs: what a run must leave as it was.
std::map<std::string, std::string> files(const MorvikTree& t) {
    auto snap = t.snapshot();
    for (const char* own : {".stdout", ".stderr", "c/calls.log", "c/waffle/admin/morvik.log"}) snap.erase(own);
    return snap;
}

struct WorktypeCase {
    const char* name;
    const char* worktype;
    const char* mailamount;         // "": not set
    const char* site;               // what follows "\nSite: site1     "
    const char* nobatch = nullptr;  // NOBATCH, when set
};

// A run with one site and no job: every screen line, the error log, the
// counter rewritten with its old value, the batcher started in the spool,
// and nothing else changed in the tree.
TEST(MorvikWholeRun, RunWithoutJobsUnderEachWorktype) {
    const WorktypeCase cases[] = {
        {"Both", "BOTH", "", " -> [RMAIL] No email found !"},
        {"News", "NEWS", "", " -> [RNEWS] System not in feeds file !"},
        {"MailNews", "MAIL NEWS", "", " -> [RMAIL] No email found ! -> [RNEWS] System not in feeds file !"},
        {"Wall", "WALL", "", " -> [RMAIL] No email found !"},
        {"Extended", "EXTENDED", "", " -> [RMAIL] No email found !"},
        {"LowerCaseIsNoKeyword", "mail", "", "\nNo type of work specified !\n"},
        {"NoneButAccounting", "", "c:\\waffle\\admin\\mailadm", " -> [RMAIL] No email found !"},
        {"NewsAndAccounting", "NEWS", "c:\\waffle\\admin\\mailadm",
         " -> [RMAIL] No email found ! -> [RNEWS] System not in feeds file !"},
        {"NoBatch", "BOTH", "", " -> [RMAIL] No email found !", "1"},
        {"NoBatchZeroStillBatches", "BOTH", "", " -> [RMAIL] No email found !", "0"},
    };
    for (const auto& c : cases) {
        MorvikTree t;
        t.config(c.worktype, "");
        const auto before = files(t);
        const std::string amount = c.mailamount;
        const bool batching = c.nobatch == nullptr || std::string(c.nobatch) != "1";
        auto r = t.morvik(
            {{"MAILAMOUNT", amount.empty() ? "<unset>" : amount}, {"NOBATCH", c.nobatch ? c.nobatch : "<unset>"}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, BANNER + settings(amount) + "Waffle job index: 0\n" + "\nSite: site1     " + c.site + "\n" +
                             (batching ? "\n\n" : "No batching will be done...\n\n"))
            << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(t.errlog(), amount.empty() ? NO_MAILAMOUNT : "") << c.name;
        EXPECT_EQ(t.calls(), batching ? "batch.exe in " + t.path("c/waffle/spool") + "\n" : "") << c.name;
        EXPECT_EQ(files(t), before) << c.name << ": no work file, lock or list left behind";
    }
}

struct DebugCase {
    const char* name;
    const char* worktype;
    const char* sites;
    std::string out;  // from the job index on
    std::string log;  // behind the start lines
};

// MVKDEBUG holding a "1" anywhere: the start line first, then the traces of
// the worktype, the old news path and each mail work started.
TEST(MorvikWholeRun, EnhancedLoggingLinesInRunOrder) {
    const DebugCase cases[] = {
        {"MailWork", "MAIL", "site1\r\ngone\r\n",
         "Waffle job index: 0\n"
         "\nSite: site1      -> [RMAIL] No email found !"
         "\nSite: gone      \nMail: No spool directory for site >gone< !\n"
         "\n\n\n",
         "DATE -- Worktype (next line).....\r\n"
         "DATE -- MAIL\r\n"
         "DATE -- Old Newspath (next line).....\r\n"
         "DATE -- hub\r\n"
         "DATE -- Function MAIL_WORK started with parameters (next 2 lines) !\r\n"
         "DATE -- c:\\waffle\\admin\\users.lst\r\n"
         "DATE -- site1\r\n"
         "DATE -- Mail: No spool directory for site >gone< !\r\n"
         "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >gone< CREATED !\r\n"},
        {"NoWorktype", "", "site1\r\nsite2\r\n",
         "Waffle job index: 0\n"
         "\nSite: site1     \nNo type of work specified !\n"
         "\nSite: site2     \nNo type of work specified !\n"
         "\n\n\n",
         "DATE -- Worktype (next line).....\r\n"
         "DATE -- \r\n"
         "DATE -- Old Newspath (next line).....\r\n"
         "DATE -- hub\r\n"
         "DATE -- Warning, NO WORKTYPE, MAILLOG not specified !\r\n"
         "DATE -- Warning, NO WORKTYPE, MAILLOG not specified !\r\n"
         "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site2< CREATED !\r\n"},
    };
    for (const auto& c : cases) {
        MorvikTree t;
        t.config(c.worktype, "");
        t.sites(c.sites);
        auto r = t.morvik({{"MVKDEBUG", "x1"}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, BANNER + settings() + c.out) << c.name;
        EXPECT_EQ(t.errlog(), "DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n" + NO_MAILAMOUNT + c.log)
            << c.name;
    }
}

struct FailCase {
    const char* name;
    std::function<void(const MorvikTree&)> setup;
    std::map<std::string, std::string> env;
    std::string out;  // behind the banner
    std::string err;
    std::string log;
};

// Failures that end the run after the banner: status 1, every screen line,
// the error log, and the counter file and the rest of the tree unchanged.
TEST(MorvikWholeRun, FailuresThatEndTheRun) {
    const std::string amount = "c:\\m";  // set, so that the log holds only the failure
    const std::string head = settings(amount);
    const FailCase cases[] = {
        {"WaffleUnset",
         [](const MorvikTree&) {},
         {{"WAFFLE", "<unset>"}},
         "WARNING: The environment variable WAFFLE has not been set...\n"
         "Waffle spool directory     : ><\n"
         "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
         "First domain for this site : >hub.org<\n"
         "Default second domain      : >sub.hub.org<\n"
         "User maillogfile           : >c:\\m<\n"
         "WARNING: The environment variable WAFFLE has not been set...\n"
         "Old Newspath from STATIC   : >hub.org<\n" +
             NO_DRIVE,
         "",
         "DATE -- WAFSPOOL environmet variable - no drive specified !\r\n"},
        {"StaticFileMissing",
         [](const MorvikTree&) {},
         {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\NOSTATIC"}},
         "WARNING: CANNOT OPEN <C:\\WAFFLE\\SYSTEM\\NOSTATIC> !\n"
         "Waffle spool directory     : ><\n"
         "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
         "First domain for this site : >hub.org<\n"
         "Default second domain      : >sub.hub.org<\n"
         "User maillogfile           : >c:\\m<\n"
         "WARNING: CANNOT OPEN <C:\\WAFFLE\\SYSTEM\\NOSTATIC> !\n"
         "Old Newspath from STATIC   : >hub.org<\n" +
             NO_DRIVE,
         "",
         "DATE -- WAFSPOOL environmet variable - no drive specified !\r\n"},
        {"StaticFileWithoutKeys",
         [](const MorvikTree& t) { t.write("c/waffle/system/static", "node: hub\r\n"); },
         {{"WAFDOMAIN", "Hub.Org"}},
         "Waffle spool directory     : ><\n"
         "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
         "First domain for this site : >Hub.Org<\n"
         "Default second domain      : >sub.hub.org<\n"
         "User maillogfile           : >c:\\m<\n"
         "Old Newspath from STATIC   : >hub.org<\n" +
             NO_DRIVE,
         "",
         "DATE -- WAFSPOOL environmet variable - no drive specified !\r\n"},
        {"SpoolValueEndsAtATab",
         [](const MorvikTree& t) {
             t.write("c/waffle/system/static", "spool:\tc:\\waffle\\spool\r\nuucpname : hub\r\n");
         },
         {},
         "Waffle spool directory     : ><\n" + head.substr(head.find('\n') + 1) + NO_DRIVE,
         "",
         "DATE -- WAFSPOOL environmet variable - no drive specified !\r\n"},
        {"SpoolDirectoryMissing",
         [](const MorvikTree& t) {
             t.write("c/waffle/system/static", "Spool : C:/Waffle/NoSpool\r\nuucpname : hub\r\n");
         },
         {},
         "Waffle spool directory     : >c:\\waffle\\nospool<\n" + head.substr(head.find('\n') + 1) +
             "Error : could not change to directory '\\WAFFLE\\NOSPOOL' \n",
         "chdir(): No such file or directory\n",
         "DATE -- Could not change to spooldir specified in WAFSPOOL !\r\n"},
        {"ConfigurationOfTwoLines",
         [](const MorvikTree& t) {
             t.write("c/waffle/morvik/morvik.cfg", "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n");
         },
         {},
         head + "Error: Could not open counter file (read) ->  !\n",
         "",
         "DATE -- Could not open counter >< !\r\n"},
        {"CounterFileMissing",
         [](const MorvikTree& t) { std::remove(t.path("c/waffle/morvik/counter").c_str()); },
         {},
         head + "Error: Could not open counter file (read) -> c:\\waffle\\morvik\\counter !\n",
         "",
         "DATE -- Could not open counter >c:\\waffle\\morvik\\counter< !\r\n"},
        {"CounterBeyond32Bits",
         [](const MorvikTree& t) { t.write("c/waffle/morvik/counter", "4294967296\r\n"); },
         {},
         head + "Error: Counter file >c:\\waffle\\morvik\\counter< holds a number beyond 32 bits !\n",
         "",
         "DATE -- Counter file >c:\\waffle\\morvik\\counter< holds a number beyond 32 bits !\r\n"},
        {"SiteListMissing",
         [](const MorvikTree& t) { std::remove(t.path("c/waffle/morvik/sites.lst").c_str()); },
         {},
         head + "Waffle job index: 5\n" +
             "Error: Could not open site resource file -> c:\\waffle\\morvik\\sites.lst !\n",
         "",
         "DATE -- Could not open site resource file >c:\\waffle\\morvik\\sites.lst< !\r\n"},
        {"OwnDomainSiteWithoutUserFileDirectory",
         [](const MorvikTree& t) {
             t.write("c/waffle/morvik/morvik.cfg",
                     "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                     "c:\\waffle\\morvik\\counter\r\nMAIL\r\n\r\n");
             t.sites("site1\r\nhub1#hub1.sub.org\r\nsite1\r\n");
         },
         {},
         head + "Waffle job index: 5\n" + "\nSite: site1      -> [RMAIL] No email found !" +
             "\nSpecific userfile - ERROR !\n\n",
         "",
         ""},
    };
    for (const auto& c : cases) {
        MorvikTree t;
        t.write("c/waffle/morvik/counter", "5\r\n");
        c.setup(t);
        const auto before = files(t);
        auto env = c.env;
        env["MAILAMOUNT"] = amount;
        auto r = t.morvik(env);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, BANNER + c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(t.errlog(), c.log) << c.name;
        EXPECT_EQ(files(t), before) << c.name << ": the counter and the tree stay as they were";
        EXPECT_EQ(t.calls(), "") << c.name << ": no batcher";
    }
}

struct ConfigCase {
    const char* name;
    std::string tail;      // the configuration file behind its three paths
    const char* worktype;  // as the trace of enhanced logging shows it
    bool body;             // only body lengths charged
};

// Lines 4 and 5 of the configuration as they are read: 18 and 18 characters
// per read, the last character of each read removed, so a long worktype
// line gives the count type its rest and a last line without line end loses
// its last character; "body" and "BODY" ask for body lengths.
TEST(MorvikWholeRun, WorktypeAndCountTypeAsRead) {
    const ConfigCase cases[] = {
        {"Body", "MAIL\r\nbody\r\n", "MAIL", true},
        {"CapitalBodyIsWhole", "MAIL\r\nBody\r\n", "MAIL", false},
        {"Nobody", "MAIL\r\nnobody\r\n", "MAIL", true},
        {"BODY", "MAIL\r\nBODY\r\n", "MAIL", true},
        {"LongWorktypeGivesTheCountType", "MAIL 789012345678Xbody\r\nwhole\r\n", "MAIL 789012345678", true},
        {"WorktypeOfTwentyCharacters", "MAIL 789012345678Xbo\r\nbody\r\n", "MAIL 789012345678", false},
        {"LastLineWithoutLineEnd", "MAIL\r\nbody", "MAIL", false},
        {"FourLinesWithoutLineEnd", "MAILS", "MAIL", false},
        {"ThreeLines", "", "", false},
    };
    const std::string body = "hi\r\n";
    for (const auto& c : cases) {
        MailTree t;
        t.write("c/waffle/morvik/morvik.cfg",
                "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                "c:\\waffle\\morvik\\counter\r\n" +
                    c.tail);
        const std::string dat = dat_of("joe@hub.org", "hi\n");
        t.job("0042", xqt_of("joe", "bob@far.net"), dat);
        auto r = t.charged({{"MVKDEBUG", "1"}});
        EXPECT_EQ(r.status, 0) << c.name;
        const std::string log = t.errlog();
        EXPECT_NE(log.find(std::string("DATE -- Worktype (next line).....\r\nDATE -- ") + c.worktype + "\r\n"),
                  std::string::npos)
            << c.name << "\n"
            << log;
        EXPECT_EQ(log.find("DATE -- Only mail body length was logged.\r\n") != std::string::npos, c.body) << c.name;
        const size_t len = c.body ? body.size() : dat.size();
        EXPECT_NE(t.amounts().find("S: <site1>, Len: <" + std::to_string(len) + ">\r\n"), std::string::npos)
            << c.name << "\n"
            << t.amounts();
    }
}

// An error log in a directory that does not exist costs each line a notice
// on the screen, where the line would have been written; the run goes on.
TEST(MorvikWholeRun, UnwritableErrorLogGivesANoticePerLine) {
    MorvikTree t;
    t.config("MAIL", "");
    t.sites("site1\r\nnew\r\n");
    auto r = t.morvik({{"WAFADMIN", "c:\\nodir\\morvik.log"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NOTICE + NOTICE + BANNER + settings("", "c:\\nodir\\morvik.log") + "Waffle job index: 0\n" +
                         "\nSite: site1      -> [RMAIL] No email found !" +
                         "\nSite: new       \nMail: No spool directory for site >new< !\n" + NOTICE + "\n" + NOTICE +
                         "\n\n");
    EXPECT_FALSE(t.exists("c/nodir"));
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "0\r\n");
}

// Every form of site line in one run: the screen line of each site, the
// mail part of the sites without a spool directory, a site named again by
// a later line (skipped), and the directories that the batching phase
// clears (and makes) in the temporary news spool, one per line.
// The batching phase reads the list as text, so a last line without a line
// end loses its last character there, while the walk takes it whole.
TEST(MorvikWholeRun, SiteLinesOfEveryForm) {
    MorvikTree t;
    t.config("MAIL", "");
    for (const char* dir : {"hub1", "hub2"}) t.mkdir(std::string("c/waffle/spool/") + dir);
    t.sites(
        "site1\r\nhub1#hub1.sub.org\r\nhub2#hub2.sub.org##Hub2News\r\nhub3##hubnews\r\n#comment\r\n\r\n"
        "hub1 \r\nlongsitename\r\nsite1");
    auto r = t.morvik();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + settings() + "Waffle job index: 0\n" +
                         "\nSite: site1      -> [RMAIL] No email found !"
                         "\nSite: hub1       -> [RMAIL] No email found !"
                         "\nSite: hub2       -> [RMAIL] No email found !"
                         "\nSite: hub3      \nMail: No spool directory for site >hub3< !\n"
                         "\nSite:           \nMail: No spool directory for site >< !\n"
                         "\nSite:           \nMail: No spool directory for site >< !\n"
                         "\nSite: hub1      \nMail: No spool directory for site >hub1 < !\n"
                         "\nSite: longsitename\nMail: No spool directory for site >longsitename< !\n"
                         "\nSite: site1     \nSite >site1< is listed twice, its later line is skipped !\n"
                         "\n" +
                         "\n\n");
    EXPECT_EQ(t.errlog(), NO_MAILAMOUNT +
                              "DATE -- Mail: No spool directory for site >hub3< !\r\n"
                              "DATE -- Mail: No spool directory for site >< !\r\n"
                              "DATE -- Mail: No spool directory for site >< !\r\n"
                              "DATE -- Mail: No spool directory for site >hub1 < !\r\n"
                              "DATE -- Mail: No spool directory for site >longsitename< !\r\n"
                              "DATE -- Site >site1< is listed twice, its later line is skipped !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >hub1< CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >hub2< CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >hub3< CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >< CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >hub1 < CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >longsitename< CREATED !\r\n"
                              "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site< CREATED !\r\n");
    EXPECT_EQ(t.list("c/waffle/spool/mvkspool"),
              (std::vector<std::string>{"hub1", "hub1 ", "hub2", "hub3", "longsitename", "site", "site1"}));
}

// The job index over several runs: each run takes only the jobs above the
// index of the run before and raises it to the highest job met; a run
// without new jobs writes the same index again.
TEST(MorvikWholeRun, CounterOverSeveralRuns) {
    MailTree t;
    t.config("MAIL", "");
    const std::string head = BANNER + settings();
    auto job = [&](const char* number) { t.job(number, xqt_of("joe", "bob@far.net"), dat_of("joe@hub.org", "hi\n")); };

    job("0042");
    auto r = t.morvik();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, head + "Waffle job index: 0\n" +
                         "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !" + "\n\n\n");
    EXPECT_EQ(t.counter(), "42\r\n");

    job("0043");
    job("1000");
    r = t.morvik();
    EXPECT_EQ(r.out, head + "Waffle job index: 42\n" +
                         "\nSite: site1      -> [RMAIL] Queued email found, Index: 43 ...OK !" +
                         "\n                 -> [RMAIL] Queued email found, Index: 1000 ...OK !" + "\n\n\n");
    EXPECT_EQ(t.counter(), "1000\r\n");

    r = t.morvik();
    EXPECT_EQ(r.out,
              head + "Waffle job index: 1000\n" + "\nSite: site1      -> [RMAIL] No NEW email found !" + "\n\n\n");
    EXPECT_EQ(t.counter(), "1000\r\n");
    EXPECT_FALSE(t.in_spool_exists("xqt.ok"));
    EXPECT_EQ(t.errlog(), NO_MAILAMOUNT +
                              "DATE -- Job: 42 -- Sender: joe\r\n"
                              "                     site1: hub.org  ->  sub.hub.org\r\n" +
                              NO_MAILAMOUNT +
                              "DATE -- Job: 43 -- Sender: joe\r\n"
                              "                     site1: hub.org  ->  sub.hub.org\r\n"
                              "DATE -- Job: 1000 -- Sender: joe\r\n"
                              "                     site1: hub.org  ->  sub.hub.org\r\n" +
                              NO_MAILAMOUNT);
}

// Spool on drive D:, started in a directory of drive C: with the
// configuration named relative to it: the walk and the batcher work on D:.
TEST(MorvikWholeRun, SpoolOnAnotherDrive) {
    MailTree t;
    t.write("c/waffle/system/static", "spool: d:\\spool\r\nuucpname: hub\r\n");
    t.mkdir("d/spool/site1");
    t.write("d/spool/site1/0007.xqt", xqt_of("joe", "bob@far.net"));
    t.write("d/spool/site1/0007.dat", dat_of("joe@hub.org", "hi\n"));
    t.config("MAIL", "");
    auto r = t.run(MORVIK_BIN, {"morvik.cfg"}, t.env(), "c/waffle/morvik");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, BANNER + "Waffle spool directory     : >d:\\spool<\n" +
                         settings().substr(settings().find('\n') + 1) + "Waffle job index: 0\n" +
                         "\nSite: site1      -> [RMAIL] Queued email found, Index: 7 ...OK !" + "\n\n\n");
    EXPECT_EQ(t.calls(), "batch.exe in " + t.path("d/spool") + "\n");
    EXPECT_EQ(t.counter(), "7\r\n");
    EXPECT_TRUE(t.is_dir("d/spool/mvkspool/site1"));
    EXPECT_EQ(t.list("c/waffle/spool/mvkspool"), std::vector<std::string>{"site1"}) << "nothing made on drive C:";
}

struct ReturnCase {
    const char* name;
    const char* start;  // below the tree's root; "outside" lies on no drive
    const char* shown;  // the start directory as the failure shows it, "" for the host path
};

// The start directory vanishes while the run works (the batcher removes
// it): the way back fails with the messages and status 1.
TEST(MorvikWholeRun, StartDirectoryThatCannotBeReEntered) {
    const ReturnCase cases[] = {
        {"OnADrive", "c/waffle/Start", "\\WAFFLE\\START"},
        {"OutsideAnyDrive", "outside", ""},
    };
    for (const auto& c : cases) {
        MorvikTree t;
        t.mkdir(c.start);
        t.script("bin/batch.exe", "rmdir " + t.path(c.start) + "\n");
        auto r = t.run(MORVIK_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, t.env(), c.start);
        const std::string shown = *c.shown ? c.shown : t.path(c.start);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, BANNER + settings() + "Waffle job index: 0\n" +
                             "\nSite: site1      -> [RMAIL] No email found !" + "\n\n\n" +
                             "Error : could not change to directory '" + shown + "' \n")
            << c.name;
        EXPECT_EQ(r.err, "chdir(): No such file or directory\n") << c.name;
        EXPECT_EQ(t.errlog(), NO_MAILAMOUNT + "DATE -- Cound not return to START directory !\r\n") << c.name;
        EXPECT_EQ(t.read("c/waffle/morvik/counter"), "0\r\n") << c.name;
    }
}

// In one process: after the run the start drive and its directory are
// current again, while the spool drive and the accounting log's drive keep
// the directories the run left them in.
class StartPosition : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
        ::setenv("WAFADMIN", "c:\\waffle\\admin\\morvik.log", 1);
        ::setenv("WAFDOMAIN", "hub.org", 1);
        ::setenv("WAFSUBDOMAIN", "sub.hub.org", 1);
        ::setenv("NOBATCH", "1", 1);
    }
    void TearDown() override {
        for (const char* v : {"WAFFLE", "WAFADMIN", "WAFDOMAIN", "WAFSUBDOMAIN", "NOBATCH", "MAILAMOUNT"})
            ::unsetenv(v);
    }
    int run_morvik() {
        char name[] = "morvik", cfg[] = "c:\\waffle\\morvik\\morvik.cfg";
        char* argv[] = {name, cfg, nullptr};
        testing::internal::CaptureStdout();
        const int status = morvik::morvik_main(2, argv);
        out = testing::internal::GetCapturedStdout();
        return status;
    }
    MailTree t;
    std::string out;
};

TEST_F(StartPosition, StartDriveAndDirectoryAreCurrentAgain) {
    t.mkdir("d/work/here");
    dosfs::init(t.drives(), t.path("d/work/here"));
    ASSERT_EQ(run_morvik(), 0) << out;
    EXPECT_EQ(dosfs::current_drive(), 'D');
    EXPECT_EQ(dosfs::current_dir('D'), "\\work\\here");
    EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool") << "the spool drive stays in the spool";
}

TEST_F(StartPosition, AccountingPhaseOnTheStartDriveReturnsToTheStartDirectory) {
    ::setenv("MAILAMOUNT", MailTree::AMOUNT_LOG, 1);
    t.job("0042", xqt_of("joe", "bob@far.net"), dat_of("joe@hub.org", "hi\n"));
    dosfs::init(t.drives(), t.path("c/waffle/morvik"));
    ASSERT_EQ(run_morvik(), 0) << out;
    EXPECT_NE(out.find("Extendet Maillog started....... \n\n"), std::string::npos) << out;
    EXPECT_EQ(dosfs::current_drive(), 'C');
    EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\morvik");
}

TEST_F(StartPosition, StartOutsideEveryDriveIsTheHostDirectoryAgain) {
    t.mkdir("outside");
    dosfs::init(t.drives(), t.path("outside"));
    ASSERT_EQ(run_morvik(), 0) << out;
    EXPECT_EQ(dosfs::current_drive(), 0);
    EXPECT_EQ(dosfs::position().dir, t.path("outside"));
    EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool");
}

}  // namespace
