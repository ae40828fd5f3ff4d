// Whole Morvik runs on a tiny host tree: entry, configuration, environment,
// the site walk, the counter file, the batching phase and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/morvik/mail_tree.h"
#include "tests/morvik/morvik_tree.h"

#include "morvik/run/run.h"
#include "morvik/run/settings.h"

namespace {

using testing_support::crlf;
using testing_support::dat_of;
using testing_support::MailTree;
using testing_support::xqt_of;
using testing_support::MorvikTree;

// Two parsers, read_worktype and batch_site_name, are called directly with tables of inputs. The
// other tests start the whole program on a small host tree and judge what it leaves behind. Such a
// test first writes the config, site list, counter or static file it needs, then runs the program
// with changes to its environment, and last compares exit status, screen, error log and files. The
// order of a run shows in these checks: settings and job index come first, then the walk over the
// site lines, then the batcher, and last the clean-up of the temporary news spool.
const char* const HEADER =
    "Morvik V1.41 for Waffle 1.65. Mail and news distribution for sub-sites.\n"
    "Waffle spool directory     : >c:\\waffle\\spool<\n"
    "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
    "First domain for this site : >hub.org<\n"
    "Default second domain      : >sub.hub.org<\n";

// The length of p limits the comparison, so whatever follows the prefix is ignored. An s shorter
// than p compares unequal and gives false; nothing is thrown, because position 0 is valid even in
// an empty string.
bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Keywords are found anywhere in the line, in upper case only, and their place in the table
// decides, not their place in the line: "MAIL NEWS" and "NEWS MAIL" both give News, and "WALL
// BOTH" gives Wall. A line without such a keyword, like "Mail News", gives None.
TEST(MorvikEntry, WorktypeCodeIsThatOfTheLastKeywordInTableOrder) {
    using morvik::Worktype;
    const struct {
        const char* worktype;
        Worktype code;
    } cases[] = {
        {"", Worktype::None},           {"mail", Worktype::None},           {"MAIL", Worktype::Mail},
        {"NEWS", Worktype::News},       {"BOTH", Worktype::Both},           {"WALL", Worktype::Wall},
        {"EXTENDED", Worktype::Extended}, {"MAIL NEWS", Worktype::News},    {"NEWS MAIL", Worktype::News},
        {"WALL BOTH", Worktype::Wall},  {"EXTENDED MAIL", Worktype::Extended}, {"xMAILx", Worktype::Mail},
        {"Mail News", Worktype::None},  {"MAILNEWSBOTHWALL", Worktype::Wall},
    };
    for (const auto& c : cases) EXPECT_EQ(morvik::read_worktype(c.worktype).type, c.code) << c.worktype;
}

// The kinds of work are those of every keyword the line contains, not
// only of the one that gives the worktype.
TEST(MorvikEntry, WorktypeLineAsksForTheWorkOfEveryKeywordItContains) {
    // wall_only follows the word WALL itself and is not taken back by a wider keyword: "EXTENDED"
    // asks for wall work without wall_only, while "WALL EXTENDED" sets all four flags. WALL alone
    // asks for mail as well. In "wall NEWS" only NEWS counts.
    const struct {
        const char* worktype;
        bool mail, news, wall, wall_only;
    } cases[] = {
        {"", false, false, false, false},        {"MAIL", true, false, false, false},
        {"NEWS", false, true, false, false},     {"BOTH", true, true, false, false},
        {"WALL", true, false, true, true},       {"EXTENDED", true, true, true, false},
        {"NEWS MAIL", true, true, false, false}, {"WALL EXTENDED", true, true, true, true},
        {"wall NEWS", false, true, false, false},
    };
    for (const auto& c : cases) {
        const morvik::WorktypeLine asked = morvik::read_worktype(c.worktype);
        // The four flags are compared as one tuple, so a single wrong flag fails the case and the
        // message names the worktype line it came from.
        EXPECT_EQ(std::tie(asked.mail, asked.news, asked.wall, asked.wall_only),
                  std::tie(c.mail, c.news, c.wall, c.wall_only))
            << c.worktype;
    }
}

// The name ends at the first '#', or at the end of the line if there is none: "a.b#x#y" gives
// "a.b" and "#comment" gives an empty name. Nothing is trimmed, so "hub1 " keeps its blank. The
// clean-up depends on getting the walk's name, or it would look into another directory than the
// one the walk filled.
TEST(MorvikBatching, SiteNameOfALineIsTheWalksSiteName) {
    const struct {
        const char* line;
        const char* site;
    } cases[] = {{"site1", "site1"},         {"site1#dom.org", "site1"}, {"my-site", "my-site"},
                 {"my_site", "my_site"},     {"hub1##news", "hub1"},     {"#comment", ""},
                 {"a.b#x#y", "a.b"},         {"hub1 ", "hub1 "}};
    for (const auto& c : cases) EXPECT_EQ(morvik::batch_site_name(c.line), c.site) << c.line;
}

TEST(MorvikEntry, NoArgumentShowsUsageOnly) {
    MorvikTree t;
    // run() takes the argument list as it is, which allows a start without any argument.
    auto r = t.run(MORVIK_BIN, {}, t.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Morvik V1.41 for Waffle 1.65. Mail and news distribution for sub-sites.\n"
              "\nCommand line error....\nSyntax : MORVIK 'CONFIGFILE'\n\n"
              "Please read the documantation for further explanations...\n\n");
    // The usage error ends the run before the log exists; even an empty log file would fail here.
    EXPECT_FALSE(t.exists("c/waffle/admin/morvik.log"));
}

// One start that has to fail. env holds the changes to the tree's usual environment and cfg the
// config path in DOS form. screen is compared with the whole output, so not even the program's
// header line may come before the message.
struct EnvFailure {
    const char* name;
    std::map<std::string, std::string> env;
    const char* cfg;
    const char* screen;
    const char* log;  // nullptr: no error log written
};

TEST(MorvikEntry, StartFailuresEndWithStatusOne) {
    // NoDomain also sets MVKDEBUG, and its log shows the order of the steps: enhanced logging is
    // started before the domain variables are checked, so its entry stands in front of the error.
    // The first two cases fail before anything is logged.
    const EnvFailure cases[] = {
        {"MissingConfig", {}, "c:\\nowhere.cfg", "\nSorry, cannot open config file !\n\n", nullptr},
        {"NoWafadmin",
         {{"WAFADMIN", "<unset>"}},
         "c:\\waffle\\morvik\\morvik.cfg",
         "Die Umgebungsvariable WAFADMIN wurde nicht gesetzt. !\nBitte aendern Sie dies !\n\n",
         nullptr},
        {"NoSubdomain",
         {{"WAFSUBDOMAIN", "<unset>"}},
         "c:\\waffle\\morvik\\morvik.cfg",
         "Die Umgebungsvariablen WAFDOMAIN und WAFSUBDOMAIN muessen \ngesetzt sein. Dies ist nicht der Fall ! :-(\n\n",
         "DATE -- Environment variable WAFDOMAIN or WAFSUBDOMAIN has not been set !\r\n"},
        {"NoDomain",
         {{"WAFDOMAIN", "<unset>"}, {"MVKDEBUG", "10"}},
         "c:\\waffle\\morvik\\morvik.cfg",
         "Die Umgebungsvariablen WAFDOMAIN und WAFSUBDOMAIN muessen \ngesetzt sein. Dies ist nicht der Fall ! :-(\n\n",
         "DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n"
         "DATE -- Environment variable WAFDOMAIN or WAFSUBDOMAIN has not been set !\r\n"},
    };
    for (const auto& c : cases) {
        // Each case gets a new tree, since a log left by the case before would spoil both the
        // exact comparison and the check that no log exists.
        MorvikTree t;
        auto r = t.morvik(c.env, c.cfg);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.screen) << c.name;
        if (c.log)
            EXPECT_EQ(t.errlog(), c.log) << c.name;
        else
            EXPECT_FALSE(t.exists("c/waffle/admin/morvik.log")) << c.name;
    }
}

