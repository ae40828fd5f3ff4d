// Tests of the article copies in the temporary news spool and of the
// rewriting of a copy's header: the path rewrite, the header rules, the
// line ends, the drives and directories, and the failures that must leave
// the copy in place.
#include <gtest/gtest.h>

#include <string>

#include "common/platform/dosfs.h"

#include "morvik/mail/rewrite.h"
#include "morvik/news/article.h"
#include "morvik/run/settings.h"

#include "tests/morvik/news_tree.h"

namespace {

using testing_support::crlf;
using testing_support::NewsTree;
using testing_support::screen_of;
using testing_support::undate;

struct PathCase {
    const char* name;
    const char* oldpath;
    const char* line;
    const char* written;
    bool changed;
    bool carried;
};

TEST(PathRewrite, NewNewsPathTakesThePlaceOfTheHostsName) {
    const PathCase cases[] = {
        {"OneBang", "myhost", "Path: myhost!joe", "Path: subsite!joe", true, false},
        {"OneBangOtherHost", "myhost", "Path: Other!joe", "Path: subsite!joe", true, false},
        {"HostFirst", "myhost", "Path: myhost!news.net!not-for-mail", "Path: subsite!news.net!not-for-mail", true,
         false},
        {"HostInside", "myhost", "Path: a!b!myhost!c", "Path: a!b!subsite!c", true, false},
        {"HostAbsent", "myhost", "Path: a!b!c", "path: a!b!c", false, false},
        {"AlreadyCarried", "myhost", "Path: subsite!a!b", "path: subsite!a!b", false, true},
        {"InsideLongerElement", "host", "Path: a!b!myhost2!c", "Path: a!b!mysubsite!c", true, false},
        {"MixedCaseComesOutLower", "myhost", "Path: MyHost!News.Net!x", "Path: subsite!news.net!x", true, false},
        {"NoBangLeftAlone", "myhost", "Path: myhost", "path: myhost", false, false},
        {"NoBangBehindHost", "myhost", "Path: a!b!myhost", "path: a!b!myhost", false, false},
        {"EmptyOldPathLeftAlone", "", "Path: a!b!c", "path: a!b!c", false, false},
        // A host name that also stands in the header name is looked for behind it.
        {"HostNameInsideHeaderName", "at", "Path: x!at!y", "Path: x!subsite!y", true, false},
    };
    for (const auto& c : cases) {
        const morvik::PathRewrite r = morvik::rewrite_path_line(c.line, c.oldpath, "subsite");
        EXPECT_EQ(r.text, c.written) << c.name;
        EXPECT_EQ(r.changed, c.changed) << c.name;
        EXPECT_EQ(r.carried, c.carried) << c.name;
    }
}

class Copies : public ::testing::Test {
protected:
    void SetUp() override {
        t.in_process();
        t.mkdir(t.copy_dir());
    }
    NewsTree t;
};

TEST_F(Copies, CopyEndsEveryLineInCrLfAndTakesTheCurrentNumber) {
    t.write("c/news/a/1", "Path: hub!joe\nFrom: joe@hub.org\r\n\r\nlone\rcr\nlast line");
    morvik::news_flags().next_copy_number = 7;
    std::string copy_path;
    EXPECT_EQ(morvik::copy_and_rewrite_line("c:/news/a/1", copy_path, "c:\\waffle\\spool", "site1"), 1);
    EXPECT_EQ(copy_path, "c:\\waffle\\spool\\mvkspool\\site1\\7");
    EXPECT_EQ(t.copy("7"), "Path: hub!joe\r\nFrom: joe@hub.org\r\n\r\nlone\rcr\r\nlast line\r\n");
    EXPECT_EQ(morvik::news_flags().next_copy_number, 7) << "the caller raises the number";
    EXPECT_EQ(t.read("c/news/a/1"), "Path: hub!joe\nFrom: joe@hub.org\r\n\r\nlone\rcr\nlast line");
}

TEST_F(Copies, HugeLinesReachTheCopyWhole) {
    const std::string huge(200000, 'x');
    t.write("c/news/a/1", "From: joe@hub.org\n" + huge + "\nend\n");
    std::string copy_path;
    ASSERT_EQ(morvik::copy_and_rewrite_line("c:/news/a/1", copy_path, "c:\\waffle\\spool", "site1"), 1);
    EXPECT_EQ(t.copy("0"), "From: joe@hub.org\r\n" + huge + "\r\nend\r\n");
}

TEST_F(Copies, MissingArticleIsReported) {
    std::string copy_path;
    const std::string out = screen_of([&] {
        EXPECT_EQ(morvik::copy_and_rewrite_line("c:/news/a/9", copy_path, "c:\\waffle\\spool", "site1"), 0);
    });
    EXPECT_EQ(out, "\n Error: [RNEWS] Cannot copy article to temporary spool.\n");
    EXPECT_EQ(copy_path, "c:\\waffle\\spool\\mvkspool\\site1\\0") << "named also on failure";
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] Cannot copy article to temporary spool !\r\n");
    EXPECT_FALSE(t.exists(t.copy_dir() + "/0"));
}

