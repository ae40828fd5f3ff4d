// Tests of the news scan of one site: the feeds file, the header check of an
// article, and the rewrite of the batch file with its copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "morvik/news/article.h"
#include "morvik/news/news.h"
#include "morvik/news/news_scan.h"
#include "morvik/run/settings.h"

#include "tests/morvik/news_tree.h"

namespace {

using testing_support::crlf;
using testing_support::NewsTree;
using testing_support::screen_of;

// joe is in the tree's general user file (joe and ann) and writes from hub.org, so this article
// counts as one by a site user. Its body repeats the address, which lets a test see that a copy
// changes the header and leaves the body alone.
const char* const JOE = "Path: hub!joe\nFrom: joe@hub.org\nSubject: hi\nOrganization: Hub\n\nfrom joe@hub.org\n";
// Neither the user name nor the domain of bob belongs to the host, so a copy of this article can
// only come from a path rewrite.
const char* const BOB = "Path: other!bob\nFrom: bob@other.net\nSubject: x\nOrganization: Other\n\nbody\n";
// carl writes from hub.org but is missing from the general user file. He counts as a user only in
// tests that write him into site1.usr and give the site its own domain with own_site().
const char* const CARL = "Path: hub!carl\nFrom: Carl <carl@hub.org>\nOrganization: Hub\n\nbody\n";

// ---- feeds file

TEST(Feeds, FileLiesBesideTheStaticFile) {
    // The last path component has to be "static" and is exchanged for "feeds". In c:\static\static
    // the directory of the same name stays out of it: the result is c:\feeds. The value may be in
    // upper case, the result is in lower case, and a path that ends otherwise gives no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"C:\\WAFFLE\\SYSTEM\\STATIC", "c:\\waffle\\system\\feeds"},
        {"c:\\static\\static", "c:\\feeds"},
        {"C:\\WAFFLE\\SYSTEM\\CONFIG", std::nullopt},
    };
    for (const auto& [waffle, path] : cases) EXPECT_EQ(morvik::feeds_path(waffle), path) << waffle;
}

struct FeedsCase {
    const char* name;
    const char* feeds;
    const char* site;
    // No value means that no line for the site carried a batch option, which is different from an
    // option with an empty directory name.
    std::optional<std::string> dir;
};

TEST(Feeds, BatchDirectoryOfTheSite) {
    // Lines are read to the end and a later option replaces an earlier one, while a line without
    // an option changes nothing: a, then batch, then -x leaves "batch". A bare /batch stands for
    // the directory "batch", and /batch= wins over it within a line. The site name is compared
    // with case and also matches the line of a longer name, so "my" takes the line of "mysite". A
    // value that ends the file without a line end comes back one character short, "ou" for "out".
    const FeedsCase cases[] = {
        {"Batch", "mysite /batch\r\n", "mysite", "batch"},
        {"BatchIs", "mysite /batch=outgo -other\r\n", "mysite", "outgo"},
        {"BatchIsWinsInTheSameLine", "mysite /batch /batch=x\r\n", "mysite", "x"},
        {"BatchIsAtTheEnd", "mysite -a /batch=out\r\n", "mysite", "out"},
        {"LastReadLosesItsLastCharacter", "mysite -a /batch=out", "mysite", "ou"},
        {"LineOfALongerName", "mysite /batch\r\n", "my", "batch"},
        {"OtherSite", "other /batch\r\n", "mysite", std::nullopt},
        {"CaseCounts", "MySite /batch\r\n", "mysite", std::nullopt},
        {"NoOption", "mysite -x\r\n", "mysite", std::nullopt},
        {"LastOptionDecides", "mysite /batch=a\r\nmysite /batch\r\nmysite -x\r\n", "mysite", "batch"},
        {"OptionOfAnotherSiteIgnored", "mysite /batch=a\r\nother /batch=b\r\n", "mysite", "a"},
    };
    for (const auto& c : cases) {
        NewsTree t;
        t.in_process();
        t.write("c/feeds", c.feeds);
        // The DOS name c:\feeds is the host file c/feeds just written below the tree, so the
        // lookup reads it through the same text mode layer as a DOS path.
        dosfs::File f("c:\\feeds", dosfs::Mode::ReadText);
        EXPECT_EQ(morvik::batch_directory(f, c.site), c.dir) << c.name;
    }
}