TEST(MorvikEntry, NormalRunShowsSettingsAndRewritesTheCounter) {
    MorvikTree t;
    // The number 1234 can reach the screen only from this file. The run uses up no job index, so
    // the same number has to stand in the file afterwards.
    t.write("c/waffle/morvik/counter", "1234\r\n");
    t.mkdir("c/waffle/spool/site1");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The settings must be the very start of the output and in this order. The comparison stops
    // after the first site's name, padded to ten columns, because the walk's further messages do
    // not matter here.
    EXPECT_TRUE(starts_with(r.out, std::string(HEADER) +
                                       "User maillogfile           : >c:\\waffle\\admin\\mailadm<\n"
                                       "Old Newspath from STATIC   : >hub<\n"
                                       "Waffle job index: 1234\n"
                                       "\nSite: site1     "))
        << r.out;
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "1234\r\n");
    EXPECT_TRUE(t.is_dir("c/waffle/spool/mvkspool"));
    EXPECT_EQ(t.errlog(), "") << "MAILAMOUNT set: nothing to log";
}

TEST(MorvikEntry, MissingMailamountIsLoggedAndTheRunGoesOn) {
    MorvikTree t;
    auto r = t.morvik();
    EXPECT_EQ(r.status, 0);
    // Only the start of the log is compared, as the walk that follows may add entries of its own.
    EXPECT_TRUE(starts_with(t.errlog(), "DATE -- Environment Variable MAILAMOUNT not set !\r\n"
                                        "DATE --             Mail accounting will not be done !\r\n"));
}

