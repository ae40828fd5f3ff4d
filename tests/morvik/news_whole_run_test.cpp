// Whole Morvik runs with news, compared byte for byte: the complete screen,
// the error and admin log, the rewritten batch files, the copies and what is
// left in the temporary news spool, under the news worktypes, for sites with
// and without own domain and new news path, with the feeds file in its forms
// and with and without batching.
#include <gtest/gtest.h>

#include <string>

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

// Articles of the news spool c:\news (written with CR LF line ends).
const char* const JOE = "Path: hub!joe\nFrom: joe@hub.org\nSubject: hi hub.org\nOrganization: Hub\n\nbody joe@hub.org\n";

// The copies of a site are numbered from 0 in every run: a line that names
// a copy of an earlier run that is gone (batched, the line left behind by
// the batcher) holds no number.
TEST(NewsWholeRun, SecondRunNumbersItsCopiesFromZeroAgain) {
    NewsTree t;
    t.config("NEWS", "");
    t.article("a/1", JOE);
    t.article("a/2", "Path: hub!ann\nFrom: ann@hub.org\nOrganization: Hub\n\nbody ann\n");
    t.batch("c:/news/a/1\n");
    t.script("bin/batch.exe", "cat mvkspool/site1/* >> " + t.path("c/sent") + "\n");
    RunResult r = t.morvik();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\n");

    t.write("c/waffle/spool/batch/site1", t.batch_file() + "c:/news/a/2\r\n");
    t.write("c/sent", "");
    r = t.morvik();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(HEADER) +
                         "\nSite: site1      -> [RNEWS] Working on batch file..... !"
                         "Could not open file >c:/waffle/spool/mvkspool/site1/0< for reading !\n"
                         "\nSUB-Sender: ann News: c:/news/a/2"
                         "\n"
                         "\nDeleting temporary spooled news for site: >site1<"
                         "\nRemoved File: >0<"
                         "\n\n");
    EXPECT_EQ(t.batch_file(), "c:/waffle/spool/mvkspool/site1/0\r\nc:/waffle/spool/mvkspool/site1/0\r\n");
    EXPECT_EQ(t.read("c/sent"), crlf("Path: hub!ann\nFrom: ann@sub.hub.org\nOrganization: Hub\n\nbody ann\n"));
}

}  // namespace