// ---- header check of one article

TEST(SenderName, WordBeforeTheAtSign) {
    // The name runs back from the at sign to a blank or "<". Without a blank after the colon the
    // field name sticks to it, giving "From:joe", which matches no user. An empty result stands
    // for both a missing name and a line without an at sign.
    const std::pair<const char*, const char*> cases[] = {
        {"From: joe@hub.org\n", "joe"},
        {"From: Joe Average <joe@hub.org>\n", "joe"},
        {"From:joe@hub.org\n", "From:joe"},
        {"From: <@hub.org>\n", ""},
        {"From: hub.org!joe\n", ""},
    };
    for (const auto& [line, name] : cases) EXPECT_EQ(morvik::sender_name(line), name) << line;
}

struct CheckCase {
    const char* name;
    const char* article;
    // An empty string here also switches rewrites_news_path off in the loop below, so the two site
    // settings cannot disagree.
    const char* newpath;  // non-empty: the site gets every path rewritten
    const char* sub;
    // 1 means that the sender is a user whose address needs the second domain, 0 that the From
    // line can stay. The path flag is reported apart from this, so both can be set for one
    // article.
    int result;
    bool path_carries_news_path;
    const char* screen;
    const char* log;
};

TEST(ArticleCheck, SenderAndPathOfTheHeader) {
    // A From line counts only at the start of a line and before Organization. The second domain in
    // an earlier header line marks the article as done, unless it equals the first domain: with
    // hub.org for both, each article from the host would look done. The news path is compared
    // without case, so "Sub1!hub!joe" already carries "sub1". When a news path is set, the Path
    // line also takes part in the search for the second domain.
    const CheckCase cases[] = {
        {"PlainAddress", JOE, "", "sub.hub.org", 1, false, "\nSUB-Sender: joe News: c:/news/a/1",
         "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n"},
        {"DisplayName", "From: Joe Average <joe@hub.org>\n", "", "sub.hub.org", 1, false,
         "\nSUB-Sender: joe News: c:/news/a/1", "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n"},
        {"NotAUser", "From: bob@hub.org\n", "", "sub.hub.org", 0, false, "", ""},
        {"OtherDomain", "From: joe@other.net\n", "", "sub.hub.org", 0, false, "", ""},
        {"FromAfterOrganization", "Organization: o\nFrom: joe@hub.org\n", "", "sub.hub.org", 0, false, "", ""},
        {"FromInsideOtherFields", "X-Original-From: joe@hub.org\nResent-From: joe@hub.org\n", "", "sub.hub.org", 0,
         false, "", ""},
        {"EmptyUserName", "From: <@hub.org>\n", "", "sub.hub.org", 0, false, "", ""},
        {"AlreadyDone", "Message-ID: <1@sub.hub.org>\nFrom: joe@hub.org\n", "", "sub.hub.org", 0, false,
         "\nNewsjob c:/news/a/1 allready done !", ""},
        {"SecondDomainSameAsFirst", "Message-ID: <1@hub.org>\nFrom: joe@hub.org\n", "", "hub.org", 1, false,
         "\nSUB-Sender: joe News: c:/news/a/1", "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n"},
        {"PathAlreadyChanged", "Path: Sub1!hub!joe\nFrom: joe@hub.org\n", "sub1", "sub.hub.org", 1, true,
         "\nNewsjob c:/news/a/1, Path allready changed !\nSUB-Sender: joe News: c:/news/a/1",
         "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n"},
        {"PathWithoutNewsPath", "Path: hub!joe\nFrom: bob@hub.org\n", "sub1", "sub.hub.org", 0, false, "", ""},
        {"LowerCasedPathLineCountsForAlreadyDone", "Path: sub.hub.org!x\nFrom: joe@hub.org\n", "sub1",
         "sub.hub.org", 0, false, "\nNewsjob c:/news/a/1 allready done !", ""},
    };
    for (const auto& c : cases) {
        NewsTree t;
        t.in_process();
        t.site.second_domain = c.sub;
        t.site.rewrites_news_path = *c.newpath != '\0';
        t.site.news_path = c.newpath;
        t.article("a/1", c.article);
        // A start value of -1 is no result of the check, so a call that never assigned would fail
        // the comparison.
        int result = -1;
        const std::string out =
            screen_of([&] { result = morvik::subuser2("1", "c:/news/a", "c:\\waffle\\admin\\users.lst", t.site); });
        EXPECT_EQ(result, c.result) << c.name;
        // The flag lives in state shared between calls, so it has to be read before the next
        // article is checked.
        EXPECT_EQ(morvik::news_flags().path_carries_news_path, c.path_carries_news_path) << c.name;
        EXPECT_EQ(out, c.screen) << c.name;
        EXPECT_EQ(t.errlog(), c.log) << c.name;
    }
}