TEST(MorvikEntry, EnhancedLoggingStartsTheLogAndTracesTheSettings) {
    MorvikTree t;
    t.config("NEWS", "");
    auto r = t.morvik({{"MVKDEBUG", "10"}, {"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0);
    // Each setting takes two entries, a label and then the bare value, so the worktype appears
    // exactly as the config file gave it. The start entry has to come first, before any setting is
    // traced.
    EXPECT_TRUE(starts_with(t.errlog(), "DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n"
                                        "DATE -- Worktype (next line).....\r\n"
                                        "DATE -- NEWS\r\n"
                                        "DATE -- Old Newspath (next line).....\r\n"
                                        "DATE -- hub\r\n"))
        << t.errlog();
    // A second tree is needed because the first one's log is already filled. MVKDEBUG set to "0"
    // counts as switched off, and with MAILAMOUNT set there is nothing else to log.
    MorvikTree quiet;
    quiet.morvik({{"MVKDEBUG", "0"}, {"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(quiet.errlog(), "");
}

TEST(MorvikEntry, SpoolWithoutDriveEndsTheRun) {
    MorvikTree t;
    // The path has no drive letter, so it is refused as a setting before the program tries to
    // enter it. The counter still reads 0 afterwards: a run that ends here has used no job index.
    t.write("c/waffle/system/static", "spool: \\waffle\\spool\r\n");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("You did not specify the drive in the environment variable WAFSPOOL !\n"
                         "=> drive:\\path     e.g. 'c:wafflespool'\n\n"),
              std::string::npos);
    EXPECT_EQ(t.errlog(), "DATE -- WAFSPOOL environmet variable - no drive specified !\r\n");
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "0\r\n");
}

TEST(MorvikEntry, MissingStaticFileLeavesNoSpool) {
    MorvikTree t;
    // Without WAFFLE the static file is not found, so the spool directory stays empty and the run
    // ends with status 1. The old news path, which is hub when the file is read, falls back to the
    // first domain, hub.org.
    auto r = t.morvik({{"WAFFLE", "<unset>"}, {"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("WARNING: The environment variable WAFFLE has not been set...\n"
                         "Waffle spool directory     : ><\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Old Newspath from STATIC   : >hub.org<\n"), std::string::npos);
}

TEST(MorvikEntry, SpoolThatCannotBeEntered) {
    MorvikTree t;
    // This path does name a drive, so it passes the drive check and fails only when the program
    // changes into it. The screen shows the directory in upper case and without its drive, while
    // the system's reason goes to the error output.
    t.write("c/waffle/system/static", "spool: e:\\waffle\\spool\r\n");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error : could not change to directory '\\WAFFLE\\SPOOL' \n"), std::string::npos);
    EXPECT_EQ(r.err, "chdir(): No such file or directory\n");
    EXPECT_EQ(t.errlog(), "DATE -- Could not change to spooldir specified in WAFSPOOL !\r\n");
}

// One counter file and what a run makes of it. shown may stand anywhere in the output; after is
// compared with the whole file, line end included.
struct CounterCase {
    const char* name;
    const char* content;
    int status;
    const char* shown;    // expected "Waffle job index" line, or an error line
    const char* after;    // counter file afterwards
};

TEST(MorvikCounter, JobIndexFromTheFirstFourteenCharacters) {
    // Leading blanks and a sign are accepted and reading stops at the first other character, so "
    // +77 junk" gives 77; no digits at all give 0. The largest index is 2147483647, and one more
    // is refused. Of the fifteen digits in the last case fourteen are read, 12345678901234, which
    // is still too large. A refused counter file keeps its old text, while an accepted one is
    // rewritten as the bare number with CR LF.
    const CounterCase cases[] = {
        {"Plain", "1234\r\n", 0, "Waffle job index: 1234\n", "1234\r\n"},
        {"Empty", "", 0, "Waffle job index: 0\n", "0\r\n"},
        {"Garbage", "abc\r\n", 0, "Waffle job index: 0\n", "0\r\n"},
        {"LeadingBlanksAndSign", "  +77 junk", 0, "Waffle job index: 77\n", "77\r\n"},
        {"Negative", "-5\r\n", 0, "Waffle job index: -5\n", "-5\r\n"},
        {"Max32", "2147483647\r\n", 0, "Waffle job index: 2147483647\n", "2147483647\r\n"},
        {"Beyond32Bits", "2147483648\r\n", 1,
         "Error: Counter file >c:\\waffle\\morvik\\counter< holds a number beyond 32 bits !\n", "2147483648\r\n"},
        {"OnlyFourteenLooked", "123456789012345\r\n", 1,
         "Error: Counter file >c:\\waffle\\morvik\\counter< holds a number beyond 32 bits !\n",
         "123456789012345\r\n"},
    };
    for (const auto& c : cases) {
        MorvikTree t;
        t.write("c/waffle/morvik/counter", c.content);
        auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(t.read("c/waffle/morvik/counter"), c.after) << c.name;
    }
}

// Each file is removed from a tree of its own, because a run ends at the first one it cannot open.
// In the second tree the counter still reads 0, so a missing site list costs no job index.
TEST(MorvikCounter, MissingCounterOrSiteListEndsTheRun) {
    MorvikTree t;
    std::remove(t.path("c/waffle/morvik/counter").c_str());
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Could not open counter file (read) -> c:\\waffle\\morvik\\counter !\n"),
              std::string::npos);
    EXPECT_EQ(t.errlog(), "DATE -- Could not open counter >c:\\waffle\\morvik\\counter< !\r\n");

    MorvikTree u;
    std::remove(u.path("c/waffle/morvik/sites.lst").c_str());
    r = u.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Could not open site resource file -> c:\\waffle\\morvik\\sites.lst !\n"),
              std::string::npos);
    EXPECT_EQ(u.errlog(), "DATE -- Could not open site resource file >c:\\waffle\\morvik\\sites.lst< !\r\n");
    EXPECT_EQ(u.read("c/waffle/morvik/counter"), "0\r\n");
}

// Removing a file needs write permission on its directory, while writing into it needs only
// permission on the file. With mode 0555 the old counter therefore cannot be removed, which is
// reported on the screen and on the error output, but the run still ends with status 0.
TEST(MorvikCounter, ReadOnlyDirectoryStillTakesTheNewValueInPlace) {
    MorvikTree t;
    t.write("c/waffle/morvik/counter", "7\r\n");
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    ASSERT_EQ(::chmod(t.path("c/waffle/morvik").c_str(), 0555), 0);
    // The mode is set back right after the run and before any check, so that the directory can be
    // emptied again whatever the checks find.
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    ::chmod(t.path("c/waffle/morvik").c_str(), 0755);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Error: Could not remove old counter file -> c:\\waffle\\morvik\\counter !\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "remove(): Permission denied\n");
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "7\r\n");
}

TEST(MorvikWalk, SiteLinesAndWorktypes) {
    MorvikTree t;
    // In lower case "mail" is no keyword, so no work is asked for and each line only shows its
    // name. An empty line is walked too, as a site with an empty name. Names are padded to ten
    // columns, so hub1 gets six blanks, and the text from '#' on is left out.
    t.config("mail", "");
    t.mkdir("c/waffle/spool/site1");
    t.sites("site1\r\n\r\nhub1#hub1.sub.org##HubNews\r\n");
    auto r = t.morvik();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nSite: site1     \nNo type of work specified !\n"
                         "\nSite:           \nNo type of work specified !\n"
                         "\nSite: hub1      \nNo type of work specified !\n"),
              std::string::npos)
        << r.out;
}

