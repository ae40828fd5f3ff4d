// Tests of the shared services: logs, date stamp, static file readers,
// processed-job list, run journal, leftover work files and rewrites.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <sys/stat.h>

#include "common/platform/dosfs.h"
#include "common/platform/fault.h"
#include "common/services.h"

#include "tests/support/hosttree.h"

namespace {

using testing_support::crlf;
using testing_support::HostTree;
using testing_support::undate;

// Stages files in a host tree, runs a shared service on DOS paths, and compares the files, console
// text and error log it leaves. The Services fixture starts the DOS layer on the tree's directory
// c, so paths on drive C and plain names both end up there. Tests of interrupted runs leave a
// journal or log behind, either through a first object or by writing the bytes directly, and then
// open a new object on the same path as a rerun would. Rewrites are checked before and after the
// commit, since the old content must stand until then.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        dosfs::init(tree.drives(), tree.path("c"));
        // The log path is state shared by the whole process, and one test points it elsewhere, so
        // it is set again before each test.
        mvk::set_errlog_path("C:\\admin\\errlog");
        // The log's directory has to exist: a path in a missing directory gives the console notice
        // instead of a log line.
        tree.mkdir("c/admin");
        ::unsetenv("WAFFLE");
    }
    // The environment outlives the test, so a value set here would reach later tests in the same
    // process.
    void TearDown() override { ::unsetenv("WAFFLE"); }
    // Replaces the varying stamps by DATE, so that whole logs can be compared as text.
    std::string log() { return undate(tree.read("c/admin/errlog")); }
    HostTree tree;
};

TEST_F(Services, DateStampHasTheFixedForm) {
    // regex_match needs the whole string to fit, so anything before or after the stamp, a line end
    // included, fails the test.
    EXPECT_TRUE(std::regex_match(mvk::get_date(), std::regex("[0-3][0-9]-[A-Z][a-z]{2}-[0-9]{4} [0-2][0-9]:[0-5][0-9]")));
}

TEST_F(Services, ErrorLogAppendsStampedCrLfLines) {
    // The caller passes the bare text; the stamp, the dashes and the line end are added by the
    // call.
    mvk::write_errlog("A");
    mvk::write_errlog("B");
    EXPECT_EQ(log(), "DATE -- A\r\nDATE -- B\r\n");
}

TEST_F(Services, UnwritableErrorLogCostsOnlyTheLineWithANotice) {
    // The directory is missing, so the open fails. The service prints its notice and returns, and
    // the caller goes on.
    mvk::set_errlog_path("C:\\nodir\\errlog");
    testing::internal::CaptureStdout();
    mvk::write_errlog("lost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n ### Logfile-ERROR ! ###\n\n");
    mvk::set_errlog_path("");
    testing::internal::CaptureStdout();
    // The admin log writes to the path set for the error log, so an empty path stops it in the
    // same way.
    mvk::write_admlog(1, "joe", "NULL", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n ### Logfile-ERROR ! ###\n\n");
}

TEST_F(Services, AdminLogEntries) {
    mvk::set_admlog_site("site1", "host.org", "sub.org");
    // The last argument selects the layout. A rewritten mail takes its second line from the site
    // values set above and leaves "NULL" out; a news job puts the group before the job number; a
    // refused mail lists the addresses.
    mvk::write_admlog(1234, "joe", "NULL", mvk::ADM_MAIL_REWRITTEN);
    mvk::write_admlog(77, "ann", "comp.misc", mvk::ADM_NEWS_USER);
    mvk::write_admlog(1235, "bob", "x@y z@w", mvk::ADM_MAIL_REFUSED);
    EXPECT_EQ(log(), crlf("DATE -- Job: 1234 -- Sender: joe\n"
                          "                     site1: host.org  ->  sub.org\n"
                          "DATE -- Newsjob comp.misc/77 -- Sender: ann\n"
                          "DATE -- Job: 1235 -- Sender: bob\n"
                          "                     Mail refused (WALL) : x@y z@w\n"));
}

// One static file with the values expected from it. file is the content to write and not a path,
// and domain is what the news name falls back to.
struct MorvikStaticCase {
    const char* name;
    const char* file;
    const char* domain;
    const char* spool;
    const char* oldpath;
};

// Services is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class MorvikStatic : public Services, public ::testing::WithParamInterface<MorvikStaticCase> {};

TEST_P(MorvikStatic, TakesSpoolAndNewsName) {
    const auto& c = GetParam();
    // The file is made in lower case while WAFFLE names it in upper case, so the DOS layer has to
    // find it without regard to case.
    tree.write("c/waffle/system/static", c.file);
    ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
    mvk::StaticValues v;
    testing::internal::CaptureStdout();
    // Both calls fill the same object: the first sets the spool directories, the second the news
    // name, and neither may undo what the other has set.
    mvk::morvik_static(mvk::STATIC_SPOOL, v, c.domain);
    mvk::morvik_static(mvk::STATIC_NEWS_NAME, v, c.domain);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v.spooldir, c.spool);
    // One spool line fills both fields, so they have to agree in every row.
    EXPECT_EQ(v.spooldir2, c.spool);
    EXPECT_EQ(v.oldpath, c.oldpath);
}