TEST(ArticleCheck, MissingArticleIsReported) {
    NewsTree t;
    t.in_process();
    // Set beforehand so that the check below shows the call clearing it, even when the article
    // cannot be opened. A flag left from the article before would make the next one look as if its
    // path were already changed.
    morvik::news_flags().path_carries_news_path = true;
    const std::string out =
        screen_of([&] { EXPECT_EQ(morvik::subuser2("9", "c:/news/a", "c:\\waffle\\admin\\users.lst", t.site), 0); });
    EXPECT_EQ(out, "Could not open file >c:/news/a/9< for reading !\n");
    EXPECT_EQ(t.errlog(), "DATE -- Could not open file >c:/news/a/9< for reading !\r\n");
    EXPECT_FALSE(morvik::news_flags().path_carries_news_path);
}

// ---- news work of one site

class NewsWork : public ::testing::Test {
protected:
    // Without an argument, in_process() sets up the worktype NEWS. Tests that want the messages of
    // BOTH call it again with that worktype.
    void SetUp() override { t.in_process(); }
    // Runs the news work for one site and leaves its output in screen, replacing that of the call
    // before. In these tests the result is 0 when the feeds file or the batch directory cannot be
    // used, and 1 otherwise, also when there was nothing to send.
    int run(const std::string& site_name = "site1") {
        int result = -1;
        screen = screen_of([&] { result = morvik::news_work(t.site_named(site_name), "c:\\waffle\\admin\\users.lst"); });
        // Checked on each call, so the early returns must restore the directory as well as the
        // full rewrite.
        EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool") << "back in the spool directory";
        return result;
    }
    NewsTree t;
    std::string screen;
};

TEST_F(NewsWork, WithoutFeedsFileNothingIsTouched) {
    // Three ways to the same message: no variable, a path that gives no feeds name, and a path
    // that gives one where no file exists.
    const std::pair<const char*, const char*> cases[] = {
        {"WaffleUnset", nullptr},
        {"NoStaticInWaffle", "C:\\WAFFLE\\SYSTEM\\CONFIG"},
        {"FeedsMissing", "C:\\ELSEWHERE\\STATIC"},
    };
    for (const auto& [name, waffle] : cases) {
        NewsTree u;
        u.in_process();
        // Changed after in_process(), so the value of the case is the last one written before the
        // call.
        if (waffle)
            ::setenv("WAFFLE", waffle, 1);
        else
            ::unsetenv("WAFFLE");
        // An old copy and a batch line are there to be lost: if the spool were cleared before the
        // feeds file was looked for, the snapshots would differ.
        u.write("c/waffle/spool/mvkspool/site1/0", "old copy");
        u.batch("c:/news/a/1\n");
        const auto before = u.snapshot();
        int result = -1;
        const std::string out =
            screen_of([&] { result = morvik::news_work(u.site_named("site1"), "c:\\waffle\\admin\\users.lst"); });
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(out, "No FEEDS-file found...... \n") << name;
        EXPECT_EQ(u.errlog(), "DATE -- No FEEDS file found.....\r\n") << name;
        auto after = u.snapshot();
        // The log gains the message by design, so it is left out of the comparison.
        after.erase("c/waffle/admin/morvik.log");
        EXPECT_EQ(after, before) << name;
    }
}