// Each site line decides the site's directory, its second domain and the
// user file that names its users: a job of joe's is rewritten into that
// domain and logged with it.
TEST(MorvikWalk, SiteLineGivesSiteDomainAndUserFile) {
    // The first '#' ends the name, and the domain runs from there to the next "##" or to the end
    // of the line. In "hub1##hubnews" the text after the first '#' is "#hubnews", which holds no
    // further "##", so all of it becomes the domain. Without a '#' the site has the default second
    // domain and the general user file.
    const struct {
        const char* name;
        const char* line;
        const char* site;
        const char* domain;
        const char* userfile;  // nullptr: the general user file
    } cases[] = {
        {"Plain", "hub1", "hub1", "sub.hub.org", nullptr},
        {"OwnDomain", "hub1#hub1.sub.org", "hub1", "hub1.sub.org", "c/waffle/admin/hub1.usr"},
        {"OwnDomainAndNewsPath", "hub1#hub1.sub.org##HubNews", "hub1", "hub1.sub.org", "c/waffle/admin/hub1.usr"},
        {"NewsPathRightAfterTheName", "hub1##hubnews", "hub1", "#hubnews", "c/waffle/admin/hub1.usr"},
        {"TrailingBlankKept", "hub1 ", "hub1 ", "sub.hub.org", nullptr},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("MAIL", "");
        t.sites(std::string(c.line) + "\r\n");
        // joe is listed only in the file that the case expects to be read; the general list then
        // holds just "nobody". A lookup in the wrong file would leave the job as it was and fail
        // the case.
        t.write("c/waffle/admin/users.lst", c.userfile ? "nobody\r\n" : "joe\r\n");
        if (c.userfile) t.write(c.userfile, "joe\r\n");
        t.job("0042", xqt_of("joe", "bob@hub.org"), dat_of("joe@hub.org", "hi\n"), c.site);
        auto r = t.morvik({{"MAILAMOUNT", "<unset>"}});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("\nSite: ") + c.site), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(t.in_spool("0042.xqt", c.site).find(std::string("bob@") + c.domain), std::string::npos)
            << c.name << "\n" << t.in_spool("0042.xqt", c.site);
        EXPECT_NE(t.errlog().find(std::string("                     ") + c.site + ": hub.org  ->  " + c.domain +
                                  "\r\n"),
                  std::string::npos)
            << c.name << "\n" << t.errlog();
    }
}

