// Tests of the clean-up of a site's directory in the temporary news spool.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/platform/dosfs.h"

#include "morvik/news/news.h"

#include "tests/morvik/news_tree.h"

namespace {

using testing_support::NewsTree;
using testing_support::screen_of;

// Each test calls del_old_spoolfiles directly, inside the test process, and checks three things:
// the screen text caught by screen_of, the error log, and the files left in the tree. SetUp
// prepares the tree for such calls. The function changes the current directory while it works, so
// the tests also check that it ends in the spool again; otherwise relative paths used later would
// lead elsewhere.
class TmpSpool : public ::testing::Test {
protected:
    void SetUp() override { t.in_process(); }
    void expect_in_spool() const { EXPECT_EQ(dosfs::current_dir('C'), "\\waffle\\spool"); }
    NewsTree t;
};

TEST_F(TmpSpool, FirstSightMakesTheDirectoryQuietly) {
    // A missing directory is made and counts as success: 0 is returned, and only the log tells of
    // it.
    const std::string out = screen_of([] { EXPECT_EQ(morvik::del_old_spoolfiles("site1"), 0); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(t.is_dir("c/waffle/spool/mvkspool/site1"));
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\r\n");
    expect_in_spool();
}

TEST_F(TmpSpool, EmptyDirectoryGivesNoMessage) {
    t.mkdir("c/waffle/spool/mvkspool/site1");
    EXPECT_EQ(screen_of([] { morvik::del_old_spoolfiles("site1"); }), "");
    EXPECT_EQ(t.errlog(), "");
    expect_in_spool();
}

TEST_F(TmpSpool, CopiesAreDeletedButSubdirectoriesStay) {
    t.write("c/waffle/spool/mvkspool/site1/0", "a");
    t.write("c/waffle/spool/mvkspool/site1/1", "b");
    // Only files are deleted, so sub has to survive and gets no message of its own.
    t.mkdir("c/waffle/spool/mvkspool/site1/sub");
    const std::string out = screen_of([] { morvik::del_old_spoolfiles("site1"); });
    EXPECT_EQ(out, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<\nRemoved File: >1<");
    EXPECT_EQ(t.list("c/waffle/spool/mvkspool/site1"), std::vector<std::string>{"sub"});
    expect_in_spool();
}

TEST_F(TmpSpool, CopiesStillNamedAreKept) {
    t.write("c/waffle/spool/mvkspool/site1/0", "a");
    t.write("c/waffle/spool/mvkspool/site1/1", "b");
    // The second argument lists the copies that must stay. Of 0 and 1 only 0 is removed, and the
    // log names the one kept.
    const std::string out = screen_of([] { morvik::del_old_spoolfiles("site1", {"1"}); });
    EXPECT_EQ(out, "\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<");
    EXPECT_EQ(t.list("c/waffle/spool/mvkspool/site1"), std::vector<std::string>{"1"});
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] Copies still named by a batch file kept in >mvkspool\\site1<: 1\r\n");
    expect_in_spool();
}

TEST_F(TmpSpool, MissingSpoolRootIsOnlyLogged) {
    ::rmdir(t.path("c/waffle/spool/mvkspool").c_str());
    // The site's directory is not made when its parent is missing, and the failed change of
    // directory must leave the current one as it was.
    EXPECT_EQ(screen_of([] { morvik::del_old_spoolfiles("site1"); }), "");
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] Cannot change to directory >mvkspool< !\r\n");
    expect_in_spool();
}

TEST_F(TmpSpool, EmptyNameIsLoggedAsMadeAndTouchesNothing) {
    t.write("c/waffle/spool/mvkspool/keep", "x");
    const auto before = t.snapshot();
    EXPECT_EQ(screen_of([] { EXPECT_EQ(morvik::del_old_spoolfiles(""), 0); }), "");
    EXPECT_EQ(t.errlog(), "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >< CREATED !\r\n");
    auto after = t.snapshot();
    // The log entry is the only change allowed, so the log is taken out before the two snapshots
    // are compared.
    after.erase("c/waffle/admin/morvik.log");
    EXPECT_EQ(after, before);
    expect_in_spool();
}

TEST_F(TmpSpool, NamesThatLeadElsewhereAreRefused) {
    t.write("c/waffle/spool/mvkspool/keep", "x");
    t.write("c/waffle/spool/mvkspool/a/keep", "x");
    // The names cover parent and current directory, a way out through a subdirectory, a forward
    // slash, a drive and the empty name. The two keep files are the bait: with "." accepted, for
    // example, the clean-up would delete mvkspool\keep.
    for (const char* name : {"..", ".", "a\\..\\..", "a/b", "c:x", ""}) {
        EXPECT_EQ(screen_of([&] { morvik::del_old_spoolfiles(name); }), "") << name;
        expect_in_spool();
    }
    EXPECT_TRUE(t.exists("c/waffle/spool/mvkspool/keep"));
    EXPECT_TRUE(t.exists("c/waffle/spool/mvkspool/a/keep"));
    EXPECT_NE(t.errlog().find("DATE -- [RNEWS] Site name >..< names no directory of the temporary news spool !\r\n"),
              std::string::npos);
}

}  // namespace