// Values are lower-cased and slashes turned. A hyphen ends a path, so "c:\waf-fle\spool" gives
// "c:\waf", and a tab right behind the colon leaves it empty. A news name ends at a dot or slash:
// "news.hostx" gives "news". newsname beats uucpname in either order, and of two uucpname lines
// the last one counts. The domain is taken only when no name line is found, and keeps its dots; an
// empty uucpname line is found, so it gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, MorvikStatic,
    ::testing::Values(
        MorvikStaticCase{"SlashesTurned", "Spool : C:/Waffle/Spool\r\n", "h.org", "c:\\waffle\\spool", "h.org"},
        MorvikStaticCase{"HyphenEndsValue", "spool: c:\\waf-fle\\spool\r\n", "h.org", "c:\\waf", "h.org"},
        MorvikStaticCase{"TabEndsAtOnce", "spool:\tc:\\spool\r\n", "h.org", "", "h.org"},
        MorvikStaticCase{"SpoolPathLineWins", "spoolpath : d:\\x\r\nspool: c:\\s\r\n", "h.org", "d:\\x", "h.org"},
        MorvikStaticCase{"NewsNameWinsAfter", "uucpname : hostx\r\nnewsname : news.hostx\r\n", "h.org", "", "news"},
        MorvikStaticCase{"NewsNameWinsBefore", "newsname : news.hostx\r\nuucpname : hostx\r\n", "h.org", "", "news"},
        MorvikStaticCase{"LastUucpNameWins", "uucpname: One\r\nuucpname: two\r\n", "h.org", "", "two"},
        MorvikStaticCase{"SlashEndsNewsName", "uucpname: ab/cd\r\n", "h.org", "", "ab"},
        MorvikStaticCase{"NoNameFallsBackToDomain", "spool: c:\\s\r\n", "Host.Org", "c:\\s", "host.org"},
        MorvikStaticCase{"EmptyValueCountsAsMatch", "uucpname:\r\n", "h.org", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, MorvikStaticWithoutFileWarnsPerMode) {
    mvk::StaticValues v;
    testing::internal::CaptureStdout();
    // Without WAFFLE each mode prints its own warning. The spool directory stays empty, but the
    // news name still gets the lower-cased domain.
    mvk::morvik_static(mvk::STATIC_SPOOL, v, "Host.Org");
    mvk::morvik_static(mvk::STATIC_NEWS_NAME, v, "Host.Org");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: The environment variable WAFFLE has not been set...\n"
              "WARNING: The environment variable WAFFLE has not been set...\n");
    EXPECT_EQ(v.spooldir, "");
    EXPECT_EQ(v.oldpath, "host.org");

    ::setenv("WAFFLE", "C:\\none\\static", 1);
    // WAFFLE is set now but names no file, which gives a different warning that quotes the path as
    // written.
    testing::internal::CaptureStdout();
    mvk::morvik_static(mvk::STATIC_NEWS_NAME, v, "Host.Org");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: CANNOT OPEN <C:\\none\\static> !\n");
}

struct KeyCase {
    // value is what the caller's string holds afterwards; for a key not found that is the text it
    // held before.
    const char* key;
    bool found;
    const char* value;
};