TEST_F(NewsWork, SiteNotInFeedsStillHasItsSpoolCleared) {
    // The line for site1 exists but has no batch option, and the option of the other site must not
    // be borrowed.
    t.write("c/waffle/system/feeds", "other /batch\r\nsite1 -nobatch\r\n");
    t.write("c/waffle/spool/mvkspool/site1/0", "old copy");
    EXPECT_EQ(run(), 1);
    // The removal comes before the feeds message, so old copies go even for a site that gets no
    // batched news.
    EXPECT_EQ(screen, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<"
                      " -> [RNEWS] System not in feeds file !");
    EXPECT_TRUE(t.list(t.copy_dir()).empty());

    // The copy directory is empty by now, so this second run has no removal to report and the
    // screen stays blank.
    t.in_process(morvik::Worktype::Both);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, "") << "the message belongs to the worktype NEWS only";
}

TEST_F(NewsWork, MissingBatchDirectory) {
    t.write("c/waffle/system/feeds", "site1 /batch=outgo\r\n");
    t.write("c/waffle/spool/mvkspool/site1/0", "old copy");
    EXPECT_EQ(run(), 0);
    // Clearing comes before the directory check, and the warning follows the last removal without
    // a line break. It goes to the screen and not to the log.
    EXPECT_EQ(screen, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<"
                      "WARNING ! No directory -outgo- found\n\n");
    EXPECT_EQ(t.errlog(), "");
}

TEST_F(NewsWork, BatchDirectoryMustBeASubdirectoryOfTheSpool) {
    // The directory ..\admin does exist and holds a file named site1, so following the option
    // would find a batch file and rewrite it. The screen shows the same warning as for a missing
    // directory, and the log gives the real cause.
    t.write("c/waffle/system/feeds", "site1 /batch=..\\admin\r\n");
    // Made beforehand because a missing copy directory is created with a log entry, which would
    // upset the exact comparison of the log.
    t.mkdir(t.copy_dir());
    t.write("c/waffle/admin/site1", "c:/news/a/1\r\n");
    t.article("a/1", JOE);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen, "WARNING ! No directory -..\\admin- found\n\n");
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] Batch directory >..\\admin< is no subdirectory of the spool !\r\n");
    EXPECT_EQ(t.read("c/waffle/admin/site1"), "c:/news/a/1\r\n");
}

TEST_F(NewsWork, NoBatchFileMeansNoSpooledArticles) {
    t.write("c/waffle/spool/mvkspool/site1/0", "old copy");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<"
                      " -> [RNEWS] No spooled articles !");
    // Under BOTH the message starts a new line and is indented, to stand below the mail message of
    // the same site.
    t.in_process(morvik::Worktype::Both);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, "\n                 -> [RNEWS] No spooled articles !");
    EXPECT_EQ(t.errlog(), "");
}

TEST_F(NewsWork, EmptyBatchFileIsWrittenAnew) {
    t.mkdir(t.copy_dir());
    t.batch("");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, " -> [RNEWS] Working on batch file..... !");
    // The empty list goes through the rewrite too, and the work file must be gone afterwards.
    EXPECT_EQ(t.list("c/waffle/spool/batch"), std::vector<std::string>{"site1"});
    EXPECT_EQ(t.batch_file(), "");
}

TEST_F(NewsWork, LinesOfOtherSendersStayAsTheyAre) {
    t.mkdir(t.copy_dir());
    t.article("a/2", BOB);
    // Without site1.usr carl is no user here, so his article stays as it is although he writes
    // from hub.org.
    t.article("a/3", CARL);
    const std::string long_line = "c:/news/" + std::string(250, 'g') + "/4";
    // One list mixes a bare LF, CRLF, an empty line, a line too short to name an article, a name
    // of 260 characters (8 + 250 + 2) and a last line without an end. Each is written back with
    // its text unchanged and a CRLF, so the number and order of the lines stay the same.
    t.write("c/waffle/spool/batch/site1", "c:/news/a/2\nc:/news/a/3\r\n\r\n12345\r\n" + long_line + "\r\nc:/news/a/2");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(t.batch_file(), "c:/news/a/2\r\nc:/news/a/3\r\n\r\n12345\r\n" + long_line + "\r\nc:/news/a/2\r\n");
    EXPECT_TRUE(t.list(t.copy_dir()).empty());
    EXPECT_EQ(t.list("c/waffle/spool/batch"), std::vector<std::string>{"site1"});
}

