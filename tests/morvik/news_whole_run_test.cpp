// Whole Morvik runs with news, compared byte for byte: the complete screen,
// the error and admin log, the rewritten batch files, the copies and what is
// left in the temporary news spool, under the news worktypes, for sites with
// and without own domain and new news path, with the feeds file in its forms
// and with and without batching.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/morvik/news_tree.h"

namespace {

using testing_support::crlf;
using testing_support::NewsTree;
using testing_support::RunResult;

const char* const HEADER =
    "Morvik V1.41 for Waffle 1.65. Mail and news distribution for sub-sites.\n"
    "Waffle spool directory     : >c:\\waffle\\spool<\n"
    "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
    "First domain for this site : >hub.org<\n"
    "Default second domain      : >sub.hub.org<\n"
    "Old Newspath from STATIC   : >hub<\n"
    "Waffle job index: 0\n";
// Both lines open the log of every scenario because no case sets MAILAMOUNT. A case that set it in
// env would need another prefix, since check() puts this one in front of all expected logs. DATE
// stands where a log line carries its time, which would otherwise differ from run to run.
const char* const NO_ACCOUNTING =
    "DATE -- Environment Variable MAILAMOUNT not set !\r\n"
    "DATE --             Mail accounting will not be done !\r\n";
// Serves twice in check(): as an expected value it demands that a file is absent, and as an actual
// value it stands in for a file that could not be found. No expected file content may therefore be
// this very text.
const char* const NONE = "<none>";
// Placeholder for the host directory of the test tree, which is known only once the tree exists,
// whereas the scenario table is written with fixed strings. rooted() puts the real path in.
const std::string ROOT = "@ROOT@";

// Articles of the news spool c:\news (written with CR LF line ends).
const char* const JOE = "Path: hub!joe\nFrom: joe@hub.org\nSubject: hi hub.org\nOrganization: Hub\n\nbody joe@hub.org\n";
// The counterpart of JOE: its sender is at other.net, so a plain site gets no copy of it and its
// batch line goes on naming c:/news/a/2. The line end may still change: the feeds scenario stores
// that line with a bare line feed and expects it back with CR LF.
const char* const BOB = "Path: hub!x!bob\nFrom: bob@other.net\nOrganization: O\n\nbody\n";

// A case names what it is about; the rest keeps the defaults of one plain
// site batched to "batch", under NEWS, with nothing else logged.
struct Scenario {
    // Added to every check's message. All scenarios run inside one TEST, so this is what tells
    // which one failed. The cases use designated initializers, which must follow the order of
    // declaration here, so moving a field means reordering the cases as well.
    const char* name;
    // Handed to the tree's configuration. Under BOTH and EXTENDED the expected screen holds mail
    // messages as well as news messages, so a case that changes the worktype needs a new screen
    // text too.
    const char* worktype = "NEWS";
    // One site per line, with the optional parts set off by #. "site1#site1.org##Sub1" gives site1
    // the domain site1.org and the news path Sub1, which the expected copies show in lower case,
    // as in "Path: sub1!carl". "site1#site1.org" gives the domain and leaves the path alone.
    std::string sites = "site1\r\n";                    // site list, as stored
    // The option also chooses the directory of the batch file: "/batch" leads to
    // c/waffle/spool/batch/site1, "/batch=outgo" to c/waffle/spool/outgo/site1. A case that names
    // another directory has to lay out its batch file there and, if the directory is to exist,
    // list it in dirs.
    const char* feeds = "site1 /batch\r\n";             // nullptr: no feeds file
    // Being a map, it is written in the order of the paths and not in the order of the table, so
    // no entry may rely on an earlier one in the table.
    std::map<std::string, std::string> files;           // below the tree, as stored; "bin/" ones are scripts
    // Made before the files. A directory can be the point of a case by itself:
    // c/waffle/spool/site2 turns the mail message for site2 from "No spool directory" into "No
    // email found".
    std::vector<std::string> dirs = {};
    // Environment of the run. With NOBATCH at "1" the batcher is not called and the numbered
    // copies stay in the temporary news spool, where after can compare them. With "0", or with the
    // variable unset, batching takes place and the copies are removed, so a case must catch their
    // text in a script of its own.
    std::map<std::string, std::string> env = {};
    // Compared as a whole, so an additional, missing or reordered message fails the case. Most
    // messages begin with a line feed instead of ending with one, which is why the pieces in the
    // table look shifted by a line.
    std::string out;                                    // the screen after HEADER
    // Also compared as a whole: when left empty, it demands that nothing is logged beyond the two
    // accounting lines.
    std::string log = "";                               // the error log after NO_ACCOUNTING, undated
    // Only the paths named here are looked at. A stray file goes unnoticed unless listed covers
    // its directory.
    std::map<std::string, std::string> after;           // files afterwards; NONE: absent
    // The complete contents of a directory, compared name by name and in order. This is how a case
    // proves that the copies are gone after batching, or that no morvik.tmp is left beside the
    // batch file.
    std::map<std::string, std::vector<std::string>> listed = {};  // directories afterwards
};

// Takes the text by value because it edits its own copy; the scenario keeps the placeholder.
std::string rooted(std::string text, const NewsTree& t) {
    // Each search starts again at the beginning of the text, so the loop ends only because the
    // inserted path does not itself contain the placeholder.
    for (size_t at; (at = text.find(ROOT)) != std::string::npos;) text.replace(at, ROOT.size(), t.root());
    return text;
}

// Builds a tree from the scenario, runs Morvik once and compares everything it left behind. The
// comparisons are EXPECTs, so one run reports all its differences, for example a wrong screen
// together with the wrong copy that explains it.
void check(const Scenario& c) {
    // A new tree for each scenario: numbering, batch files and logs start afresh, and no case
    // depends on those before it.
    NewsTree t;
    t.config(c.worktype, "");
    t.sites(c.sites);
    // The constructor of NewsTree has already written a feeds file, so leaving the field null is
    // not enough: the file has to be removed for the case to run without one.
    if (c.feeds)
        t.write("c/waffle/system/feeds", c.feeds);
    else
        ::unlink(t.path("c/waffle/system/feeds").c_str());
    // The directories come first so that batch files for outgo or later find theirs in place.
    for (const std::string& dir : c.dirs) t.mkdir(dir);
    // Runs after the tree's own set-up, so an entry here replaces a file of the same path that the
    // tree laid down.
    for (const auto& [rel, content] : c.files) {
        // rfind with position 0 tests for a prefix: "bin/batch.exe" matches, "c/bin/x" would not.
        // Scripts are run by the host and need its real paths, so the placeholder is replaced in
        // them. Other files are stored byte for byte, and a placeholder in one of them would stay
        // as it is.
        if (rel.rfind("bin/", 0) == 0)
            t.script(rel, rooted(content, t));
        else
            t.write(rel, content);
    }
    // The single run of the scenario; everything below looks at its results and changes nothing.
    const RunResult r = t.morvik(c.env);
    // Zero is expected in the error cases too: a missing article, feeds file or batch directory is
    // reported on the screen, and the run still ends normally.
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_EQ(r.out, HEADER + c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    // Whatever a case expects in the log comes after the accounting lines, in the order in which
    // it was logged, site after site.
    EXPECT_EQ(t.errlog(), NO_ACCOUNTING + c.log) << c.name;
    // Expected contents pass through rooted() because a script may have written the host path, as
    // the c/calls.log lines do.
    for (const auto& [rel, content] : c.after) {
        // Absence has to be asked for first. Otherwise the comparison below would find the marker
        // on both sides and pass without saying what was meant.
        if (content == NONE)
            EXPECT_FALSE(t.exists(rel)) << c.name << ": " << rel;
        else
            EXPECT_EQ(t.exists(rel) ? t.read(rel) : NONE, rooted(content, t)) << c.name << ": " << rel;
    }
    // A file that after does not mention still fails the case here if it lies in a listed
    // directory.
    for (const auto& [rel, names] : c.listed) EXPECT_EQ(t.list(rel), names) << c.name << ": " << rel;
}

// Runs the table below through check(). The expected texts are complete, so a changed message in
// Morvik has to be changed in every case that shows it.
TEST(NewsWholeRun, Scenarios) {
    // The expected listing of a directory that must hold nothing, such as a site's temporary news
    // spool once its copies are batched.
    const std::vector<std::string> empty;
    // Copies are numbered by copies made, not by batch lines. In the BOTH case, articles 1, 2 and
    // 4 become copies 0, 1 and 2. Article 3 already carries sub1 in its path and article 5 is
    // missing, so both keep their batch lines and use up no number. The rewritten batch file thus
    // names copy 0, copy 1, c:/news/a/3, copy 2 and c:/news/a/5, in the order of the old lines.
    const Scenario cases[] = {
        {
            .name = "NewsPlainSiteSendsTheCopyOfItsUser",
            .files = {{"c/news/a/1", crlf(JOE)},
                      {"c/news/a/2", crlf(BOB)},
                      {"c/waffle/spool/batch/site1", crlf("c:/news/a/1\nc:/news/a/2\n")},
                      {"bin/batch.exe",
                       "echo \"batch.exe [$*] in $(pwd)\" >> @ROOT@/c/calls.log\n"
                       "cat mvkspool/site1/* > @ROOT@/c/sent\n"}},
            .env = {{"NOBATCH", "0"}},
            .out = "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                   "\nSUB-Sender: joe News: c:/news/a/1"
                   "\n"
                   "\nDeleting temporary spooled news for site: >site1<"
                   "\nRemoved File: >0<"
                   "\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n",
            .after = {{"c/waffle/spool/batch/site1", crlf("c:/waffle/spool/mvkspool/site1/0\nc:/news/a/2\n")},
                      {"c/waffle/spool/batch/morvik.tmp", NONE},
                      {"c/calls.log", "batch.exe [] in @ROOT@/c/waffle/spool\n"},
                      {"c/sent", crlf("Path: hub!joe\nFrom: joe@sub.hub.org\nSubject: hi hub.org\nOrganization: Hub\n\n"
                                      "body joe@hub.org\n")},
                      {"c/news/a/1", crlf(JOE)}},
            .listed = {{"c/waffle/spool/mvkspool/site1", empty}, {"c/waffle/spool/batch", {"site1"}}},
        },

        // An own-domain site with a new news path: its user's article, path
        // articles, one that carries the path, one done before and a missing
        // one.  site2 has neither mail spool nor batch file: its news part
        // still runs and empties its temporary news spool.
        {
            .name = "BothOwnDomainSiteWithNewsPathAndASiteWithoutSpool",
            .worktype = "BOTH",
            .sites = "site1#site1.org##Sub1\r\nsite2\r\n",
            .feeds = "site1 /batch=outgo -other\r\nsite2 /batch\r\n",
            .files = {{"c/waffle/admin/site1.usr", "carl\r\n"},
                      {"c/news/a/1", crlf("Path: hub!carl\nFrom: Carl <carl@hub.org>\nSubject: re hub.org\n"
                                          "Reply-To: carl@hub.org\nOrganization: Hub hub.org\n\nbody carl@hub.org\n")},
                      {"c/news/a/2", crlf("Path: hub!news.net!bob\nFrom: bob@other.net\nOrganization: O\n\nbody\n")},
                      {"c/news/a/3", crlf("Path: sub1!hub!eve\nFrom: eve@other.net\nOrganization: O\n\nbody\n")},
                      {"c/news/a/4", crlf("Path: x!hub!y\nFrom: zed@site1.org\nOrganization: O\n\nbody\n")},
                      {"c/waffle/spool/outgo/site1",
                       crlf("c:/news/a/1\nc:/news/a/2\nc:/news/a/3\nc:/news/a/4\nc:/news/a/5\n")},
                      {"c/waffle/spool/mvkspool/site2/0", "copy of an earlier run\r\n"}},
            .dirs = {"c/waffle/spool/outgo"},
            .env = {{"NOBATCH", "1"}},
            .out = "\nSite: site1      -> [RMAIL] No email found !"
                   "\n                 -> [RNEWS] Working on batch file..... !"
                   "\nSUB-Sender: carl News: c:/news/a/1"
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/1 ."
                   "\nNewsjob c:/news/a/3, Path allready changed !"
                   "\nNewsjob c:/news/a/4 allready done !"
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/2 ."
                   "Could not open file >c:/news/a/5< for reading !\n"
                   "\n Error: [RNEWS] Cannot copy article to temporary spool.\n"
                   "\nSite: site2     "
                   "\nMail: No spool directory for site >site2< !\n"
                   "\nDeleting temporary spooled news for site: >site2<"
                   "\nRemoved File: >0<"
                   "\n                 -> [RNEWS] No spooled articles !"
                   "\n"
                   "No batching will be done...\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- Newsjob c:/news/a/1 -- Sender: carl\r\n"
                   "DATE -- Could not open file >c:/news/a/5< for reading !\r\n"
                   "DATE -- [RNEWS] Cannot copy article to temporary spool !\r\n"
                   "DATE -- [RNEWS] Error rewriting batchline !\r\n"
                   "DATE -- Mail: No spool directory for site >site2< !\r\n",
            .after =
                {{"c/waffle/spool/outgo/site1",
                  crlf("c:/waffle/spool/mvkspool/site1/0\nc:/waffle/spool/mvkspool/site1/1\nc:/news/a/3\n"
                       "c:/waffle/spool/mvkspool/site1/2\nc:/news/a/5\n")},
                 {"c/waffle/spool/mvkspool/site1/0",
                  crlf("Path: sub1!carl\nFrom: Carl <carl@site1.org>\nSubject: re hub.org\nReply-To: carl@site1.org\n"
                       "Organization: Hub hub.org\n\nbody carl@hub.org\n")},
                 {"c/waffle/spool/mvkspool/site1/1",
                  crlf("Path: sub1!news.net!bob\nFrom: bob@other.net\nOrganization: O\n\nbody\n")},
                 {"c/waffle/spool/mvkspool/site1/2",
                  crlf("Path: x!sub1!y\nFrom: zed@site1.org\nOrganization: O\n\nbody\n")},
                 {"c/calls.log", NONE}},
            .listed = {{"c/waffle/spool/mvkspool/site1", {"0", "1", "2"}},
                       {"c/waffle/spool/mvkspool/site2", empty},
                       {"c/waffle/spool/outgo", {"site1"}}},
        },

        // Identifiers are not addresses: the copy of a user's article keeps
        // its identifier fields and their continuation lines, so that every
        // server and reader meets it under its own Message-ID.
        {
            .name = "NewsIdentifierFieldsOfTheCopyKept",
            .files = {{"c/news/a/1",
                       crlf("Path: hub!joe\nFrom: joe@hub.org\nMessage-ID: <art7.8444@hub.org>\n"
                            "References: <art5.1@hub.org>\n <art6.2@hub.org>\nSupersedes: <art7.1@hub.org>\n"
                            "X-Ref: <art7.8444@hub.org>\nOrganization: Hub\n\nbody <art6.2@hub.org>\n")},
                      {"c/waffle/spool/batch/site1", crlf("c:/news/a/1\n")}},
            .env = {{"NOBATCH", "1"}},
            .out = "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                   "\nSUB-Sender: joe News: c:/news/a/1"
                   "\n"
                   "No batching will be done...\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n",
            .after = {{"c/waffle/spool/batch/site1", crlf("c:/waffle/spool/mvkspool/site1/0\n")},
                      {"c/waffle/spool/mvkspool/site1/0",
                       crlf("Path: hub!joe\nFrom: joe@sub.hub.org\nMessage-ID: <art7.8444@hub.org>\n"
                            "References: <art5.1@hub.org>\n <art6.2@hub.org>\nSupersedes: <art7.1@hub.org>\n"
                            "X-Ref: <art7.8444@sub.hub.org>\nOrganization: Hub\n\nbody <art6.2@hub.org>\n")},
                      {"c/news/a/1",
                       crlf("Path: hub!joe\nFrom: joe@hub.org\nMessage-ID: <art7.8444@hub.org>\n"
                            "References: <art5.1@hub.org>\n <art6.2@hub.org>\nSupersedes: <art7.1@hub.org>\n"
                            "X-Ref: <art7.8444@hub.org>\nOrganization: Hub\n\nbody <art6.2@hub.org>\n")}},
        },

        // Own-domain sites without a new news path: the "Path:" line of a
        // user's article is not converted; a missing site user file makes
        // nobody a user of the site.
        {
            .name = "NewsOwnDomainSitesWithoutNewsPath",
            .sites = "site1#site1.org\r\nsite2#site2.org\r\n",
            .feeds = "site1 /batch\r\nsite2 /batch\r\n",
            .files = {{"c/waffle/admin/site1.usr", "joe\r\n"},
                      {"c/news/a/1",
                       crlf("Path: hub.org!joe\nFrom: joe@hub.org\nSubject: hub.org\nOrganization: hub.org\n\n"
                            "body joe@hub.org\n")},
                      {"c/waffle/spool/batch/site1", "c:/news/a/1\r\n"},
                      {"c/waffle/spool/batch/site2", "c:/news/a/1\r\n"}},
            .env = {{"NOBATCH", "1"}},
            .out = "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                   "\nSUB-Sender: joe News: c:/news/a/1"
                   "\nSite: site2      -> [RNEWS] Working on batch file..... !"
                   "Could not open file c:\\waffle\\admin\\site2.usr !\n"
                   "\n"
                   "No batching will be done...\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n"
                   "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site2< CREATED !\r\n"
                   "DATE -- Could not open file c:\\waffle\\admin\\site2.usr !\r\n",
            .after = {{"c/waffle/spool/batch/site1", "c:/waffle/spool/mvkspool/site1/0\r\n"},
                      {"c/waffle/spool/batch/site2", "c:/news/a/1\r\n"},
                      {"c/waffle/spool/mvkspool/site1/0",
                       crlf("Path: hub.org!joe\nFrom: joe@site1.org\nSubject: hub.org\nOrganization: hub.org\n\n"
                            "body joe@hub.org\n")}},
            .listed = {{"c/waffle/spool/mvkspool/site2", empty}},
        },

        // No "Organization:" line: the whole article is header, body
        // included; an exclusion list accepts everybody it does not name.
        {
            .name = "NewsPathAndAddressRewriteOverTheWholeArticle",
            .sites = "site1#site1.org##News1\r\n",
            .files = {{"c/waffle/admin/site1.usr", "---\r\nbob\r\n"},
                      {"c/news/a/1", crlf("Path: hub.org!a!b\nFrom: joe@hub.org (Joe)\nSubject: Path: hub.org\n"
                                          "X: hub.orghub.org\n\nbody joe@hub.org\nPath: z!hub!q\n")},
                      {"c/news/a/2", "Path: a!b!c\r\nFrom: bob@hub.org\r\nOrganization: O\r\n\r\nbody"},
                      {"c/news/a/3", crlf("Path: a!b!myhub2!c\nOrganization: O\nFrom: joe@hub.org\n\nbody\n")},
                      {"c/waffle/spool/batch/site1", "c:/news/a/1\nc:/news/a/2\nc:/news/a/3\n"}},
            .env = {{"NOBATCH", "1"}},
            .out = "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                   "\nSUB-Sender: joe News: c:/news/a/1"
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."
                   "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/2 ."
                   "\n"
                   "No batching will be done...\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n",
            .after =
                {{"c/waffle/spool/batch/site1",
                  crlf("c:/waffle/spool/mvkspool/site1/0\nc:/waffle/spool/mvkspool/site1/1\n"
                       "c:/waffle/spool/mvkspool/site1/2\n")},
                 {"c/waffle/spool/mvkspool/site1/0",
                  crlf("Path: news1!a!b\nFrom: joe@site1.org (Joe)\nSubject: Path: hub.org\nX: site1.orgsite1.org\n\n"
                       "body joe@site1.org\nPath: z!news1!q\n")},
                 {"c/waffle/spool/mvkspool/site1/1", crlf("path: a!b!c\nFrom: bob@hub.org\nOrganization: O\n\nbody\n")},
                 {"c/waffle/spool/mvkspool/site1/2",
                  crlf("Path: a!b!mynews1!c\nOrganization: O\nFrom: joe@hub.org\n\nbody\n")}},
        },

        // The feeds file in its forms: a line of "mysite" is also one of
        // "my"; the last line of a site with an option decides.
        {
            .name = "NewsFeedsFormsAndASiteNotInFeeds",
            .sites = "my\r\nsite1\r\nsite3\r\n",
            .feeds = "mysite /batch=outgo\r\nsite1 /batch\r\nsite1 /batch=later -x\r\nsite1 -y\r\nSITE3 /batch\r\n",
            .files = {{"c/waffle/spool/outgo/my", "c:/news/a/2\n"},
                      {"c/waffle/spool/later/site1", ""},
                      {"c/waffle/spool/batch/site1", "c:/news/a/1\r\n"},
                      {"c/news/a/1", crlf(JOE)},
                      {"c/news/a/2", crlf(BOB)}},
            .dirs = {"c/waffle/spool/outgo", "c/waffle/spool/later"},
            .out = "\nSite: my         -> [RNEWS] Working on batch file..... !"
                   "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                   "\nSite: site3      -> [RNEWS] System not in feeds file !"
                   "\n"
                   "\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >my< CREATED !\r\n"
                   "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n"
                   "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site3< CREATED !\r\n",
            .after = {{"c/waffle/spool/outgo/my", "c:/news/a/2\r\n"},
                      {"c/waffle/spool/later/site1", ""},
                      {"c/waffle/spool/batch/site1", "c:/news/a/1\r\n"},
                      {"c/calls.log", "batch.exe in @ROOT@/c/waffle/spool\n"}},
            .listed = {{"c/waffle/spool/mvkspool", {"my", "site1", "site3"}}},
        },

        // Without the feeds file nothing of the site's news is touched; the
        // batching phase still makes and clears the site's directory.
        {
            .name = "NewsWithoutFeedsFile",
            .feeds = nullptr,
            .files = {{"c/waffle/spool/batch/site1", "c:/news/a/1\r\n"}, {"c/news/a/1", crlf(JOE)}},
            .out = "\nSite: site1     No FEEDS-file found...... \n"
                   "\n"
                   "\n\n",
            .log = "DATE -- No FEEDS file found.....\r\n"
                   "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n",
            .after = {{"c/waffle/spool/batch/site1", "c:/news/a/1\r\n"},
                      {"c/calls.log", "batch.exe in @ROOT@/c/waffle/spool\n"}},
            .listed = {{"c/waffle/spool/mvkspool/site1", empty}},
        },

        // EXTENDED: the news messages stand on their own line only when
        // they begin with the lead-in; a missing batch directory is no
        // lead-in message.  BATCHCMD replaces the news batcher.
        {
            .name = "ExtendedMissingBatchDirectoryAndOwnBatcher",
            .worktype = "EXTENDED",
            .sites = "site1\r\nsite2\r\n",
            .feeds = "site1 /batch=nodir\r\nsite2 x\r\n",
            .files = {{"c/waffle/spool/mvkspool/site1/0", "old copy\r\n"}},
            .dirs = {"c/waffle/spool/site2"},
            .env = {{"BATCHCMD", "echo batching now"}},
            .out = "\nSite: site1      -> [RMAIL] No email found !"
                   "\nDeleting temporary spooled news for site: >site1<"
                   "\nRemoved File: >0<"
                   "WARNING ! No directory -nodir- found\n\n"
                   "\nSite: site2      -> [RMAIL] No email found !"
                   "\n"
                   "batching now\n"
                   "\n\n",
            .log = "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site2< CREATED !\r\n",
            .after = {{"c/calls.log", NONE}},
            .listed = {{"c/waffle/spool/mvkspool/site1", empty}, {"c/waffle/spool/mvkspool/site2", empty}},
        },
    };
    // A failed comparison does not stop the loop, so the remaining scenarios still run and report
    // under their own names.
    for (const Scenario& c : cases) check(c);
}

// The copies of a site are numbered from 0 in every run: a line that names
// a copy of an earlier run that is gone (batched, the line left behind by
// the batcher) holds no number.
TEST(NewsWholeRun, SecondRunNumbersItsCopiesFromZeroAgain) {
    // One tree serves both runs, unlike in check(), because the second run has to meet the batch
    // file that the first one left.
    NewsTree t;
    t.config("NEWS", "");
    t.article("a/1", JOE);
    t.article("a/2", "Path: hub!ann\nFrom: ann@hub.org\nOrganization: Hub\n\nbody ann\n");
    // The first run gets one article of a site user, so exactly one copy, number 0, is made.
    t.batch("c:/news/a/1\n");
    // Stands in for the batcher. It appends the copies to c/sent and leaves the batch file alone,
    // which is how the stale line comes about. The relative path works because the batcher is
    // started in the spool directory.
    t.script("bin/batch.exe", "cat mvkspool/site1/* >> " + t.path("c/sent") + "\n");
    RunResult r = t.morvik();
    // An ASSERT, because the second run proves nothing if the first one failed.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The line now names copy 0, while the copy itself is removed after batching. This is the
    // state the second run is about.
    ASSERT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\n");

    // Adds a new article behind the stale line. The text already has CR LF line ends, so it is
    // written as it is; batch() would put it through crlf() once more.
    t.write("c/waffle/spool/batch/site1", t.batch_file() + "c:/news/a/2\r\n");
    // The script appends, so joe's copy from the first run would otherwise still stand before
    // ann's.
    t.write("c/sent", "");
    r = t.morvik();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The stale line is reported as unreadable, yet the run goes on to the next line and handles
    // ann's article. "Removed File: >0<" shows that this run made one copy, again under number 0.
    // HEADER is turned into a std::string because two character pointers cannot be added.
    EXPECT_EQ(r.out, std::string(HEADER) +
                         "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                         "Could not open file >c:/waffle/spool/mvkspool/site1/0< for reading !\n"
                         "\nSUB-Sender: ann News: c:/news/a/2"
                         "\n"
                         "\nDeleting temporary spooled news for site: >site1<"
                         "\nRemoved File: >0<"
                         "\n\n");
    // The first line is the stale one, kept as it was; the second is c:/news/a/2 rewritten to
    // ann's copy. Had the stale line counted as a used number, the second would end in site1/1.
    EXPECT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\nc:/waffle/spool/mvkspool/site1/0\r\n");
    // Ann's copy appears once although two batch lines name it, because the script reads the
    // directory and not the batch file. The address in From has moved to sub.hub.org, while Path
    // and body are unchanged.
    EXPECT_EQ(t.read("c/sent"), crlf("Path: hub!ann\nFrom: ann@sub.hub.org\nOrganization: Hub\n\nbody ann\n"));
}

}  // namespace