TEST_F(Services, TelvarnLooksUpKeysAtTheLineStart) {
    // "nodename" stands before "node" on purpose: a key matches any line that begins with it, and
    // the first such line wins, so "node" gives "x" and not "hub". "uucp" has no colon and is not
    // found, while "spool :" is found with an empty value. The blanks behind "h1 h2" are cut off.
    tree.write("c/static", "nodename: x\r\nnode: hub\r\nalias : h1 h2  \r\nwaffle : C:/WAFFLE\r\n"
                           "spool :\r\nuucp\r\n");
    ::setenv("WAFFLE", "C:\\static", 1);
    const KeyCase cases[] = {{"node", true, "x"},  {"alias", true, "h1 h2"},      {"waffle", true, "c:\\waffle"},
                             {"spool", true, ""}, {"uucp", false, "unchanged"}, {"missing", false, "unchanged"}};
    for (const auto& c : cases) {
        // A fresh marker for each key shows whether a failed lookup wrote to the string.
        std::string value = "unchanged";
        EXPECT_EQ(mvk::telvarn_static(c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

TEST_F(Services, TelvarnStaticFailuresAreLogged) {
    std::string value;
    testing::internal::CaptureStdout();
    // SetUp has cleared WAFFLE, so this call fails for want of the variable and the next one for
    // want of the file. Both return false and report on the console and in the error log, in
    // different words; only the console text has the path.
    EXPECT_FALSE(mvk::telvarn_static("node", value));
    ::setenv("WAFFLE", "C:\\none", 1);
    EXPECT_FALSE(mvk::telvarn_static("node", value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: The environment variable WAFFLE has not been set...\n"
              "Error: Cannot open Waffle static file: <C:\\none> !\n");
    EXPECT_EQ(log(), "DATE -- Environment variable WAFFLE has not been set.\r\n"
                     "DATE -- ERROR: Cannot open waffle static file...\r\n");
}

TEST_F(Services, ProcessedListRecordsNamesWithCrLf) {
    // MORVIK_LIST is kept as xqt.ok in the current directory. No such file is there yet, which
    // counts as an empty list.
    mvk::ProcessedList list(mvk::MORVIK_LIST);
    EXPECT_EQ(list.holds("1234.XQT"), 0);
    list.add("1234.XQT");
    list.add("1235.XQT");
    EXPECT_EQ(tree.read("c/xqt.ok"), "1234.XQT\r\n1235.XQT\r\n");
    EXPECT_EQ(list.holds("1234.XQT"), 1);
    EXPECT_EQ(list.holds("1240.XQT"), 0);
    // Names in the list are compared byte by byte, unlike file names, which the DOS layer finds in
    // either case.
    EXPECT_EQ(list.holds("1234.xqt"), 0) << "case counts";

    mvk::ProcessedList again(mvk::MORVIK_LIST);  // a list left behind is honoured
    EXPECT_EQ(again.holds("1235.XQT"), 1);
}

// Held names go in together, as whole lines behind what the list held;
// until then the scan already counts them as listed.
TEST_F(Services, ProcessedListHoldsNamesUntilTheyAreWrittenTogether) {
    tree.write("c/x.ok", "0001.X\r\n");
    mvk::ProcessedList list(mvk::TELVARN_LIST);
    // From here add() leaves the file alone until write_held(), yet holds() must count the names
    // at once, or a scan could take the same job twice.
    list.hold_adds();
    list.add("0002.X");
    list.add("0003.X");
    EXPECT_EQ(list.holds("0003.X"), 1);
    EXPECT_EQ(tree.read("c/x.ok"), "0001.X\r\n");
    EXPECT_TRUE(list.write_held());
    EXPECT_EQ(tree.read("c/x.ok"), "0001.X\r\n0002.X\r\n0003.X\r\n");
    // Having nothing to write is a success and must not touch the file.
    EXPECT_TRUE(list.write_held()) << "nothing held";
    EXPECT_EQ(tree.read("c/x.ok"), "0001.X\r\n0002.X\r\n0003.X\r\n");
}

TEST_F(Services, ProcessedListMatchesByPrefixAndPieces) {
    // Lines are read in pieces of up to 13 characters, and a name counts as listed when some piece
    // begins with it. The 14-character line is cut after its M, so the first 13 letters are found
    // but the full 14 are not. A DOS name has at most 8 + 1 + 3 = 12 characters and fits in one
    // piece.
    tree.write("c/x.ok", "1234.XQTX\r\nABCDEFGHIJKLMN\r\n");
    mvk::ProcessedList list(mvk::TELVARN_LIST);
    EXPECT_EQ(list.holds("1234.XQT"), 1) << "a longer stored line that begins with the name";
    EXPECT_EQ(list.holds("ABCDEFGHIJKLM"), 1);
    EXPECT_EQ(list.holds("ABCDEFGHIJKLMN"), 0) << "14 characters arrive in two pieces";
    // Writing a name this long succeeds, but no piece can hold its 16 characters, so it is not
    // found again.
    list.add("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(list.holds("ABCDEFGHIJKLMNOP"), 0);
}

// The compact set of pieces answers as a sorted set of strings would, also
// while new pieces wait to be merged and for texts of every length.
TEST(PieceSet, AnswersAsASortedSetOfStrings) {
    mvk::PieceSet pieces;
    std::set<std::string> reference;
    // Strings that begin with head sort together, starting at the first one not less than head, so
    // looking at that one is enough. An empty set gives false even for an empty head.
    auto holds = [&](const std::string& head) {
        auto it = reference.lower_bound(head);
        return it != reference.end() && it->compare(0, head.size(), head) == 0;
    };
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The
    // multiplication may wrap, which is defined for unsigned values.
    unsigned seed = 7;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    // Few characters make shared beginnings frequent, so that questions hit as well as miss. The
    // carriage return and the byte 0x80 check that control and high bytes are treated like others.
    const std::string alphabet = "0129.XQTabz\r\x80";
    auto text = [&](size_t most) {
        std::string t;
        // Lengths run from 0 to most inclusive, so the empty text turns up too.
        for (size_t n = next() % (most + 1); n > 0; --n) t += alphabet[next() % alphabet.size()];
        return t;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = text(13);
        ASSERT_TRUE(pieces.insert(piece));
        reference.insert(piece);
        // Asking after every tenth insert, and not just at the end, catches the set while new
        // pieces still wait to be merged. The heads go up to 14 characters, one more than a piece
        // can have, and such a head must not be found.
        if (i % 10 == 0) {
            for (int q = 0; q < 20; ++q) {
                const std::string head = text(14);
                ASSERT_EQ(pieces.any_begins_with(head), holds(head)) << i << " >" << head << "<";
            }
            // The piece just inserted and its first half have to be found at once, merged or not.
            for (const std::string& held : {piece, piece.substr(0, piece.size() / 2)})
                ASSERT_TRUE(pieces.any_begins_with(held)) << held;
        }
    }
    EXPECT_FALSE(pieces.insert("ABCDEFGHIJKLMN")) << "14 characters are never a piece";
    EXPECT_FALSE(pieces.any_begins_with("ABCDEFGHIJKLMN"));
    // Every piece begins with the empty text, so a set that holds something answers yes.
    EXPECT_TRUE(pieces.any_begins_with(""));
}

TEST_F(Services, ProcessedListThatCannotBeWrittenIsReported) {
    tree.mkdir("c/xqt.ok");  // a directory where the list should be
    mvk::ProcessedList list(mvk::MORVIK_LIST);
    testing::internal::CaptureStdout();
    list.add("1.XQT");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open XQT.OK for writing !\n");
    // A name that could not be written must not count as listed, or this run would treat as
    // recorded what the next run cannot know.
    EXPECT_EQ(list.holds("1.XQT"), 0);
    EXPECT_EQ(log(), "DATE -- XQT.OK could not be opened for writing !\r\n");
}

TEST_F(Services, LeftoverWorkFileIsKeptUnderTheNextFreeNumber) {
    tree.write("c/morvik.dat", "only copy");
    // Number 001 is taken, so the leftover goes to 002 and the older copy keeps its content.
    tree.write("c/morvik.001", "older");
    EXPECT_TRUE(mvk::keep_leftover("morvik.dat"));
    EXPECT_FALSE(tree.exists("c/morvik.dat"));
    EXPECT_EQ(tree.read("c/morvik.002"), "only copy");
    EXPECT_EQ(log(), "DATE -- Leftover work file >morvik.dat< kept as >morvik.002< !\r\n");
    // The first call moved the file away, and a missing leftover is a success, so callers can ask
    // without checking first.
    EXPECT_TRUE(mvk::keep_leftover("morvik.dat")) << "nothing to keep";
}

TEST_F(Services, LeftoverThatIsASecondNameOfTheFileIsDropped) {
    tree.write("c/batch", "list\r\n");
    // Both names now stand for one file, so dropping morvik.tmp loses nothing: the content is
    // still there under batch.
    ASSERT_TRUE(dosfs::link_file("batch", "morvik.tmp"));
    EXPECT_TRUE(mvk::keep_leftover("morvik.tmp", "batch"));
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"admin", "batch"}));
    EXPECT_FALSE(tree.exists("c/admin/errlog")) << "nothing was kept";
    tree.write("c/morvik.tmp", "an older list\r\n");
    // The file was written past the DOS layer, so the names it has listed are dropped to make it
    // look at the directory again.
    dosfs::forget_listings();
    EXPECT_TRUE(mvk::keep_leftover("morvik.tmp", "batch"));
    EXPECT_EQ(tree.read("c/morvik.001"), "an older list\r\n") << "a copy of its own is kept";
}

// Reads `in` whole and writes it upper-cased to `out`.
bool shout(dosfs::File& in, dosfs::File& out) {
    std::string line, all;
    while (in.read_line(line)) all += line;
    // toupper is defined only for unsigned char values and EOF; without the inner cast a high byte
    // could be passed as a negative number.
    for (char& c : all) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out.write(all);
}

// A group of rewrites: every target keeps its old content until the
// commit, then has its new one; a second group writes over the spare files
// the first one left (the old files swapped out), except one that another
// name shares, which is made anew so that name keeps its content; finish()
// leaves no spare file.
TEST_F(Services, RewriteGroupPutsEveryFileInPlaceAtTheCommit) {
    tree.write("c/a.xqt", "old a, a longer old content\r\n");
    tree.write("c/b.dat", "old b\r\n");
    // The order matters: open_new gives the handle, the content is written, and add() then takes
    // the finished file and returns the entry number under which its outcome is asked for later.
    auto stage = [](mvk::RewriteGroup& group, const char* target, const char* text, size_t& entry) {
        dosfs::File out;
        return group.open_new(target, out) && out.write(text) && group.add(out, entry);
    };
    {
        mvk::RewriteGroup group;
        size_t a = 0, b = 0;
        ASSERT_TRUE(stage(group, "a.xqt", "new a\n", a));
        ASSERT_TRUE(stage(group, "b.dat", "new b\n", b));
        EXPECT_EQ(tree.read("c/a.xqt"), "old a, a longer old content\r\n") << "not before the commit";
        group.commit();
        EXPECT_EQ(group.outcome(a), mvk::RewriteGroup::Outcome::Placed);
        EXPECT_EQ(group.outcome(b), mvk::RewriteGroup::Outcome::Placed);
        EXPECT_EQ(tree.read("c/a.xqt"), "new a\n");
        EXPECT_EQ(tree.read("c/b.dat"), "new b\n");

        // The old b.dat, now a spare file, gets a second name.
        const std::vector<std::string> names = tree.list("c");
        // The commit swapped old and new files, so the old b.dat now lies under a spare name. It
        // is found by the prefix "mvk" and its content, since the group does not tell its name.
        std::string spare_of_b;
        for (const auto& n : names)
            if (n.rfind("mvk", 0) == 0 && tree.read("c/" + n) == "old b\r\n") spare_of_b = n;
        ASSERT_FALSE(spare_of_b.empty());
        // The spare file now has two names. Writing over it in place would change kept.dat as
        // well, so the group has to make a new file for one of the next two rewrites.
        ASSERT_TRUE(dosfs::link_file(spare_of_b, "kept.dat"));
        // The new text has 8 bytes and the old content 29. Written over the old file, it must be
        // cut at 8, or the tail of the old text would stand behind it.
        ASSERT_TRUE(stage(group, "a.xqt", "newer a\n", a));
        ASSERT_TRUE(stage(group, "b.dat", "newer b\n", b));
        group.commit();
        EXPECT_EQ(tree.read("c/a.xqt"), "newer a\n") << "a spare written over is cut at its end";
        EXPECT_EQ(tree.read("c/b.dat"), "newer b\n");
        EXPECT_EQ(tree.read("c/kept.dat"), "old b\r\n") << "a shared spare file is not written over";
        group.finish();
    }
    // Listed once the group itself is gone, so nothing may be left by finish() or by its
    // destruction.
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"a.xqt", "admin", "b.dat", "kept.dat"}));
}