struct HeaderCase {
    const char* name;
    bool from_site_user;
    bool allnews;
    bool path_carries_news_path;
    const char* copy;     // LF line ends; written with CR LF
    const char* written;  // LF line ends; expected with CR LF
    const char* screen;
};

TEST_F(Copies, HeaderRulesRewriteTheCopyInPlace) {
    const HeaderCase cases[] = {
        {"UserArticle", true, false, false,
         "Path: hub.org!joe\nFrom: Joe <joe@hub.org>\nSubject: hub.org news\nReply-To: joe@hub.org\n"
         "Organization: hub.org\nX-Note: joe@hub.org\n\nmail joe@hub.org\n",
         "Path: hub.org!joe\nFrom: Joe <joe@sub.hub.org>\nSubject: hub.org news\nReply-To: joe@sub.hub.org\n"
         "Organization: hub.org\nX-Note: joe@hub.org\n\nmail joe@hub.org\n",
         ""},
        {"NoOrganizationRewritesTheBodyToo", true, false, false,
         "From: joe@hub.org\n\nbody joe@hub.org\nPath: hub.org!x\n",
         "From: joe@sub.hub.org\n\nbody joe@sub.hub.org\nPath: hub.org!x\n", ""},
        {"SubjectWinsOverPath", true, true, false, "Subject: Path: hub!x at hub.org\nOrganization: o\n",
         "Subject: Path: hub!x at hub.org\nOrganization: o\n", ""},
        {"PathArticle", false, true, false,
         "Path: Hub!news.net!not-for-mail\nFrom: bob@hub.org\nOrganization: o\n",
         "Path: sub1!news.net!not-for-mail\nFrom: bob@hub.org\nOrganization: o\n",
         "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."},
        {"PathAndUserArticle", true, true, false, "Path: hub!joe\nFrom: joe@hub.org\nOrganization: o\n",
         "Path: sub1!joe\nFrom: joe@sub.hub.org\nOrganization: o\n",
         "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."},
        {"CarriedPathGoesOnToTheAddressRule", true, true, false, "Path: SUB1!Hub.org!a!b\nOrganization: o\n",
         "path: sub1!sub.hub.org!a!b\nOrganization: o\n", ""},
        {"PathDoneLineIsAnOrdinaryLine", true, true, true, "Path: Sub1!hub.org!joe\nOrganization: o\n",
         "Path: Sub1!sub.hub.org!joe\nOrganization: o\n", ""},
        {"PathWithoutNewsPathKept", true, false, false, "Path: hub!joe\nOrganization: o\n",
         "Path: hub!joe\nOrganization: o\n", ""},
        // Identifier fields and their continuation lines stay as they are;
        // the rules of the other lines are unchanged.
        {"IdentifiersOfAUsersArticleKept", true, true, false,
         "Path: hub!joe\nFrom: joe@hub.org\nMessage-ID: <art7.8444@hub.org>\nreferences: <a1@hub.org>\n"
         " <a2@hub.org>\n\t<a3@hub.org> Path: hub!x\nSupersedes: <old@hub.org>\nIn-Reply-To: <a2@hub.org>\n"
         "Resent-Message-ID: <r@hub.org>\nX-Ref: <art7.8444@hub.org>\n <a4@hub.org>\nOrganization: o\n\n"
         "body <art7.8444@hub.org>\n",
         "Path: sub1!joe\nFrom: joe@sub.hub.org\nMessage-ID: <art7.8444@hub.org>\nreferences: <a1@hub.org>\n"
         " <a2@hub.org>\n\t<a3@hub.org> Path: hub!x\nSupersedes: <old@hub.org>\nIn-Reply-To: <a2@hub.org>\n"
         "Resent-Message-ID: <r@hub.org>\nX-Ref: <art7.8444@sub.hub.org>\n <a4@sub.hub.org>\nOrganization: o\n\n"
         "body <art7.8444@hub.org>\n",
         "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ."},
        {"IdentifierWithOrganizationEndsTheHeader", true, false, false,
         "References: <a@hub.org> Organization: x\nFrom: joe@hub.org\n",
         "References: <a@hub.org> Organization: x\nFrom: joe@hub.org\n", ""},
    };
    for (const auto& c : cases) {
        t.in_process();
        t.write(t.copy_dir() + "/0", crlf(c.copy));
        t.site.rewrites_news_path = c.allnews;
        t.site.news_path = "sub1";
        morvik::news_flags().from_site_user = c.from_site_user;
        morvik::news_flags().path_carries_news_path = c.path_carries_news_path;
        int result = 0;
        const std::string out = screen_of([&] { result = morvik::work_on_newsfile("c:/waffle/spool/mvkspool/site1/0", t.site); });
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(t.copy("0"), crlf(c.written)) << c.name;
        EXPECT_EQ(out, c.screen) << c.name;
        EXPECT_FALSE(t.exists(t.copy_dir() + "/morvik.dat")) << c.name;
        EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool") << c.name;
    }
}