TEST(MorvikWalk, SiteWithoutSpoolDirectoryIsReportedAndSkipped) {
    MorvikTree t;
    t.config("MAIL", "");
    // The three lines are an unknown site, an empty name and "..", which must not pass for a site
    // although such a directory entry exists. All three are reported and none changes the exit
    // status. The empty name gets no entry from the batching phase.
    t.sites("gone\r\n\r\n..\r\n");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nSite: gone      \nMail: No spool directory for site >gone< !\n"
                         "\nSite:           \nMail: No spool directory for site >< !\n"
                         "\nSite: ..        \nMail: No spool directory for site >..< !\n"),
              std::string::npos)
        << r.out;
    // The batching phase clears the temporary news spool of each site: it
    // makes gone's directory there, and ".." names none.
    EXPECT_EQ(t.errlog(), "DATE -- Mail: No spool directory for site >gone< !\r\n"
                          "DATE -- Mail: No spool directory for site >< !\r\n"
                          "DATE -- Mail: No spool directory for site >..< !\r\n"
                          "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >gone< CREATED !\r\n"
                          "DATE -- [RNEWS] Site name >..< names no directory of the temporary news spool !\r\n");
}

TEST(MorvikWalk, OwnDomainSiteNeedsAUserFileDirectory) {
    MorvikTree t;
    // The config is written by hand so that the general user file has no directory in its path. A
    // site with its own domain takes its user file from that directory, as hub1.usr beside
    // users.lst, so the run has to stop here, with the counter left at 5.
    t.write("c/waffle/morvik/morvik.cfg", "users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                          "c:\\waffle\\morvik\\counter\r\nMAIL\r\n\r\n");
    t.write("c/waffle/morvik/counter", "5\r\n");
    t.sites("hub1#hub1.sub.org\r\n");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nSpecific userfile - ERROR !\n\n"), std::string::npos);
    EXPECT_EQ(t.read("c/waffle/morvik/counter"), "5\r\n");
}

// Three trees show the default batcher, NOBATCH switched on, and a batcher of the user's choice.
// NOBATCH must be more than present: "1" stops the batching and "0" does not. BATCHCMD replaces
// the whole command and may carry arguments, as "mybatch -x" shows.
TEST(MorvikBatching, BatcherRunsInTheSpoolUnlessNobatch) {
    MorvikTree t;
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.calls(), "batch.exe in " + t.path("c/waffle/spool") + "\n");
    // The size is tested first because for output shorter than two characters size() - 2 wraps
    // around to a huge number and substr would throw.
    EXPECT_TRUE(r.out.size() >= 2 && r.out.substr(r.out.size() - 2) == "\n\n");

    MorvikTree u;
    r = u.morvik({{"MAILAMOUNT", "c:\\m"}, {"NOBATCH", "1"}});
    EXPECT_EQ(u.calls(), "");
    EXPECT_NE(r.out.find("No batching will be done...\n\n"), std::string::npos);

    MorvikTree v;
    v.script("bin/mybatch", "echo mybatch \"$@\" >> " + v.path("c/calls.log") + "\n");
    v.morvik({{"MAILAMOUNT", "c:\\m"}, {"NOBATCH", "0"}, {"BATCHCMD", "mybatch -x"}});
    EXPECT_EQ(v.calls(), "mybatch -x\n");
}