// Spare files wait from one directory to the next, so that the next
// directory's rewrites take them instead of making and freeing files: the
// one that fits a new content best is moved when it is needed, the others
// wait on for later directories, and all are gone at release().
TEST_F(Services, RewriteGroupSpareFilesWaitForTheNextDirectory) {
    // With blocks of 4096 bytes these contents fill one, two and three blocks, which lets the test
    // tell by size which spare file was taken.
    const std::string small = "old a\r\n", two_blocks(5000, 'b'), three_blocks(9000, 'c');
    tree.write("c/one/a.xqt", small);
    tree.write("c/one/b.dat", two_blocks);
    tree.write("c/one/c.dat", three_blocks);
    tree.write("c/two/d.dat", std::string(6000, 'd'));
    // Private to the run's user, as UUCP makes its spool files: only such
    // an old file may take another directory's content.
    for (const char* f : {"c/one/a.xqt", "c/one/b.dat", "c/one/c.dat", "c/two/d.dat"})
        std::filesystem::permissions(tree.path(f), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // size is told to open_new before anything is written, because the spare file is chosen at
    // that moment. The tests pass the old size of the target, which need not be the exact length
    // of the new text.
    auto stage = [](mvk::RewriteGroup& group, const char* target, const std::string& text, long long size) {
        dosfs::File out;
        size_t entry = 0;
        return group.open_new(target, out, size) && out.write(text) && group.add(out, entry);
    };
    // The spare names are not fixed, so the files are recognised by what they hold; sorting makes
    // the result independent of the listing's order.
    auto spares = [this](const char* dir) {  // the sizes of what they hold, smallest first
        std::vector<size_t> sizes;
        for (const auto& n : tree.list(dir))
            if (n.rfind("mvk", 0) == 0) sizes.push_back(tree.read(std::string(dir) + "/" + n).size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    mvk::RewriteGroup group;
    ASSERT_TRUE(dosfs::change_dir("one"));
    ASSERT_TRUE(stage(group, "a.xqt", "new a\n", static_cast<long long>(small.size())));
    ASSERT_TRUE(stage(group, "b.dat", "new b\n", 5000));
    ASSERT_TRUE(stage(group, "c.dat", "new c\n", 9000));
    group.commit();
    group.finish();
    // The sizes are those of the old contents, although the new texts are 6 bytes long: the swap
    // left the old files under the spare names.
    EXPECT_EQ(spares("c/one"), (std::vector<size_t>{small.size(), 5000, 9000})) << "they wait";

    ASSERT_TRUE(dosfs::change_dir("..\\two"));
    // The 6000 bytes announced need two blocks, so the spare of 5000 bytes fits best, and the 6100
    // written still fit in two. It leaves directory one as soon as it is opened, before the
    // commit.
    ASSERT_TRUE(stage(group, "d.dat", std::string(6100, 'D'), 6000));
    EXPECT_EQ(spares("c/one"), (std::vector<size_t>{small.size(), 9000}))
        << "the one of two blocks moved: written over, it frees none";
    group.commit();
    EXPECT_EQ(tree.read("c/two/d.dat"), std::string(6100, 'D'));
    // The moved file is now d.dat itself, and the old d.dat has become a spare in its own
    // directory.
    EXPECT_EQ(spares("c/two"), (std::vector<size_t>{6000})) << "the old d.dat";
    group.finish();
    EXPECT_EQ(spares("c/one"), (std::vector<size_t>{small.size(), 9000})) << "those not taken wait on";
    EXPECT_EQ(spares("c/two").size(), 1u);
    // finish() ends the work in one directory and lets these spares wait; release() removes them
    // in both directories, although only the second is current.
    group.release();
    EXPECT_TRUE(spares("c/one").empty());
    EXPECT_TRUE(spares("c/two").empty());
    EXPECT_EQ(tree.read("c/one/a.xqt"), "new a\n");
    EXPECT_EQ(tree.read("c/one/c.dat"), "new c\n");
}

// A group spans directories: the rewrites of two are put in place by one
// commit, under their whole names whatever the current directory; their
// renames wait for the next flush, and settled() tells of them only then.
// A later rewrite takes a spare file left by the first commit instead of
// making one.
TEST_F(Services, RewriteGroupSpansDirectories) {
    tree.write("c/one/a.xqt", "old a\r\n");
    tree.write("c/two/b.xqt", "old b\r\n");
    tree.write("c/two/c.xqt", "old c\r\n");
    // The owner-only modes are needed for the reuse tested below, where a spare file may come from
    // the other directory.
    for (const char* f : {"c/one/a.xqt", "c/two/b.xqt", "c/two/c.xqt"})
        std::filesystem::permissions(tree.path(f), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto stage = [](mvk::RewriteGroup& group, const char* target, const char* text, size_t& entry) {
        dosfs::File out;
        return group.open_new(target, out) && out.write(text) && group.add(out, entry);
    };
    // Counts over both directories, since the test does not depend on where a spare lies. The
    // comparison adds 1 for a name that begins with "mvk" and 0 otherwise.
    auto spares = [this] {
        size_t n = 0;
        for (const char* dir : {"c/one", "c/two"})
            for (const auto& name : tree.list(dir)) n += name.rfind("mvk", 0) == 0;
        return n;
    };
    using Outcome = mvk::RewriteGroup::Outcome;
    mvk::RewriteGroup group;
    size_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(dosfs::change_dir("one"));
    ASSERT_TRUE(stage(group, "a.xqt", "new a\n", a));
    // finish() does not commit: a.xqt keeps its old content, and its entry can still be committed
    // from another directory.
    group.finish();  // the directory's work is over; the group waits on
    ASSERT_TRUE(dosfs::change_dir("..\\two"));
    // False means that b.xqt may be staged beside the entry that already waits.
    EXPECT_FALSE(group.cannot_join("b.xqt"));
    ASSERT_TRUE(stage(group, "b.xqt", "new b\n", b));
    EXPECT_EQ(tree.read("c/one/a.xqt"), "old a\r\n") << "not before the commit";
    group.commit();
    EXPECT_EQ(tree.read("c/one/a.xqt"), "new a\n");
    EXPECT_EQ(tree.read("c/two/b.xqt"), "new b\n");
    EXPECT_EQ(group.outcome(a), Outcome::Placed);
    EXPECT_EQ(group.outcome(b), Outcome::Placed);
    // The new contents are already under their names here, but the renames are not flushed yet. A
    // caller that needs them to last has to ask settled() and not outcome().
    EXPECT_TRUE(group.placed_waiting()) << "the renames wait for the next flush";
    EXPECT_EQ(spares(), 2u) << "the old files, swapped out";

    ASSERT_TRUE(stage(group, "c.xqt", "new c\n", c));
    // Still two and not three: the new c.xqt was written into one of the old files.
    EXPECT_EQ(spares(), 2u) << "written into a spare file that was there";
    // This commit's flush also covers the renames of the one before, which settles a and b. Its
    // own rename of c.xqt then waits in turn, so placed_waiting() is true again.
    group.commit();
    EXPECT_EQ(group.settled(a), Outcome::Placed) << "settled by this commit's flush";
    EXPECT_EQ(group.settled(b), Outcome::Placed);
    EXPECT_TRUE(group.placed_waiting());
    // With no further commit to come, the last renames need a flush of their own before c counts
    // as settled.
    group.flush_placed();
    EXPECT_FALSE(group.placed_waiting());
    EXPECT_EQ(group.settled(c), Outcome::Placed);
    EXPECT_EQ(tree.read("c/two/c.xqt"), "new c\n");
    group.release();
    EXPECT_EQ(spares(), 0u);
    EXPECT_EQ(tree.read("c/one/a.xqt"), "new a\n");
}

TEST_F(Services, RewriteKeepsTheFileWholeUnderItsName) {
    tree.write("c/job", "old\n");
    {
        // begin() gives the old content the second name "work" and leaves "job" in place, so that
        // at no moment is the content without a name.
        mvk::Rewrite rw("job", "work");
        ASSERT_TRUE(rw.begin());
        EXPECT_EQ(tree.read("c/work"), "old\n") << "the old content under the work name";
        EXPECT_EQ(tree.read("c/job"), "old\n") << "and still under its own";
        dosfs::File in, out;
        // The old content is read under the work name while the new one goes to a separate file,
        // so writing cannot disturb what is still to be read.
        ASSERT_TRUE(rw.open_old(in, dosfs::Mode::ReadRaw));
        ASSERT_TRUE(rw.open_new(out, dosfs::Mode::WriteRaw));
        ASSERT_TRUE(shout(in, out));
        EXPECT_EQ(tree.read("c/job"), "old\n") << "untouched until the commit";
        // commit() takes the handle of the new content, and "job" changes from old to new in this
        // one step. finish() then removes the work name, which the list below confirms.
        ASSERT_TRUE(rw.commit(out));
        EXPECT_EQ(tree.read("c/job"), "OLD\n");
        EXPECT_TRUE(rw.finish());
    }
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"admin", "job"}));

    // Given up after the new content was begun: the old one stays.
    {
        mvk::Rewrite rw("job", "work");
        ASSERT_TRUE(rw.begin());
        dosfs::File out;
        ASSERT_TRUE(rw.open_new(out, dosfs::Mode::WriteRaw));
        out.write("half");
        out.close();
        // Removes the half-written content and the work name; "job" was not touched since begin().
        EXPECT_TRUE(rw.abandon());
    }
    EXPECT_EQ(tree.read("c/job"), "OLD\n");
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"admin", "job"}));

    // The work name taken: the rewrite cannot begin, nothing changes.
    tree.mkdir("c/work");
    // The directory was made past the DOS layer, so its listings are dropped, and begin() can see
    // that the name is taken.
    dosfs::forget_listings();
    mvk::Rewrite rw("job", "work");
    EXPECT_FALSE(rw.begin());
    EXPECT_EQ(tree.read("c/job"), "OLD\n");
    // Without a file under the target name there is nothing to rewrite, so begin() fails here too.
    mvk::Rewrite none("missing", "work2");
    EXPECT_FALSE(none.begin());
}