TEST_F(Copies, LongAndUnendedLinesAreRewrittenWhole) {
    const std::string name(300, 'n');
    t.write(t.copy_dir() + "/0", "From: " + name + " <joe@hub.org>\nOrganization: o\n\n" + name + "\nend");
    morvik::news_flags().from_site_user = true;
    EXPECT_EQ(morvik::work_on_newsfile("c:/waffle/spool/mvkspool/site1/0", t.site), 1);
    EXPECT_EQ(t.copy("0"), "From: " + name + " <joe@sub.hub.org>\r\nOrganization: o\r\n\r\n" + name + "\r\nend\r\n");
}

// Whether a line is an identifier field or continues one (`in_identifier`
// tells of the line before, and is set for the next).
bool identifier_line(const std::string& line, bool& in_identifier) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return in_identifier;
    const std::string low = dosfs::lower(line.substr(0, 18));
    in_identifier = false;
    for (const char* name : {"message-id:", "resent-message-id:", "in-reply-to:", "references:", "supersedes:"})
        in_identifier = in_identifier || low.rfind(name, 0) == 0;
    return in_identifier;
}

// The header rules for one line held whole, from the public parts: what a
// line too long to hold must come out as.
std::string header_rule(const std::string& line, const morvik::Site& site, bool& region_ends, bool& in_identifier) {
    const morvik::Settings& s = morvik::g();
    const morvik::NewsFlags& f = morvik::news_flags();
    auto has = [&](const char* part) { return line.find(part) != std::string::npos; };
    const bool identifier = identifier_line(line, in_identifier);
    region_ends = has("Organization:");
    if (region_ends || has("Subject:") || identifier) return line;
    std::string plain = line;
    if (has("Path:")) {
        if (!site.rewrites_news_path) return line;
        if (!f.path_carries_news_path) {
            const morvik::PathRewrite p = morvik::rewrite_path_line(line, s.static_values.oldpath, site.news_path);
            if (!p.carried) return p.text;
            plain = p.text;
        }
    }
    std::string converted;
    return f.from_site_user && morvik::convert_line(plain, site, converted) == 1 ? converted : plain;
}