TEST(MorvikBatching, CleanUpClearsTheDirectoryTheWalkFilled) {
    MorvikTree t;
    t.config("MAIL", "");  // no news work: only the batching phase clears
    // Both named lines lead to the directory site1, so the second clean-up finds it already empty
    // and must cope with that.
    t.sites("site1\r\n\r\nsite1#dom.org\r\n");
    t.write("c/waffle/spool/mvkspool/site1/0", "copy");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<"), std::string::npos)
        << r.out;
    EXPECT_FALSE(t.exists("c/waffle/spool/mvkspool/site1/0"));
    EXPECT_FALSE(t.exists("c/waffle/spool/mvkspool/site")) << "the line \"site1\" names site1";
}

TEST(MorvikBatching, UnreadableSiteListOnlySkipsTheCleanUp) {
    MorvikTree t;
    // The batcher itself deletes the site list. By then the walk has read it, so only the
    // clean-up, which opens the list again after the batcher, meets the missing file.
    t.script("bin/batch.exe", "rm " + t.path("c/waffle/morvik/sites.lst") + "\n");
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Sorry, cannot open MORVIK boxfile for reading... !\n"), std::string::npos);
    EXPECT_EQ(t.errlog(), "DATE -- ERROR: Cannot open boxfile for reading (delspool) !\r\n");
}

// A write refused for lack of room, from the first one on: the error log
// is full too, so the end of the run names the file and the cause on the
// screen, and the run ends with status 1 instead of 0.  A run without such
// a failure says nothing of the kind.
TEST(MorvikFullDisk, RunNamesTheFileAndTheCauseAndEndsWithOne) {
    MorvikTree t;
    auto e = t.env();
    // The fault is passed in the environment, so it reaches only the program started with this
    // copy.
    e["MVK_FAULT"] = "1:full";
    auto r = t.run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, e);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\nMorvik: >C:\\waffle\\admin\\morvik.jnl< could not be written (No space left on device), "
                         "the run is not complete !\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" ### Logfile-ERROR ! ###"), std::string::npos) << "its error log is full as well";

    // The same binary without the fault ends with status 0, which shows that the message and the
    // status above come from the refused write and not from the binary.
    MorvikTree u;
    r = u.run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, u.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("could not be written"), std::string::npos) << r.out;
}

}  // namespace