TEST_F(Services, RunJournalNamesTheJobsOfAnUnfinishedRun) {
    mvk::RunJournal j;
    j.open("C:\\admin\\run.jnl");
    EXPECT_FALSE(j.resumed());
    j.note("site1", "0042.XQT");
    // The third argument names a step of the job. Without it, as in the note above, the job as a
    // whole is noted.
    j.note("site1", "0043.XQT", "charged");
    EXPECT_EQ(tree.read("c/admin/run.jnl"),
              testing_support::journal_text({{"site1", "0042.XQT", "", ""}, {"site1", "0043.XQT", "charged", ""}}))
        << "each note on disk at once";
    EXPECT_FALSE(j.handled("site1", "0042.XQT")) << "a run skips only what an earlier run did";
    // Closes the journal but leaves it on disk, as a run with work left over does, so that the
    // next object finds it.
    j.finish_kept();

    mvk::RunJournal next;
    next.open("C:\\admin\\run.jnl");
    EXPECT_TRUE(next.resumed());
    EXPECT_TRUE(next.any_handled());
    EXPECT_TRUE(next.handled("site1", "0042.XQT"));
    // A note counts only for its own site, name and step: "charged" noted for 0043.XQT does not
    // make that job handled.
    EXPECT_FALSE(next.handled("site1", "0043.XQT"));
    EXPECT_TRUE(next.handled("site1", "0043.XQT", "charged"));
    EXPECT_FALSE(next.handled("site2", "0042.XQT"));
    // Ends a run that is complete, so the journal is removed and a later run starts fresh.
    next.finish();
    EXPECT_FALSE(tree.exists("c/admin/run.jnl"));

    // A journal that names nothing is not kept.
    mvk::RunJournal empty;
    empty.open("C:\\admin\\run.jnl");
    empty.finish_kept();
    EXPECT_FALSE(tree.exists("c/admin/run.jnl"));
    // Without a usable place the run has none.
    mvk::RunJournal nowhere;
    nowhere.open("C:\\nodir\\run.jnl");
    nowhere.note("site1", "0042.XQT");
    nowhere.finish();
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"admin"}));
}