// Header lines too long to hold are rewritten where they stand, in parts:
// every rule gives the bytes it gives the same line held whole.
TEST_F(Copies, HeaderLinesTooLongToHoldFollowTheSameRules) {
    const std::string pad(70 * 1024, 'x'), caps(70 * 1024, 'X');
    const struct {
        const char* name;
        bool from_site_user, allnews, path_carries_news_path;
        std::string line;
        bool changed;
    } cases[] = {
        {"PathOneBang", false, true, false, "Path: " + caps + "!joe", true},
        {"PathHostInside", true, true, false, "Path: A!" + caps + "!Hub!c@hub.org", true},
        {"PathHostAbsent", false, true, false, "Path: a!" + caps + "!b", false},
        {"PathWithoutBang", false, true, false, "Path: " + caps, false},
        {"PathCarriedGoesOnToTheAddresses", true, true, false, "Path: " + caps + "!SUB1!Hub.org!a", false},
        {"PathDoneIsAnOrdinaryLine", true, true, true, "Path: " + caps + "!hub.org!sub1", false},
        {"PathWithoutAllNews", true, false, false, "Path: hub.org!" + caps, false},
        {"Addresses", true, false, false, "From: " + pad + " <joe@hub.org> hub.org" + pad + "hub.org", false},
        {"AddressesOfAnotherSender", false, false, false, "From: " + pad + " <joe@hub.org>", false},
        {"Subject", true, true, false, "Subject: " + pad + " Path: a!b hub.org", false},
        {"OrganizationEndsTheHeader", true, false, false, "X: " + pad + "Organization: hub.org", false},
        {"MessageIdKept", true, true, false, "Message-ID: <" + pad + "@hub.org>", false},
        {"ReferencesKeptAlsoWithPath", true, true, false, "references: <" + pad + "> Path: hub!x <a@hub.org>", false},
        {"ContinuationOfAnotherField", true, false, false, "X-Ref: <" + pad + "@hub.org>", false},
    };
    for (const auto& c : cases) {
        t.in_process();
        t.site.rewrites_news_path = c.allnews;
        t.site.news_path = "sub1";
        morvik::news_flags().from_site_user = c.from_site_user;
        morvik::news_flags().path_carries_news_path = c.path_carries_news_path;
        // A continuation line follows the long line: it stays with an
        // identifier field and is rewritten with any other.
        const std::string rest = " <" + pad + "@hub.org>\nFrom: joe@hub.org\nOrganization: o\n\nbody hub.org\n";
        t.write(t.copy_dir() + "/0", crlf(c.line + "\n" + rest));
        bool ends = false, in_identifier = false;
        std::string want = header_rule(c.line, t.site, ends, in_identifier) + "\n";
        for (size_t at = 0, end = 0; at < rest.size(); at = end + 1) {
            end = rest.find('\n', at);
            const std::string line = rest.substr(at, end - at);
            want += (ends ? line : header_rule(line, t.site, ends, in_identifier)) + "\n";
        }
        const std::string out =
            screen_of([&] { EXPECT_EQ(morvik::work_on_newsfile("c:/waffle/spool/mvkspool/site1/0", t.site), 1); });
        EXPECT_TRUE(t.copy("0") == crlf(want)) << c.name;
        EXPECT_EQ(out, c.changed ? "\nChanging newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 ." : "") << c.name;
        EXPECT_FALSE(t.exists(t.copy_dir() + "/morvik.dat")) << c.name;
    }
}

TEST_F(Copies, LeftoverWorkFileOfTheSpoolIsReplaced) {
    t.write(t.copy_dir() + "/0", "From: joe@hub.org\r\n");
    t.write(t.copy_dir() + "/morvik.dat", "old copy\r\n");
    morvik::news_flags().from_site_user = true;
    EXPECT_EQ(morvik::work_on_newsfile("c:/waffle/spool/mvkspool/site1/0", t.site), 1);
    EXPECT_EQ(t.list(t.copy_dir()), std::vector<std::string>{"0"});
    EXPECT_EQ(t.copy("0"), "From: joe@sub.hub.org\r\n");
}

TEST_F(Copies, CopyOnAnotherDriveKeepsTheCurrentDriveAndDirectory) {
    t.write("d/tmp/x/0", "From: joe@hub.org\r\n");
    morvik::news_flags().from_site_user = true;
    EXPECT_EQ(morvik::work_on_newsfile("d:/tmp/x/0", t.site), 1);
    EXPECT_EQ(t.read("d/tmp/x/0"), "From: joe@sub.hub.org\r\n");
    EXPECT_EQ(dosfs::current_drive(), 'C');
    EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool");
    EXPECT_EQ(dosfs::current_dir('D'), "\\tmp\\x") << "the other drive stays where the copy is";
}

TEST_F(Copies, PathWithoutDriveChangesNothing) {
    t.write(t.copy_dir() + "/0", "From: joe@hub.org\r\n");
    morvik::news_flags().from_site_user = true;
    EXPECT_EQ(morvik::work_on_newsfile("waffle/spool/mvkspool/site1/0", t.site), false);
    EXPECT_EQ(t.copy("0"), "From: joe@hub.org\r\n");
}

TEST_F(Copies, UnreachableDirectoryLeavesTheCopyAndComesBack) {
    morvik::news_flags().from_site_user = true;
    testing::internal::CaptureStderr();
    const std::string out = screen_of([&] { EXPECT_EQ(morvik::work_on_newsfile("c:/nowhere/0", t.site), 1); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "chdir(): No such file or directory\n");
    EXPECT_EQ(out, "Error : Could not change to directory '/NOWHERE' \n");
    EXPECT_EQ(t.errlog(), "DATE -- [1] Could not change to directory >/NOWHERE< !\r\n");
    EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool");
}

TEST_F(Copies, ArticleThatNeedsNoRewriteIsLeftAlone) {
    t.write(t.copy_dir() + "/0", "Path: hub!joe\nFrom: joe@hub.org\n");
    EXPECT_EQ(morvik::work_on_newsfile("c:/waffle/spool/mvkspool/site1/0", t.site), 1);
    EXPECT_EQ(t.copy("0"), "Path: hub!joe\nFrom: joe@hub.org\n");
}

}  // namespace
