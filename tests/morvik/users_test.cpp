// Tests of the user files (subuser) and the domain rewriting of one line.
#include <gtest/gtest.h>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"
#include "common/services.h"

#include "morvik/mail/rewrite.h"
#include "morvik/mail/users.h"
#include "morvik/run/settings.h"
#include "morvik/run/site.h"

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;

using enum morvik::UserAnswer;

struct UserCase {
    const char* file;
    const char* name;
    morvik::UserAnswer answer;
};

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dosfs::init(tree.drives(), tree.path("c"));
        mvk::set_errlog_path("C:\\errlog");
        morvik::g() = morvik::Settings{};
    }
    HostTree tree;
};

TEST_F(UserFiles, EntriesAcceptNamesTheyBeginWith) {
    const UserCase cases[] = {
        {"bob\r\ncarl\r\n", "bob", Accepted},        {"bob\r\ncarl\r\n", "bo", Accepted},
        {"bob\r\ncarl\r\n", "bobby", Refused},       {"bob\r\ncarl\r\n", "alice", Refused},
        {"bob\r\ncarl\r\n", "Bob", Refused},         {"bob\r\ncarl\r\n", "", Accepted},
        {"---\r\nbob\r\n", "bob", Refused},          {"---\r\nbob\r\n", "alice", Accepted},
        {"---\r\n", "anyone", Accepted},             {"-----\r\nbob\r\n", "bob", Refused},
        {"bob\r\n---\r\n", "---", Accepted},         {"", "bob", Refused},
        {"abcdefghi\r\n", "abcdefgh", Accepted},     {"abcdefghi\r\n", "abcdefghi", Refused},
        {"abcdefghijklmnopq\r\n", "jklm", Accepted}, {"last", "las", Accepted},
    };
    for (const auto& c : cases) {
        tree.write("c/users.lst", c.file);
        EXPECT_EQ(morvik::subuser(c.name, "C:\\USERS.LST"), c.answer) << c.file << " / " << c.name;
    }
}

TEST_F(UserFiles, OwnDomainSiteReadsItsSiteUserFile) {
    tree.write("c/users.lst", "joe\r\n");
    tree.write("c/hub1.usr", "carl\r\n");
    morvik::Site site;
    site.own_domain_site = true;
    site.site_user_file = "C:\\hub1.usr";
    EXPECT_EQ(morvik::subuser("carl", morvik::user_file_of(site, "C:\\USERS.LST")), Accepted);
    EXPECT_EQ(morvik::subuser("joe", morvik::user_file_of(site, "C:\\USERS.LST")), Refused);
}

TEST_F(UserFiles, MissingUserFileIsReported) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(morvik::subuser("joe", "C:\\none.lst"), Unreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file C:\\none.lst !\n");
    EXPECT_EQ(testing_support::undate(tree.read("c/errlog")), "DATE -- Could not open file C:\\none.lst !\r\n");
}

// Within one site's work a user file is read once; what the program itself
// writes there and the next site make it read anew, a program it started
// does not (every job is judged by one reading, whatever was saved since).
// A file that could not be opened is reported at every question.
TEST_F(UserFiles, ReadOncePerSiteUnlessChanged) {
    tree.write("c/users.lst", "bob\r\n");
    {
        const mvk::SiteWork site;
        EXPECT_EQ(morvik::subuser("bob", "C:\\USERS.LST"), Accepted);
        tree.write("c/users.lst", "carl\r\n");  // behind the program's back: not seen in this site
        EXPECT_EQ(morvik::subuser("bob", "C:\\USERS.LST"), Accepted);
        dosfs::File f("C:\\USERS.LST", dosfs::Mode::WriteText);  // written by the program itself
        ASSERT_TRUE(f.write("dora\n") && f.close());
        EXPECT_EQ(morvik::subuser("dora", "C:\\USERS.LST"), Accepted);
        tree.write("c/users.lst", "emil\r\n");
        dosfs::run_shell("true");  // a program started: the reading stays
        EXPECT_EQ(morvik::subuser("emil", "C:\\USERS.LST"), Refused);
        EXPECT_EQ(morvik::subuser("dora", "C:\\USERS.LST"), Accepted);
        tree.write("c/users.lst", "fred\r\n");
    }
    {
        const mvk::SiteWork next_site;
        EXPECT_EQ(morvik::subuser("fred", "C:\\USERS.LST"), Accepted);
    }
    testing::internal::CaptureStdout();
    {
        const mvk::SiteWork site;
        EXPECT_EQ(morvik::subuser("joe", "C:\\none.lst"), Unreadable);
        EXPECT_EQ(morvik::subuser("joe", "C:\\none.lst"), Unreadable);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file C:\\none.lst !\nCould not open file C:\\none.lst !\n");
    EXPECT_EQ(testing_support::undate(tree.read("c/errlog")),
              "DATE -- Could not open file C:\\none.lst !\r\nDATE -- Could not open file C:\\none.lst !\r\n");
}

// Within a run's work the general and the wall files are read once for the
// whole run, a site's own user file once for its site.
TEST_F(UserFiles, ReadOncePerRunAndSiteFilesOncePerSite) {
    tree.write("c/users.lst", "bob\r\n");
    tree.write("c/hub1.usr", "carl\r\n");
    const mvk::RunWork run;
    {
        const mvk::SiteWork site;
        EXPECT_EQ(morvik::subuser("bob", "C:\\USERS.LST"), Accepted);
        EXPECT_EQ(morvik::subuser("carl", "C:\\HUB1.USR", true), Accepted);
    }
    tree.write("c/users.lst", "dora\r\n");  // saved during the run
    tree.write("c/hub1.usr", "emil\r\n");
    {
        const mvk::SiteWork next_site;
        EXPECT_EQ(morvik::subuser("bob", "C:\\USERS.LST"), Accepted);
        EXPECT_EQ(morvik::subuser("dora", "C:\\USERS.LST"), Refused);
        EXPECT_EQ(morvik::subuser("emil", "C:\\HUB1.USR", true), Accepted);
    }
}

struct ConvertCase {
    const char* name;
    const char* de;
    const char* sub;
    const char* line;
    int result;
    const char* out;
};

TEST(ConvertLine, ReplacesEveryOccurrenceOnce) {
    const ConvertCase cases[] = {
        {"TwoRecipients", "host.org", "sub.org", "C rmail a@host.org b@host.org\n", 1, "C rmail a@sub.org b@sub.org\n"},
        {"SubContainsDe", "host.org", "sub.host.org", "x@host.org\n", 1, "x@sub.host.org\n"},
        {"Adjacent", "ab", "XY", "abab\n", 1, "XYXY\n"},
        {"CaseCounts", "host.org", "sub.org", "x@HOST.ORG\n", 0, ""},
        {"NoOccurrence", "host.org", "sub.org", "plain line\n", 0, ""},
        {"EmptyFirstDomain", "", "sub.org", "line\n", 0, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(morvik::convert_line(c.line, c.de, c.sub, out), c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

}  // namespace