// Held notes go to the journal together, at the write that ends the
// holding or before a step done outside the run; when that write fails
// none of them counts, and the outside step's note stays owed.
TEST_F(Services, RunJournalHeldNotesAreWrittenTogether) {
    // The text of a journal without notes, which is what the file must show while notes are held.
    const std::string header = testing_support::journal_text({});
    mvk::RunJournal j;
    j.open("C:\\admin\\run.jnl");
    j.hold_notes();
    EXPECT_TRUE(j.note("site1", "0042.XQT", "rewritten"));
    // Unlike a note, a confirmation counts for this run as well, even before it is written.
    EXPECT_TRUE(j.confirm("site1", "0041.XQT", "charged"));
    EXPECT_TRUE(j.handled("site1", "0041.XQT", "charged")) << "a held confirmation counts at once";
    EXPECT_EQ(tree.read("c/admin/run.jnl"), header) << "held";
    // A step done outside cannot be taken back, so its note has to be on disk at once. The notes
    // held before it go out in the same write, in their order.
    EXPECT_TRUE(j.note_done_outside("site1", "0043.XQT", "noticed"));
    const std::string three = testing_support::journal_text(
        {{"site1", "0042.XQT", "rewritten", ""}, {"site1", "0041.XQT", "charged", ""}, {"site1", "0043.XQT", "noticed", ""}});
    EXPECT_EQ(tree.read("c/admin/run.jnl"), three) << "written with the step done outside";
    EXPECT_TRUE(j.note("site1", "0042.XQT"));
    // Writes what is held and goes on holding, whereas end_holding() below stops it.
    EXPECT_TRUE(j.write_held_notes());
    EXPECT_TRUE(j.holding_notes());
    // The disk full from here on: neither held note is written.
    EXPECT_TRUE(j.note("site1", "0044.XQT"));
    EXPECT_TRUE(j.note_done_outside("site1", "0045.XQT", "noticed"));
    dosfs::fault::restart("1:full");
    // Still true although the disk is full: the note is only held, and the failure shows at the
    // next write.
    EXPECT_TRUE(j.note("site1", "0046.XQT"));
    // This note must be written at once, so the failure shows here, and the held note of 0046.XQT
    // is lost with it.
    EXPECT_FALSE(j.note_done_outside("site1", "0048.XQT", "noticed"));
    EXPECT_FALSE(j.end_holding());
    EXPECT_TRUE(j.broken());
    // Once a write has failed the journal takes no more notes, so the caller learns that this one
    // is not recorded.
    EXPECT_FALSE(j.note("site1", "0047.XQT"));
    dosfs::fault::restart("");
    // Both the injected fault and the remembered failure are cleared, so that finish_kept() can
    // still write the note owed for 0048.XQT.
    dosfs::forget_write_failure();
    j.finish_kept();

    mvk::RunJournal next;
    next.open("C:\\admin\\run.jnl");
    EXPECT_TRUE(next.handled("site1", "0042.XQT"));
    EXPECT_TRUE(next.handled("site1", "0044.XQT")) << "written with the outside step's note";
    EXPECT_TRUE(next.handled("site1", "0045.XQT", "noticed"));
    EXPECT_FALSE(next.handled("site1", "0046.XQT")) << "its write failed";
    EXPECT_FALSE(next.handled("site1", "0047.XQT"));
    EXPECT_TRUE(next.handled("site1", "0048.XQT", "noticed")) << "owed, written at the end";
    next.finish();
}