TEST_F(NewsWork, ArticleOfASiteUserGoesOutAsARewrittenCopy) {
    t.mkdir(t.copy_dir());
    t.article("a/1", JOE);
    t.article("a/2", BOB);
    t.batch("c:/news/a/1\nc:/news/a/2\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, " -> [RNEWS] Working on batch file..... !\nSUB-Sender: joe News: c:/news/a/1");
    // The line of joe's article now names copy 0, with forward slashes as in the other batch
    // lines, and bob's line stays in its place.
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nc:/news/a/2\n"));
    EXPECT_EQ(t.copy("0"), crlf("Path: hub!joe\nFrom: joe@sub.hub.org\nSubject: hi\nOrganization: Hub\n\n"
                                "from joe@hub.org\n"));
    EXPECT_EQ(t.read("c/news/a/1"), crlf(JOE)) << "the news spool is never changed";
    EXPECT_EQ(t.errlog(), "DATE -- Newsjob c:/news/a/1 -- Sender: joe\r\n");
}

TEST_F(NewsWork, CopiesAreNumberedFromZeroWithoutGaps) {
    t.own_site("site1.org", "sub1");
    t.write("c/waffle/admin/site1.usr", "carl\r\n");
    // No batch line names this old copy, so it is removed first and number 0 is free for the new
    // one.
    t.write("c/waffle/spool/mvkspool/site1/0", "old copy");
    t.article("a/2", BOB);
    t.article("a/3", CARL);
    t.batch("c:/news/a/2\nc:/news/a/9\nc:/news/a/3\n");
    EXPECT_EQ(run(), 1);
    // With a news path set, bob's article is copied as well and takes 0. The missing a/9 keeps its
    // line and uses up no number, so a/3 gets 1.
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nc:/news/a/9\nc:/waffle/spool/mvkspool/site1/1\n"));
    // The first name of the path is replaced, not put in front of it: "other!bob" becomes
    // "sub1!bob". The address of a foreign sender stays.
    EXPECT_EQ(t.copy("0"), crlf("Path: sub1!bob\nFrom: bob@other.net\nSubject: x\nOrganization: Other\n\nbody\n"));
    EXPECT_EQ(t.copy("1"), crlf("Path: sub1!carl\nFrom: Carl <carl@site1.org>\nOrganization: Hub\n\nbody\n"));
    EXPECT_EQ(t.list(t.copy_dir()), (std::vector<std::string>{"0", "1"}));
    // A missing article leaves three entries, from the header check, the copy and the line
    // rewrite, and the scan then goes on with the next line.
    EXPECT_EQ(t.errlog(), "DATE -- Could not open file >c:/news/a/9< for reading !\r\n"
                          "DATE -- [RNEWS] Cannot copy article to temporary spool !\r\n"
                          "DATE -- [RNEWS] Error rewriting batchline !\r\n"
                          "DATE -- Newsjob c:/news/a/3 -- Sender: carl\r\n");
}

TEST_F(NewsWork, PathThatCarriesTheNewsPathKeepsItsLine) {
    t.own_site("site1.org", "sub1");
    t.write("c/waffle/admin/site1.usr", "carl\r\n");
    t.mkdir(t.copy_dir());
    // The path is done and bob is no user, so there is nothing to change and no copy is made.
    t.article("a/5", "Path: sub1!hub!x\nFrom: bob@other.net\nOrganization: o\n");
    t.batch("c:/news/a/5\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(screen, " -> [RNEWS] Working on batch file..... !\nNewsjob c:/news/a/5, Path allready changed !");
    EXPECT_EQ(t.batch_file(), "c:/news/a/5\r\n");
    EXPECT_TRUE(t.list(t.copy_dir()).empty());
}

TEST_F(NewsWork, ArticleDoneBeforeStillGetsThePathRewritten) {
    t.own_site("site1.org", "sub1");
    t.write("c/waffle/admin/site1.usr", "carl\r\n");
    t.mkdir(t.copy_dir());
    t.article("a/6", "Path: hub!x!y\nMessage-ID: <6@site1.org>\nFrom: carl@hub.org\nOrganization: o\n");
    t.batch("c:/news/a/6\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\n");
    EXPECT_EQ(t.copy("0"), crlf("Path: sub1!x!y\nMessage-ID: <6@site1.org>\nFrom: carl@hub.org\nOrganization: o\n"));
    EXPECT_NE(screen.find("\nNewsjob c:/news/a/6 allready done !"), std::string::npos) << screen;
}

TEST_F(NewsWork, ArticleWithoutPathLineIsCopiedUnchanged) {
    t.own_site("site1.org", "sub1");
    t.write("c/waffle/admin/site1.usr", "carl\r\n");
    t.mkdir(t.copy_dir());
    // Written directly with bare LF ends, since article() stores CRLF. The copy comes out with
    // CRLF, so "unchanged" refers to the text of the lines.
    t.write("c/news/a/7", "From: bob@other.net\nOrganization: o\n\nbody\n");
    t.batch("c:/news/a/7\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\n");
    // A site with a news path gets a copy even when there is no Path line to change, and none is
    // added.
    EXPECT_EQ(t.copy("0"), crlf("From: bob@other.net\nOrganization: o\n\nbody\n"));
    EXPECT_EQ(t.errlog(), "");
}

TEST_F(NewsWork, SiteNamesThatLeadElsewhereAreRefused) {
    t.article("a/1", JOE);
    t.write("c/waffle/system/feeds", "/batch\r\n");
    // The file batch\x exists in the spool, so the second name would reach a real file if it were
    // joined to the path.
    t.batch("c:/news/a/1\n", "x");
    for (const char* name : {"..", "batch\\x"}) {
        auto before = t.snapshot();
        // The log is dropped on both sides because the second name starts with whatever the first
        // one left there. With it gone, the snapshots show that a refused name removes no file and
        // changes none.
        before.erase("c/waffle/admin/morvik.log");
        EXPECT_EQ(run(name), 1) << name;
        EXPECT_EQ(screen, "\nNews: Site name >" + std::string(name) + "< cannot name a batch file !\n") << name;
        auto after = t.snapshot();
        after.erase("c/waffle/admin/morvik.log");
        EXPECT_EQ(after, before) << name;
    }
}

// An empty site list line names a site without a name: like a site whose
// batch file and spool directory are not there, never like the directories
// an empty name would stand for.
struct EmptyNameCase {
    const char* name;
    const char* feeds;
    // Decides which messages appear and how they are laid out, as with a named site.
    morvik::Worktype worktype;
    int result;
    const char* screen;
};

TEST_F(NewsWork, EmptySiteNameFindsNoBatchFile) {
    // An empty name matches any feeds line, so the option of site1 supplies the directory in the
    // first two cases. Joined to that directory it would name the directory itself, and this has
    // to end as "no spooled articles", not as an attempt to open it.
    const EmptyNameCase cases[] = {
        {"EveryFeedsLineIsItsLine", "site1 /batch\r\n", morvik::Worktype::News, 1, " -> [RNEWS] No spooled articles !"},
        {"UnderTheMailMessages", "site1 /batch\r\n", morvik::Worktype::Both, 1, "\n                 -> [RNEWS] No spooled articles !"},
        {"NoOptionAtAll", "site1 -x\r\n", morvik::Worktype::News, 1, " -> [RNEWS] System not in feeds file !"},
        {"MissingBatchDirectory", "site1 /batch=outgo\r\n", morvik::Worktype::News, 0, "WARNING ! No directory -outgo- found\n\n"},
    };
    for (const auto& c : cases) {
        NewsTree u;
        u.in_process(c.worktype);
        u.write("c/waffle/system/feeds", c.feeds);
        u.article("a/1", JOE);
        u.batch("c:/news/a/1\n");
        // For an empty name the copy directory would be mvkspool itself. This file would then be
        // deleted as an old copy, which the snapshot comparison would show.
        u.write("c/waffle/spool/mvkspool/keep", "x");
        const auto before = u.snapshot();
        int result = -1;
        const std::string out =
            screen_of([&] { result = morvik::news_work(u.site_named(""), "c:\\waffle\\admin\\users.lst"); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(out, c.screen) << c.name;
        // The entry appears in all four cases, also where the feeds line or the directory ends the
        // work, so the step for the copy directory comes before both checks.
        EXPECT_EQ(u.errlog(), "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >< CREATED !\r\n") << c.name;
        auto after = u.snapshot();
        after.erase("c/waffle/admin/morvik.log");
        EXPECT_EQ(after, before) << c.name;
        EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool") << c.name;
    }
}

TEST_F(NewsWork, EmptyBatchOptionIsAMissingDirectory) {
    // An empty directory name would mean the spool itself. It is reported as missing instead, with
    // nothing between the two dashes.
    t.write("c/waffle/system/feeds", "site1 /batch=\r\n");
    t.mkdir(t.copy_dir());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen, "WARNING ! No directory -- found\n\n");
    EXPECT_EQ(t.errlog(), "");
}

TEST_F(NewsWork, LeftoverWorkFileIsKept) {
    t.mkdir(t.copy_dir());
    t.article("a/2", BOB);
    t.batch("c:/news/a/2\n");
    // A work file found at the start is the list of an earlier run. It may name articles found
    // nowhere else, so it must be moved away before the new work file is made.
    t.write("c/waffle/spool/batch/morvik.tmp", "c:/news/a/7\r\n");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(t.read("c/waffle/spool/batch/morvik.001"), "c:/news/a/7\r\n");
    // The old list is kept beside the batch file and not merged into it: a/7 appears in morvik.001
    // alone.
    EXPECT_EQ(t.batch_file(), "c:/news/a/2\r\n");
    EXPECT_FALSE(t.exists("c/waffle/spool/batch/morvik.tmp"));
    EXPECT_EQ(t.errlog(), "DATE -- Leftover work file >morvik.tmp< kept as >morvik.001< !\r\n");
}

TEST_F(NewsWork, CopiesOfARunWithoutBatchingStayNamed) {
    // An earlier run made copy 0 of a/1, whose batch was never sent, and
    // copy 1, which is gone now (batched, its line left behind).  Copy 2 is
    // named by no line any more.  Only the copy still there keeps its number.
    t.write("c/waffle/spool/mvkspool/site1/0",
            crlf("Path: hub!joe\nFrom: joe@sub.hub.org\nSubject: hi\nOrganization: Hub\n\nfrom joe@hub.org\n"));
    t.write("c/waffle/spool/mvkspool/site1/2", "stale");
    t.article("a/3", JOE);
    // The second name is in upper case, as such names are compared without case. Its file is
    // missing, so it does not hold number 1 back.
    t.batch("c:/waffle/spool/mvkspool/site1/0\nC:/WAFFLE/SPOOL/MVKSPOOL/SITE1/1\nc:/news/a/3\n");
    EXPECT_EQ(run(), 1);
    // The line of the missing copy is kept letter for letter. Copy 0 holds its number, so the new
    // copy of a/3 takes 1.
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nC:/WAFFLE/SPOOL/MVKSPOOL/SITE1/1\n"
                                   "c:/waffle/spool/mvkspool/site1/1\n"));
    EXPECT_NE(t.copy("0").find("From: joe@sub.hub.org"), std::string::npos);
    EXPECT_NE(t.copy("1").find("From: joe@sub.hub.org"), std::string::npos);
    EXPECT_EQ(t.list(t.copy_dir()), (std::vector<std::string>{"0", "1"}));
    // The stale copy goes before the list is read. Copy 0 then counts as done because its header
    // already has sub.hub.org, so it is not copied a second time.
    EXPECT_EQ(screen, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >2<"
                      " -> [RNEWS] Working on batch file..... !"
                      "\nNewsjob c:/waffle/spool/mvkspool/site1/0 allready done !"
                      "Could not open file >C:/WAFFLE/SPOOL/MVKSPOOL/SITE1/1< for reading !\n"
                      "\nSUB-Sender: joe News: c:/news/a/3");
    // The count is of files kept, not of lines: two lines name copies in this directory, but only
    // copy 0 exists.
    EXPECT_NE(t.errlog().find("[RNEWS] Copies still named by a batch file kept in >mvkspool\\site1<: 1\r\n"),
              std::string::npos);
}

}  // namespace