// A note cut off by a failure (no line end) does not count, and the next
// note starts a line of its own.
TEST_F(Services, RunJournalIgnoresANoteCutOff) {
    // Taking off the last 3 characters removes the line end and some of the note, which is how a
    // write broken off half-way looks.
    const std::string cut = testing_support::journal_line({"site1", "0043.XQT", "charged", "7"});
    tree.write("c/admin/run.jnl",
               testing_support::journal_text({{"site1", "0042.XQT", "", ""}}) + cut.substr(0, cut.size() - 3));
    mvk::RunJournal j;
    j.open("C:\\admin\\run.jnl");
    EXPECT_TRUE(j.resumed());
    EXPECT_TRUE(j.handled("site1", "0042.XQT"));
    // Part of a step name must not match either, or a cut note could pass for a shorter step.
    EXPECT_FALSE(j.handled("site1", "0043.XQT", "char"));
    EXPECT_FALSE(j.handled("site1", "0043.XQT", "charged"));
    EXPECT_TRUE(j.note("site1", "0043.XQT", "charged", "7"));
    // The cut piece is gone: the file holds the two whole notes and nothing between them.
    EXPECT_EQ(tree.read("c/admin/run.jnl"),
              testing_support::journal_text({{"site1", "0042.XQT", "", ""}, {"site1", "0043.XQT", "charged", "7"}}));
    j.finish_kept();

    mvk::RunJournal next;
    next.open("C:\\admin\\run.jnl");
    // value() returns a null pointer when there is no such note, so this is asserted before the
    // pointer is used.
    ASSERT_NE(next.value("site1", "0043.XQT", "charged"), nullptr);
    EXPECT_EQ(*next.value("site1", "0043.XQT", "charged"), "7");
    ASSERT_EQ(next.entries("charged").size(), 1u);
    EXPECT_EQ(next.entries("charged")[0].name, "0043.XQT");
    next.finish();
}

// An append noted before and after: a rerun finds it whole, or cuts back
// the piece that a failure left, and then appends it whole once.
TEST_F(Services, AppendOnceIsRecognisedOrCutBack) {
    const std::string line = "line one\n";
    for (const bool whole : {true, false}) {
        tree.write("c/admin/log", "old\r\n");
        // The value is the log's size before the append and the length of the text: "old" with its
        // line end has 5 bytes, and "line one" with its own has 10. This short form names neither
        // file nor text.
        tree.write("c/admin/run.jnl", testing_support::journal_text({{"s", "job", "at", "5 10"}}));
        // The whole log ends at 5 + 10 = 15 bytes and counts as appended. The other ends at 9, so
        // the 4 bytes behind offset 5 are cut off.
        tree.write("c/admin/log", whole ? "old\r\nline one\r\n" : "old\r\nline");
        mvk::RunJournal j;
        j.open("C:\\admin\\run.jnl");
        EXPECT_TRUE(mvk::recover_appends(j, "at", "done", "C:\\admin\\log"));
        EXPECT_EQ(j.handled("s", "job", "done"), whole);
        EXPECT_EQ(tree.read("c/admin/log"), whole ? "old\r\nline one\r\n" : "old\r\n");
        if (!j.handled("s", "job", "done")) {
            dosfs::File log("C:\\admin\\log", dosfs::Mode::AppendText);
            // Reached only when the recovery did not confirm the append; otherwise the line would
            // stand in the log twice.
            EXPECT_TRUE(mvk::append_once(j, "s", "job", "at", "done", log, line, true));
            EXPECT_TRUE(log.close());
        }
        EXPECT_EQ(tree.read("c/admin/log"), "old\r\nline one\r\n");
        j.finish();
    }
}

// The note of an append names the log's size, device and inode and the
// text.  A rerun judges the log by what stands at the noted size: the
// text whole counts as appended, a part of it at the log's end is cut off,
// anything else is left as it is (reported); then the text is appended
// once at the end.
struct AppendFound {
    const char* name;
    std::string log;    // after "old\r\n": what the rerun finds
    bool other_file;    // the note names another file's identity
    // Kept as text, because the last rows use sizes close to the largest 64-bit offset.
    std::string at;     // the noted size ("5")
    bool made;          // counted as appended
    std::string left;   // the log after the recovery
    std::string errlog; // the error log's line, "" for none
};

TEST_F(Services, AppendIsJudgedByTheLogsContent) {
    // The text as it lies on disk, 10 bytes with both end characters, which is the length each
    // note gives.
    const std::string ours = "line one\r\n", old = "old\r\n";
    const std::string other_text = "DATE -- Other text found in >C:\\admin\\log< where the interrupted run's line was "
                                   "to be, left as it is; the line is written again at its end !\r\n";
    // What stands from offset 5 decides. "line" is a beginning of the text and reaches the log's
    // end, so it is cut off. "lineX" is not, since a blank would have to follow, so it is left and
    // reported. The last two rows check the arithmetic: 9223372036854775807 is the largest signed
    // 64-bit value, and 9223372036854775800 + 10 passes it too; both count as not appended, and
    // the log stays as it is.
    const AppendFound cases[] = {
        {"Whole", old + ours, false, "5", true, old + ours, ""},
        {"WholeThenMore", old + ours + "hand\r\n", false, "5", true, old + ours + "hand\r\n", ""},
        {"PieceAtTheEnd", old + "line", false, "5", false, old,
         "DATE -- Incomplete line at the end of >C:\\admin\\log< cut off, it is written again !\r\n"},
        {"Nothing", old, false, "5", false, old, ""},
        {"OneRecordAdded", old + "hand\r\n", false, "5", false, old + "hand\r\n", other_text},
        {"TwoRecordsAdded", old + "hand one\r\nhand two\r\n", false, "5", false, old + "hand one\r\nhand two\r\n",
         other_text},
        {"PieceThenRecord", old + "linehand\r\n", false, "5", false, old + "linehand\r\n", other_text},
        {"PieceThenShortRecord", old + "lineX", false, "5", false, old + "lineX", other_text},
        {"ShorterThanNoted", "ol", false, "5", false, "ol", other_text},
        {"AnotherFile", old + ours, true, "5", false, old + ours,
         "DATE -- >C:\\admin\\log< is not the file the interrupted run wrote its line to, left as it is; the line "
         "is written again at its end !\r\n"},
        {"SizeBeyondAnyOffset", old + ours, false, "9223372036854775807", false, old + ours, ""},
        {"SizeAndLengthBeyond", old + ours, false, "9223372036854775800", false, old + ours, ""},
    };
    for (const auto& c : cases) {
        // log() returns the whole error log, so it is emptied to show this case alone.
        tree.write("c/admin/errlog", "");
        tree.write("c/admin/log", c.log);
        // The same content in a second file, so that in the AnotherFile row only the identity
        // differs.
        tree.write("c/admin/elsewhere", c.log);
        struct stat st{};
        // Taken after the writes above, so that the inode is that of the file the recovery will
        // find.
        ASSERT_EQ(::stat(tree.path(c.other_file ? "c/admin/elsewhere" : "c/admin/log").c_str(), &st), 0);
        const std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        // Blanks separate the parts of the value, so the blank and the line end inside the text
        // are written as %20, %0D and %0A.
        tree.write("c/admin/run.jnl", testing_support::journal_text(
                                          {{"s", "job", "at", c.at + " 10 " + identity + " line%20one%0D%0A"}}));
        mvk::RunJournal j;
        j.open("C:\\admin\\run.jnl");
        EXPECT_TRUE(mvk::recover_appends(j, "at", "done", "C:\\admin\\log")) << c.name;
        EXPECT_EQ(j.handled("s", "job", "done"), c.made) << c.name;
        EXPECT_EQ(tree.read("c/admin/log"), c.left) << c.name;
        EXPECT_EQ(log(), c.errlog) << c.name;
        // The line goes to the end of whatever the recovery left: "ol" becomes "olline one", and
        // the AnotherFile log holds the line twice.
        if (!c.made) {
            dosfs::File f("C:\\admin\\log", dosfs::Mode::AppendText);
            EXPECT_TRUE(mvk::append_once(j, "s", "job", "at", "done", f, "line one\n", true)) << c.name;
            EXPECT_TRUE(f.close()) << c.name;
            EXPECT_EQ(tree.read("c/admin/log"), c.left + ours) << c.name;
        }
        j.finish();
    }
}

TEST_F(Services, ReplaceWritesTheWholeFileInOneStep) {
    tree.write("c/count", "1\r\n");
    // The upper-case path finds the lower-case file, and the list below shows that its spelling
    // stays and no work file is left beside it.
    EXPECT_TRUE(mvk::replace_with("C:\\COUNT", "42\r\n", false));
    EXPECT_EQ(tree.read("c/count"), "42\r\n");
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"admin", "count"}));
}

TEST(SummaryTable, ValuesGoToTheFirstEntryContainingTheName) {
    // Order decides here: a value goes to the first entry whose name contains the given one, and
    // otherwise starts a new entry at the end. Had "joe" come before "joey", both would have
    // entries.
    mvk::SummaryTable t;
    t.add("joey", 10);
    t.add("joe", 5);    // part of "joey": counted there
    t.add("ann", 1);
    t.add("joe", 2);
    t.add("", 4);       // an empty name occurs in every name
    t.add("joeys", 3);  // contains "joey" but is not part of it: own entry
    // 1 + 2147483647 = 2147483648 no longer fits a signed 32-bit number, so the sums have to be
    // kept wider.
    t.add("ann", 2147483647);
    // "joey" gets 10 + 5 + 2 + 4 = 21: its own value, "joe" twice and the empty name once.
    const std::vector<std::pair<std::string, long long>> want = {
        {"joey", 21}, {"ann", 2147483648LL}, {"joeys", 3}};
    EXPECT_EQ(t.entries(), want);

    mvk::SummaryTable e;
    // The table has no entry that could contain the empty name, so it gets one of its own.
    e.add("", 7);
    EXPECT_EQ(e.entries(), (std::vector<std::pair<std::string, long long>>{{"", 7}}));
}

}  // namespace
