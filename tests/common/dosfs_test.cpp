// Tests of the platform layer: drives, paths, case-blind names, search,
// text and raw files, renames, programs started.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"
#include "common/platform/fault.h"

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;

// Runs the dosfs layer against a real directory tree on the host and compares its DOS view of
// drives, names and files with what the host holds. The fixture plants a few files below c/Waffle
// and d, maps the drives and starts in C:\Waffle. A test then acts either through dosfs, whose
// cached listings must follow, or through tree, which goes behind the layer's back. Current
// directories, listings, the recorded write failure and the dry run belong to the process and not
// to a File, so SetUp calls init again and derived fixtures reset what they touch.
class DosFs : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("c/Waffle/Spool/Site1/0042.xqt", "x");
        tree.write("c/Waffle/Spool/Site1/0043.XQT", "y");
        tree.write("c/Waffle/System/static", "spool: c:\\waffle\\spool\n");
        tree.mkdir("d/News");
        dosfs::init(tree.drives(), tree.path("c/Waffle"));
    }
    HostTree tree;
};

// SetUp starts in c/Waffle, which lies below the root of C, so the rest of that path becomes the
// DOS directory. D was given no start and stands at its root.
TEST_F(DosFs, StartPositionIsTheDriveHoldingTheWorkingDirectory) {
    EXPECT_EQ(dosfs::current_drive(), 'C');
    EXPECT_EQ(dosfs::current_dir('C'), "\\Waffle");
    EXPECT_EQ(dosfs::current_dir('D'), "\\");

    // The host root lies below neither drive. The drive is then 0, and position().dir holds a host
    // path instead of a DOS one.
    dosfs::init(tree.drives(), "/");
    EXPECT_EQ(dosfs::current_drive(), 0) << "outside every drive: the host directory is the start";
    EXPECT_EQ(dosfs::position().dir, "/");

    // The longest root wins.
    dosfs::init("C=" + tree.root() + ";D=" + tree.path("d"), tree.path("d/News"));
    // Both roots contain d/News. Choosing the shorter one would give C and \d\News, so the check
    // on the drive tells the two apart.
    EXPECT_EQ(dosfs::current_drive(), 'D');
    EXPECT_EQ(dosfs::current_dir('D'), "\\News");
}

TEST_F(DosFs, UnsetDrivesMeanCAtTheHostRoot) {
    // With no drive configured, C covers the whole host, and the directory part of a DOS path
    // becomes the host path as it stands.
    dosfs::init("", tree.path("c"));
    EXPECT_EQ(dosfs::current_drive(), 'C');
    EXPECT_EQ(dosfs::host_path("C:\\x"), "/x");
}

TEST_F(DosFs, BadDriveEntriesAreReported) {
    auto rejected = dosfs::init("C=" + tree.path("c") + ";Q=relative;;7=/x", tree.path("c"));
    // Four entries follow C or precede the end of the setting, one of them blank, yet two are
    // reported. The size is asserted first because rejected[0] would be out of bounds on an empty
    // result.
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_EQ(rejected[0], "Q=relative");
    EXPECT_FALSE(dosfs::drive_exists('Q'));
}

// One row of the table: a DOS path and the host file it must resolve to from C:\Waffle. The name
// becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct PathCase {
    const char* name;
    const char* dos;
    const char* host;  // below the tree root; "" when the path names no drive
};

class PathResolution : public DosFs, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathResolution, ResolvesToTheHostFile) {
    const PathCase& c = GetParam();
    // The marker for a path without a drive must not go through tree.path(), which would make a
    // path in the tree of it. host_path() answers such a path with an empty string.
    std::string want = *c.host ? tree.path(c.host) : std::string();
    EXPECT_EQ(dosfs::host_path(c.dos), want);
}

// Components that exist take the spelling stored on the host, and a missing last one keeps the
// caller's, as NewFile.TXT does. A ".." at the root stays there: C:\..\..\waffle is still
// c/Waffle. "d:news" has no separator and so starts from D's current directory, which is its root
// here.
INSTANTIATE_TEST_SUITE_P(
    Table, PathResolution,
    ::testing::Values(
        PathCase{"AbsoluteUpperCase", "C:\\WAFFLE\\SPOOL\\SITE1\\0042.XQT", "c/Waffle/Spool/Site1/0042.xqt"},
        PathCase{"ForwardSlashes", "c:/waffle/spool/site1/0043.xqt", "c/Waffle/Spool/Site1/0043.XQT"},
        PathCase{"RelativeToCurrentDir", "spool\\site1", "c/Waffle/Spool/Site1"},
        PathCase{"LeadingSeparatorIsDriveRoot", "\\waffle\\system\\STATIC", "c/Waffle/System/static"},
        PathCase{"DotDotStaysAtRoot", "C:\\..\\..\\waffle", "c/Waffle"},
        PathCase{"DotsAndDoubleSeparators", "C:\\waffle\\.\\\\spool\\..\\system", "c/Waffle/System"},
        PathCase{"NewNameKeepsItsCase", "C:\\Waffle\\NewFile.TXT", "c/Waffle/NewFile.TXT"},
        PathCase{"OtherDriveRoot", "d:news", "d/News"},
        PathCase{"UnmappedDrive", "E:\\x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFs, ExactSpellingWinsOverCaseBlindMatch) {
    tree.write("c/Waffle/a.txt", "lower");
    tree.write("c/Waffle/A.TXT", "upper");
    // Both files were written through tree, so a listing the layer already holds would not know
    // them.
    dosfs::forget_listings();
    EXPECT_EQ(dosfs::host_path("a.txt"), tree.path("c/Waffle/a.txt"));
    EXPECT_EQ(dosfs::host_path("A.TXT"), tree.path("c/Waffle/A.TXT"));
    // "A.txt" equals neither stored name, so both match without regard to case. 'A' (65) sorts
    // before 'a' (97), which puts A.TXT first.
    EXPECT_EQ(dosfs::host_path("A.txt"), tree.path("c/Waffle/A.TXT")) << "first in byte order";
}

TEST_F(DosFs, EachDriveKeepsItsCurrentDirectory) {
    // D's directory is set while C is current. It must be remembered until set_drive() makes D
    // current below.
    ASSERT_TRUE(dosfs::change_dir("D:\\NEWS"));
    EXPECT_EQ(dosfs::current_drive(), 'C') << "changing D's directory does not make D current";
    ASSERT_TRUE(dosfs::change_dir("spool\\SITE1"));
    EXPECT_EQ(dosfs::current_dir('C'), "\\Waffle\\Spool\\Site1");
    // The drive letter is taken in either case. The host directory becomes d/News at once, from
    // the change made to D earlier.
    ASSERT_TRUE(dosfs::set_drive('d'));
    EXPECT_EQ(dosfs::host_cwd(), tree.path("d/News"));
    ASSERT_TRUE(dosfs::change_dir(".."));
    // The first ".." goes from \News to the root. The second has nowhere to go, but it succeeds
    // and stays there.
    ASSERT_TRUE(dosfs::change_dir(".."));
    EXPECT_EQ(dosfs::current_dir('D'), "\\");
    EXPECT_FALSE(dosfs::change_dir("missing"));
    EXPECT_EQ(dosfs::last_error(), ENOENT);
    // A drive that is not mapped is refused, so D stays current. That is why the next path names
    // its drive.
    EXPECT_FALSE(dosfs::set_drive('E'));
    EXPECT_FALSE(dosfs::change_dir("C:\\Waffle\\System\\static")) << "a file is no directory";
}

TEST_F(DosFs, RestoreReturnsToTheHostStartDirectory) {
    // The tree's root is the parent of both drive roots and lies in neither, so this start has no
    // DOS form. restore() must bring back a host directory rather than a drive and path.
    dosfs::init(tree.drives(), tree.root());
    const dosfs::Position start = dosfs::position();
    ASSERT_EQ(start.drive, 0);
    ASSERT_TRUE(dosfs::set_drive('C'));
    ASSERT_TRUE(dosfs::change_dir("\\waffle"));
    ASSERT_TRUE(dosfs::restore(start));
    EXPECT_EQ(dosfs::current_drive(), 0);
    // After the restore a plain name resolves against the host directory again. In C:\Waffle it
    // would have given c/Waffle/c.
    EXPECT_EQ(dosfs::host_path("c"), tree.path("c"));
}

// One row: a pattern, a file name and whether they match.
struct WildCase {
    const char* pattern;
    const char* name;
    bool match;
};

TEST(Wildcards, SplitAtTheLastDotWithoutRegardToCase) {
    // Stem and extension are matched apart, each split off at the last dot, so "*.x" takes
    // D.SITE.X with the stem D.SITE. A "*" matches nothing at all too, which lets "*.*" take
    // NOEXT, but a pattern without a dot wants a name without an extension. A "?" stands for
    // exactly one character: "?042" fits 0042 but not 00042.
    const WildCase cases[] = {
        {"*.xqt", "0042.XQT", true},   {"*.xqt", "0042.xqtx", false}, {"*.xqt", "XQT", false},
        {"*.*", "NOEXT", true},        {"*.*", "A.B.C", true},        {"*.x", "D.SITE.X", true},
        {"*.x", "1234.XQT", false},    {"*.d", "1234.D", true},       {"?042.*", "0042.DAT", true},
        {"?042.*", "00042.DAT", false}, {"00*.dat", "0042.DAT", true}, {"*", "NAME", true},
        {"*", "NAME.EXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosfs::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(DosFs, SearchFindsOrdinaryFilesInUpperCaseAndByteOrder) {
    tree.write("c/Waffle/Spool/Site1/c.Xqt", "");
    tree.write("c/Waffle/Spool/Site1/.hidden.xqt", "");
    tree.write("c/Waffle/Spool/Site1/a.b.xqt", "");
    tree.write("c/Waffle/Spool/Site1/0042.dat", "");
    tree.write("c/Waffle/Spool/Site1/noext", "");
    // The name fits *.xqt, but a directory must not turn up among the files found.
    tree.mkdir("c/Waffle/Spool/Site1/dir.xqt");
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // The order is that of the upper-case names, so digits come before letters and a.b.xqt comes
    // before c.Xqt whatever their stored case.
    EXPECT_EQ(dosfs::find_files("*.xqt"), (std::vector<std::string>{"0042.XQT", "0043.XQT", "A.B.XQT", "C.XQT"}));
    // Two files come from SetUp and four from here: c.Xqt, a.b.xqt, 0042.dat and noext. The dot
    // file and the directory are left out.
    EXPECT_EQ(dosfs::find_files("*.*").size(), 6u);
    EXPECT_EQ(dosfs::find_files("C:\\waffle\\system\\*.*"), (std::vector<std::string>{"STATIC"}));
    // A search on a drive that is not mapped finds nothing. The caller can't tell this from an
    // empty directory by the result alone.
    EXPECT_TRUE(dosfs::find_files("E:*.*").empty());
}

TEST_F(DosFs, ListingFollowsTheChangesOfTheLayer) {
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    ASSERT_FALSE(dosfs::exists("MORVIK.DAT"));  // the listing is now cached
    {
        // The file is made in lower case after the layer has answered that the name is missing.
        // The cached answer must be corrected, or the upper-case lookup below would still fail.
        dosfs::File f("morvik.dat", dosfs::Mode::WriteRaw);
        ASSERT_TRUE(f.write("abc"));
        ASSERT_TRUE(f.close());
    }
    EXPECT_TRUE(dosfs::is_file("MORVIK.DAT"));
    // The source is found without regard to case, while the new name is stored just as it is given
    // here.
    ASSERT_TRUE(dosfs::rename_file("MORVIK.DAT", "Work.Tmp"));
    EXPECT_FALSE(dosfs::exists("morvik.dat"));
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/Work.Tmp"), "abc");
    EXPECT_TRUE(dosfs::remove_file("WORK.TMP"));
    EXPECT_FALSE(dosfs::exists("work.tmp"));
    EXPECT_TRUE(dosfs::make_dir("NewDir"));
    EXPECT_TRUE(dosfs::is_dir("NEWDIR"));
    // spelled() corrects the last component and leaves the directories before it as the caller
    // typed them. The longer path below therefore keeps WAFFLE and site1 though the host has
    // Waffle and Site1.
    EXPECT_EQ(dosfs::spelled("0042.XQT"), "0042.xqt");
    EXPECT_EQ(dosfs::spelled("c:\\WAFFLE\\spool\\site1\\0042.XQT"), "c:\\WAFFLE\\spool\\site1\\0042.xqt");
}

// Only the listings used last are kept; one read again later sees what
// the layer did meanwhile, and one kept follows every change.
TEST_F(DosFs, ListingsOfManyDirectoriesStayRight) {
    // The directories are asked about in order, so when D19 has been read, D0 is the one whose
    // listing was used longest ago. The changes below are made there on purpose.
    const int dirs = 20;
    for (int i = 0; i < dirs; ++i) tree.write("c/Waffle/Many/d" + std::to_string(i) + "/file.txt", "x");
    // The second round asks again for NEW.TXT in D0 and expects it to be missing. It would fail if
    // the first round's file or its renamed form had left a trace in a listing.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < dirs; ++i) {
            const std::string dir = "C:\\WAFFLE\\MANY\\D" + std::to_string(i) + "\\";
            ASSERT_TRUE(dosfs::is_file(dir + "FILE.TXT")) << dir;
            ASSERT_FALSE(dosfs::exists(dir + "NEW.TXT")) << dir;
        }
        // Made, renamed and removed through the layer, in the directory whose
        // listing was used longest ago.
        {
            dosfs::File f("C:\\waffle\\many\\d0\\new.txt", dosfs::Mode::WriteRaw);
            ASSERT_TRUE(f.write("n"));
            ASSERT_TRUE(f.close());
        }
        EXPECT_TRUE(dosfs::is_file("C:\\WAFFLE\\MANY\\D0\\NEW.TXT"));
        ASSERT_TRUE(dosfs::rename_file("C:\\WAFFLE\\MANY\\D0\\NEW.TXT", "C:\\waffle\\many\\d0\\Renamed.Txt"));
        EXPECT_FALSE(dosfs::exists("C:\\WAFFLE\\MANY\\D0\\NEW.TXT"));
        // The new spelling must be known right after the rename, although the path asked for is
        // all upper case.
        EXPECT_EQ(dosfs::spelled("C:\\WAFFLE\\MANY\\D0\\RENAMED.TXT"), "C:\\WAFFLE\\MANY\\D0\\Renamed.Txt");
        ASSERT_TRUE(dosfs::remove_file("C:\\WAFFLE\\MANY\\D0\\RENAMED.TXT"));
        EXPECT_FALSE(dosfs::exists("C:\\WAFFLE\\MANY\\D0\\RENAMED.TXT"));
    }
    // A search lists what is there, whatever the listings hold.
    EXPECT_EQ(dosfs::find_files("C:\\WAFFLE\\MANY\\D0\\*.*"), (std::vector<std::string>{"FILE.TXT"}));
}

// A search that keeps its directory's names that are not numbered, for more
// directories than whole listings are kept: each answers for those names
// (and follows the layer's changes), while a numbered name, the kind other
// programs add during a walk, is always looked for anew.
TEST_F(DosFs, SearchKeepsTheNamesThatAreNotNumberedOfEachDirectory) {
    const int dirs = 20;
    // The path ends in a separator so that a name or a pattern can be put straight behind it. The
    // capital S differs from the s on the host, so the directories are matched without regard to
    // case too.
    auto dir = [](int i) { return "C:\\WAFFLE\\SPOOL\\S" + std::to_string(i) + "\\"; };
    for (int i = 0; i < dirs; ++i) {
        tree.write("c/Waffle/Spool/s" + std::to_string(i) + "/0042.xqt", "x");
        tree.write("c/Waffle/Spool/s" + std::to_string(i) + "/Xqt.Ok", "0042.XQT\r\n");
    }
    // All twenty searches are done before anything changes. The second loop then asks about
    // directories searched long before, not just the latest one.
    for (int i = 0; i < dirs; ++i)
        ASSERT_EQ(dosfs::find_files_keeping_names(dir(i) + "*.xqt"), (std::vector<std::string>{"0042.XQT"}));
    for (int i = 0; i < dirs; ++i) {
        const std::string s = "c/Waffle/Spool/s" + std::to_string(i) + "/";
        // Written through tree, with no program run and no forget_listings() in between. Answering
        // from names kept at the search would miss this file.
        tree.write(s + "0043.XQT", "arrived since");
        EXPECT_TRUE(dosfs::is_file(dir(i) + "0043.xqt")) << i;
        // This name is not numbered, and its stored spelling has to come back for each directory,
        // the first ones searched included.
        EXPECT_EQ(dosfs::spelled(dir(i) + "XQT.OK"), dir(i) + "Xqt.Ok") << i;
        EXPECT_FALSE(dosfs::exists(dir(i) + "MORVIK.DAT")) << i;
        {
            // The line above has just drawn the answer that the name is missing. Making the file
            // through the layer must overturn that answer, and its lower-case spelling must be the
            // one returned.
            dosfs::File f(dir(i) + "morvik.dat", dosfs::Mode::WriteRaw);
            ASSERT_TRUE(f.write("w"));
            ASSERT_TRUE(f.close());
        }
        EXPECT_EQ(dosfs::spelled(dir(i) + "MORVIK.DAT"), dir(i) + "morvik.dat") << i;
        // Removal is the other direction: a name present at the search must stop being answered.
        ASSERT_TRUE(dosfs::remove_file(dir(i) + "Xqt.Ok"));
        EXPECT_FALSE(dosfs::exists(dir(i) + "xqt.ok")) << i;
    }
}

// The directories a path passes through are spelled as they are now after
// the layer or another program made, renamed or removed them.
TEST_F(DosFs, WayThroughDirectoriesFollowsTheirChanges) {
    // The same path is resolved again after each change, so a spelling remembered from an earlier
    // step shows up as a wrong host path.
    const std::string in_new = "C:\\WAFFLE\\NEWDIR\\X.TXT";
    // The directory doesn't exist yet, so the caller's NEWDIR stands. Once it is made as NewDir,
    // the same question must give the stored spelling.
    EXPECT_EQ(dosfs::host_path(in_new), tree.path("c/Waffle/NEWDIR/X.TXT"));
    ASSERT_TRUE(dosfs::make_dir("C:\\waffle\\NewDir"));
    EXPECT_EQ(dosfs::host_path(in_new), tree.path("c/Waffle/NewDir/X.TXT"));

    // rename_file() takes directories as well. The old name is then missing and falls back to the
    // caller's spelling, while the new one resolves to "moved".
    ASSERT_TRUE(dosfs::rename_file("C:\\WAFFLE\\NEWDIR", "C:\\waffle\\moved"));
    EXPECT_EQ(dosfs::host_path(in_new), tree.path("c/Waffle/NEWDIR/X.TXT"));
    EXPECT_EQ(dosfs::host_path("C:\\WAFFLE\\MOVED\\X.TXT"), tree.path("c/Waffle/moved/X.TXT"));

    ASSERT_TRUE(dosfs::remove_dir("C:\\WAFFLE\\MOVED"));
    EXPECT_EQ(dosfs::host_path("C:\\WAFFLE\\MOVED\\X.TXT"), tree.path("c/Waffle/MOVED/X.TXT"));

    // Made by another program: seen once that program has ended.
    EXPECT_EQ(dosfs::host_path("C:\\WAFFLE\\LATE\\X.TXT"), tree.path("c/Waffle/LATE/X.TXT"));
    // The command runs in C:\Waffle, the current DOS directory, so "late" is made beside Spool.
    // The lookup before it has drawn the spelling of a missing directory, which must not outlive
    // the program.
    EXPECT_EQ(dosfs::run_shell("mkdir late && echo y > late/x.txt"), 0);
    EXPECT_EQ(dosfs::host_path("C:\\WAFFLE\\LATE\\X.TXT"), tree.path("c/Waffle/late/x.txt"));
    EXPECT_TRUE(dosfs::is_file("LATE\\X.TXT"));

    // A file of the same name without regard to case, made and removed.
    {
        // The path goes into SITE1, out again and back in with another spelling. Closing without a
        // write still leaves an empty file, and that is enough for the lookups that follow.
        dosfs::File f("C:\\waffle\\Spool\\SITE1\\..\\site1\\made", dosfs::Mode::WriteRaw);
        ASSERT_TRUE(f.close());
    }
    EXPECT_TRUE(dosfs::is_file("C:\\WAFFLE\\SPOOL\\SITE1\\MADE"));
    EXPECT_EQ(dosfs::host_path("C:\\WAFFLE\\SPOOL\\SITE1\\MADE"), tree.path("c/Waffle/Spool/Site1/made"));
}

TEST_F(DosFs, RenameRefusesAnExistingName) {
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // The target exists as 0043.XQT. The clash must be found without regard to case, as the host
    // itself would see two different names and allow the rename.
    EXPECT_FALSE(dosfs::rename_file("0042.xqt", "0043.xqt"));
    EXPECT_EQ(dosfs::last_error(), EEXIST);
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/0043.XQT"), "y");
    EXPECT_FALSE(dosfs::rename_file("missing", "other"));
    // replace_file() is the call that may overwrite. The result is read under 0043.XQT, so the
    // target keeps its stored spelling and no second file 0043.xqt appears beside it.
    EXPECT_TRUE(dosfs::replace_file("0042.xqt", "0043.xqt"));
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/0043.XQT"), "x");
}

TEST_F(DosFs, SecondNameKeepsTheContentWhateverHappensToTheFirst) {
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // Both names now lead to one file on the host, not to two copies. The dry run behaves
    // differently, as the DryRun tests show.
    ASSERT_TRUE(dosfs::link_file("0042.xqt", "morvik.dat"));
    EXPECT_TRUE(dosfs::same_file("0042.XQT", "MORVIK.DAT"));
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/morvik.dat"), "x");
    // This puts the file of 0043 in the place of 0042 and does not write into the old file.
    // Writing into it would have changed morvik.dat as well.
    EXPECT_TRUE(dosfs::replace_file("0043.xqt", "0042.xqt"));
    EXPECT_FALSE(dosfs::same_file("0042.xqt", "morvik.dat"));
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/morvik.dat"), "x") << "the old content stays under the second name";
    // 0043 is gone because replacing moved it. Two names are left, not three.
    EXPECT_EQ(dosfs::find_files("*.*"), (std::vector<std::string>{"0042.XQT", "MORVIK.DAT"}));

    EXPECT_FALSE(dosfs::link_file("0042.xqt", "MORVIK.DAT"));
    EXPECT_EQ(dosfs::last_error(), EEXIST) << "an existing name is refused, as by a rename";
    EXPECT_FALSE(dosfs::link_file("missing", "other"));
    EXPECT_EQ(dosfs::last_error(), ENOENT);
    // A missing file is the same as no other file, so a caller gets false and not a failure of its
    // own.
    EXPECT_FALSE(dosfs::same_file("missing", "0042.xqt"));
}

TEST_F(DosFs, WriteRefusedForLackOfRoomIsRecordedOnce) {
    // The record is kept for the whole process, and a failure left by an earlier test would hide
    // the one caused here.
    dosfs::forget_write_failure();
    tree.write("c/Waffle/full", "");
    dosfs::File ok("written", dosfs::Mode::WriteRaw);
    ASSERT_TRUE(ok.write("fine") && ok.close());
    EXPECT_EQ(dosfs::write_failure().err, 0);
    // The disk is full from the first write to "full" on (the seam).
    dosfs::fault::restart("2:full");
    dosfs::File f("full", dosfs::Mode::AppendRaw);
    ASSERT_TRUE(f);
    // The result is not checked because so short a text may just be buffered. The failure must
    // come out of close() at the latest.
    f.write("no room");
    EXPECT_FALSE(f.close());
    EXPECT_EQ(dosfs::write_failure().err, ENOSPC);
    // The file was opened as "full", but the record holds the whole DOS path, which still means
    // the same file after a change of directory.
    EXPECT_EQ(dosfs::write_failure().path, "C:\\Waffle\\full");
    dosfs::File later("full", dosfs::Mode::AppendRaw);
    later.write("again");
    later.close();
    EXPECT_EQ(dosfs::write_failure().path, "C:\\Waffle\\full") << "the first one stays";
    // The directory is missing, so this open fails for another reason. It must not take the place
    // of the recorded ENOSPC.
    dosfs::File missing("C:\\nodir\\x", dosfs::Mode::WriteRaw);
    EXPECT_EQ(dosfs::write_failure().err, ENOSPC) << "other failures are no lack of room";
    // The fault setting and the record are both process-wide and would reach into the tests that
    // follow.
    dosfs::fault::restart("");
    dosfs::forget_write_failure();
    EXPECT_EQ(dosfs::write_failure().err, 0);
}

TEST_F(DosFs, TextModeTranslatesLineEndsAndKeepsByteOffsets) {
    // Ten bytes with the three cases of interest: a CR LF at offset 1, a lone CR at 4 and a lone
    // LF at 6, then a last line without an end.
    tree.write("c/Waffle/t.txt", "a\r\nb\rc\ndef");
    dosfs::File f("T.TXT", dosfs::Mode::ReadText);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.size(), 10);
    // A read stops after a line end even when far more was asked for. That is why 100 gives two
    // characters here.
    EXPECT_EQ(f.read(100), "a\n");
    EXPECT_EQ(f.tell(), 3) << "the CR LF counts two bytes";
    // The limit of two ends this read before the line does. The CR has no LF behind it and is
    // passed on as it is.
    EXPECT_EQ(f.read(2), "b\r");
    EXPECT_EQ(f.read(100), "c\n");
    std::string line;
    // A last line without a line end still counts as a line. False comes just when nothing is left
    // to read.
    EXPECT_TRUE(f.read_line(line));
    EXPECT_EQ(line, "def");
    EXPECT_FALSE(f.read_line(line));
    EXPECT_EQ(f.read(10), "");

    dosfs::File raw("t.txt", dosfs::Mode::ReadRaw);
    EXPECT_EQ(raw.read(100), "a\r\n");

    dosfs::File w("out.txt", dosfs::Mode::WriteText);
    // Text mode turns each LF into CR LF on the way out. The append below is raw, so its LF
    // arrives alone and the file ends with mixed line ends.
    ASSERT_TRUE(w.write("x\ny\n"));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(tree.read("c/Waffle/out.txt"), "x\r\ny\r\n");
    dosfs::File a("OUT.TXT", dosfs::Mode::AppendRaw);
    ASSERT_TRUE(a.write("z\n"));
    ASSERT_TRUE(a.close());
    EXPECT_EQ(tree.read("c/Waffle/out.txt"), "x\r\ny\r\nz\n");
}

// Files far larger than any buffer: every line end where it falls, also a
// CR LF cut by a buffer's end and a lone CR there, read whole and in
// pieces, with positions, seeks back and forth and the size taken anew.
struct BigTextCase {
    const char* name;
    size_t cr_at;  // where a CR LF (or a lone CR) is put
    bool lone;
};

class BigText : public DosFs, public ::testing::WithParamInterface<BigTextCase> {};

// The text that text mode reads from `raw`: each CR LF one LF.
std::string as_text(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A CR is dropped just when an LF follows. A lone CR, or one in the last place, stays:
        // "a\r\nb\rc" becomes "a\nb\rc".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

TEST_P(BigText, ReadsAsWrittenAcrossBuffers) {
    const BigTextCase& c = GetParam();
    std::string raw;
    // Filler up to at least cr_at bytes, with a CR LF after every seventh piece. The resize below
    // then cuts it to the exact length, so the next byte added lies at offset cr_at.
    for (int i = 0; raw.size() < c.cr_at; ++i) raw += "w" + std::to_string(i) + (i % 7 == 0 ? "\r\n" : "");
    raw.resize(c.cr_at);
    // The cut can fall between a CR and its LF. The CR left behind would be a second lone one
    // right before the CR under test, so it is overwritten.
    if (raw.back() == '\r') raw.back() = 'x';
    raw += c.lone ? "\rtail\r\nend" : "\r\ntail\r\nend";
    // 200000 bytes fill six buffers of 32 KiB and part of a seventh, so the later cut at 163839
    // also has text well behind it.
    for (int i = 0; raw.size() < 200000; ++i) raw += "v" + std::to_string(i) + (i % 5 == 0 ? "\r\n" : "");
    // The file ends without a line end and with three known bytes, which the seek to size minus 3
    // reads back.
    raw += "end";
    const std::string text = as_text(raw);
    tree.write("c/Waffle/big.txt", raw);

    dosfs::File f("BIG.TXT", dosfs::Mode::ReadText);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.size(), static_cast<long long>(raw.size()));
    std::string all, line;
    while (f.read_line(line)) all += line;
    EXPECT_EQ(all, text);
    EXPECT_EQ(f.tell(), static_cast<long long>(raw.size()));

    // In pieces of 13: the same text, and tell() is the byte offset.
    EXPECT_EQ(f.size(), static_cast<long long>(raw.size())) << "size() goes back to the start";
    std::string pieces;
    size_t raw_pos = 0;
    // The 13 counts characters after translation, not bytes. As 13 does not divide 32768, the ends
    // of the pieces drift across the ends of the buffers.
    for (std::string p = f.read(13); !p.empty(); p = f.read(13)) {
        pieces += p;
        // raw_pos counts bytes in the file from the text returned. An LF that stands where raw has
        // a CR came from a CR LF and counts two; a lone CR or any other character counts one.
        for (char ch : p) raw_pos += (ch == '\n' && raw[raw_pos] == '\r') ? 2 : 1;
        ASSERT_EQ(f.tell(), static_cast<long long>(raw_pos));
    }
    EXPECT_EQ(pieces, text);

    // Seeks: far back, near, beyond the end.
    ASSERT_TRUE(f.seek(static_cast<long long>(c.cr_at)));
    EXPECT_EQ(f.read(100), c.lone ? "\rtail\n" : "\n");
    ASSERT_TRUE(f.seek(1));
    EXPECT_EQ(f.get(), static_cast<unsigned char>(raw[1]));
    ASSERT_TRUE(f.seek(static_cast<long long>(raw.size()) - 3));
    EXPECT_EQ(f.read(100), "end");
    // A position past the end is accepted, and the next read reports the end. A negative one is
    // refused.
    ASSERT_TRUE(f.seek(static_cast<long long>(raw.size()) + 10));
    EXPECT_EQ(f.get(), -1);
    EXPECT_FALSE(f.seek(-1));

    dosfs::File r("big.txt", dosfs::Mode::ReadRaw);
    std::string back;
    // get() returns an int so that -1 for the end differs from every byte value. The raw file read
    // byte by byte must give back each CR.
    for (int ch = r.get(); ch >= 0; ch = r.get()) back += static_cast<char>(ch);
    EXPECT_EQ(back, raw);
}

// The second case puts the CR at offset 32767, the last byte of the first 32 KiB, and its LF into
// the next buffer. The third puts the CR at 32768, so the pair lies together at a buffer's start.
// The lone CR at 32767 needs a look into the next buffer before it can be passed on.
const BigTextCase BIG_TEXT_CASES[] = {
    {"crlf_inside_the_first_buffer", 1000, false},
    {"crlf_cut_by_the_first_buffer_end", 32 * 1024 - 1, false},
    {"crlf_at_the_second_buffer_start", 32 * 1024, false},
    {"lone_cr_ends_the_first_buffer", 32 * 1024 - 1, true},
    {"crlf_cut_by_a_later_buffer_end", 5 * 32 * 1024 - 1, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, BigText, ::testing::ValuesIn(BIG_TEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFs, LargeWritesInTextAndRawModeArriveWhole) {
    std::string big;
    for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + "\n";
    std::string dos;
    // The expected bytes are built apart from the layer: each LF as CR LF, all else unchanged.
    for (char ch : big) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    {
        dosfs::File w("bigout.txt", dosfs::Mode::WriteText);
        ASSERT_TRUE(w.write("head\n"));
        ASSERT_TRUE(w.write(big));
        ASSERT_TRUE(w.write("tail"));
        // "head\n" takes 6 bytes as head CR LF and "tail" takes 4. The position counts bytes as
        // they will stand in the file, before close() has written the last of them.
        EXPECT_EQ(w.tell(), static_cast<long long>(6 + dos.size() + 4));
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(tree.read("c/Waffle/bigout.txt"), "head\r\n" + dos + "tail");
    {
        dosfs::File a("BIGOUT.TXT", dosfs::Mode::AppendRaw);
        // Append mode starts at the end of the file, so the position is the old size before
        // anything is written.
        EXPECT_EQ(a.tell(), static_cast<long long>(6 + dos.size() + 4));
        ASSERT_TRUE(a.write(big));
        ASSERT_TRUE(a.write("!"));
        // Not closed: what is buffered goes out when the file is given up.
    }
    EXPECT_EQ(tree.read("c/Waffle/bigout.txt"), "head\r\n" + dos + "tail" + big + "!");
    {
        dosfs::File w("small.txt", dosfs::Mode::WriteRaw);
        ASSERT_TRUE(w.write("abc"));
        // Asking for the size also moves the position back to the start. The next write therefore
        // puts X over the a, and the file becomes Xbc rather than abcX.
        EXPECT_EQ(w.size(), 3) << "what is buffered counts";
        ASSERT_TRUE(w.write("X"));  // the position is the start again
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(tree.read("c/Waffle/small.txt"), "Xbc");
}

TEST_F(DosFs, OpeningFailsOnMissingFilesDirectoriesAndDrives) {
    // The four cases fail for different reasons: no such file to read, no such drive, a directory
    // in the file's place, and a missing directory. The write modes make a missing file but not
    // the way to it.
    EXPECT_FALSE(dosfs::File("missing.txt", dosfs::Mode::ReadText));
    EXPECT_FALSE(dosfs::File("E:\\x", dosfs::Mode::WriteText));
    EXPECT_FALSE(dosfs::File("spool", dosfs::Mode::ReadRaw));
    EXPECT_FALSE(dosfs::File("nodir\\x.txt", dosfs::Mode::WriteText));
}

TEST_F(DosFs, ProgramsRunInTheCurrentDosDirectory) {
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // The relative names in the command are looked up in Site1, which only holds if the program
    // starts in the layer's current directory.
    EXPECT_EQ(dosfs::run_shell("ls 0042.xqt > listed"), 0);
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/listed"), "0042.xqt\n");
    EXPECT_TRUE(dosfs::is_file("LISTED")) << "listings are read anew after a program ran";
    // The program's exit status is the return value, so 0 means success as it does in a shell.
    EXPECT_EQ(dosfs::run_shell("exit 3"), 3);
}

// Listings kept while another program runs are read anew where it changed
// names: in the directory itself, or on the way to it.
struct ProgramChangeCase {
    const char* name;
    const char* command;  // run in C:\WAFFLE\SPOOL
    const char* asked;    // a file name, without regard to case
    bool there;
};

class ProgramChanges : public DosFs, public ::testing::WithParamInterface<ProgramChangeCase> {};

TEST_P(ProgramChanges, ListingsSeeWhatTheProgramDid) {
    const ProgramChangeCase& c = GetParam();
    // None of the commands touches this directory. It checks that a change elsewhere does not
    // spoil an answer that is still right.
    tree.write("c/Waffle/Other/keep.txt", "k");
    // The listings of both directories are read now, by names not spelled as stored.
    ASSERT_TRUE(dosfs::is_file("C:\\WAFFLE\\SPOOL\\SITE1\\0042.XQT"));
    ASSERT_TRUE(dosfs::is_file("C:\\WAFFLE\\OTHER\\KEEP.TXT"));
    // Both the commands and most of the names asked for are relative to SPOOL, so this has to come
    // before the run.
    ASSERT_TRUE(dosfs::change_dir("spool"));
    ASSERT_EQ(dosfs::run_shell(c.command), 0) << c.command;
    // This must be the first question after the run. An answer drawn from the listing read before
    // the command shows up here.
    EXPECT_EQ(dosfs::is_file(c.asked), c.there) << c.asked;
    EXPECT_TRUE(dosfs::is_file("C:\\WAFFLE\\OTHER\\KEEP.TXT"));
}

// Each row changes names in another way. A rename to another case leaves as many names as before.
// A replaced directory has the same path but is a different directory. With the parent replaced,
// the old Site1 itself is untouched and just the way to it has changed, so that row asks by the
// full path. The last two rows change no name and must not lose one.
const ProgramChangeCase PROGRAM_CHANGE_CASES[] = {
    {"file_made", "echo n > Site1/late.xqt", "SITE1\\LATE.XQT", true},
    {"file_renamed_to_another_case", "mv Site1/0042.xqt Site1/0042.Xqt", "SITE1\\0042.XQT", true},
    {"file_removed_and_made_in_another_case", "rm Site1/0043.XQT && echo m > Site1/0043.xQt", "SITE1\\0043.XQT",
     true},
    {"file_removed", "rm Site1/0042.xqt", "SITE1\\0042.XQT", false},
    {"directory_replaced", "mv Site1 Gone && mkdir Site1 && echo z > Site1/0099.xqt", "SITE1\\0099.XQT", true},
    {"directory_replaced_old_names_gone", "mv Site1 Gone && mkdir Site1", "SITE1\\0042.XQT", false},
    {"parent_replaced", "cd .. && mv Spool Old && mkdir -p Spool/Site1 && echo q > Spool/Site1/0077.xqt",
     "C:\\WAFFLE\\SPOOL\\SITE1\\0077.XQT", true},
    {"nothing_changed", "cat Site1/0042.xqt > /dev/null", "SITE1\\0042.XQT", true},
    {"contents_changed", "echo more >> Site1/0042.xqt", "SITE1\\0042.XQT", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramChanges, ::testing::ValuesIn(PROGRAM_CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The watch serves one program after another: what this layer changes in
// between is no program's doing, and each program's changes are seen.
TEST_F(DosFs, ListingsFollowEachOfManyPrograms) {
    ASSERT_TRUE(dosfs::change_dir("spool"));
    ASSERT_TRUE(dosfs::is_file("SITE1\\0042.XQT"));
    // Several rounds are needed because watching for one program proves nothing about the next
    // one.
    for (int round = 0; round < 3; ++round) {
        const std::string mine = "SITE1\\mine" + std::to_string(round) + ".txt";
        // The layer makes this file between two programs, so the listing has to take it in without
        // a program having run.
        ASSERT_TRUE(dosfs::File(mine, dosfs::Mode::WriteRaw).close());
        ASSERT_TRUE(tree.exists("c/Waffle/Spool/Site1/mine" + std::to_string(round) + ".txt"));
        const std::string made = "Site1/late" + std::to_string(round) + ".xqt";
        // One run adds a name and removes another, so the listing must both gain late and lose
        // mine.
        ASSERT_EQ(dosfs::run_shell("echo n > " + made + " && rm Site1/mine" + std::to_string(round) + ".txt"), 0);
        EXPECT_TRUE(dosfs::is_file("SITE1\\LATE" + std::to_string(round) + ".XQT")) << round;
        EXPECT_FALSE(dosfs::is_file("SITE1\\MINE" + std::to_string(round) + ".TXT")) << round;
    }
}

TEST_F(DosFs, ProgramStartedWithoutShellGetsEachArgumentWhole) {
    // The script writes each argument in brackets on a line of its own to "args" and copies its
    // standard input to "input". An argument split or joined on the way would change the brackets.
    tree.script("bin/record", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args; cat > input\n");
    tree.write("c/Waffle/in.txt", "mail text\r\n");
    // Holds a separator, backquotes, a command substitution and both kinds of quote. If a shell
    // read the argument, files named owned would appear, which is checked below.
    const std::string hostile = "x;touch owned `touch owned2` $(touch owned3) 'q\"";
    // The program is given as a host path, but the input file as a DOS name, found here as in.txt.
    // Its bytes reach the program with the CR LF untranslated.
    EXPECT_EQ(dosfs::run_program(tree.path("bin/record"), {"-fMAILER-DAEMON", hostile}, "IN.TXT"), 0);
    EXPECT_EQ(tree.read("c/Waffle/args"), "[-fMAILER-DAEMON]\n[" + hostile + "]\n");
    EXPECT_EQ(tree.read("c/Waffle/input"), "mail text\r\n");
    EXPECT_FALSE(tree.exists("c/Waffle/owned"));
    EXPECT_FALSE(tree.exists("c/Waffle/owned2"));
    EXPECT_FALSE(tree.exists("c/Waffle/owned3"));
    // A program that can't be started gives a result other than 0, so a caller checking for
    // success needs no separate case.
    EXPECT_NE(dosfs::run_program("no-such-program-here", {}, ""), 0);
}

class DryRun : public DosFs {
protected:
    // The dry run is process-wide. TearDown runs even when an ASSERT has left the test early, so
    // later tests write for real again.
    void TearDown() override { dosfs::set_dry_run(false); }
    // Writes through the layer, so in a dry run the text reaches the layer's view and not the
    // tree. It returns void because the ASSERT macros need that, and a failure here does not stop
    // the calling test by itself.
    void put(const std::string& path, const std::string& text, dosfs::Mode mode = dosfs::Mode::WriteRaw) {
        dosfs::File f(path, mode);
        ASSERT_TRUE(f) << path;
        ASSERT_TRUE(f.write(text));
        ASSERT_TRUE(f.close());
    }
    // Reads through the layer and so sees what the dry run has pretended, where tree.read() would
    // show the untouched host file. Each line keeps its end, so joining them gives the content
    // back.
    std::string get(const std::string& path) {
        dosfs::File f(path, dosfs::Mode::ReadRaw);
        std::string all, line;
        while (f.read_line(line)) all += line;
        return all;
    }
};

TEST_F(DryRun, ChangesNothingAndReportsWhatARealRunWouldChange) {
    // Taken before the dry run starts, as the state of the host tree that must still hold at the
    // end.
    const auto before = tree.snapshot();
    dosfs::set_dry_run(true);
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // A rewrite through a work file, as the mail work does it.
    ASSERT_TRUE(dosfs::rename_file("0042.XQT", "morvik.dat"));
    EXPECT_FALSE(dosfs::exists("0042.xqt"));
    EXPECT_EQ(get("MORVIK.DAT"), "x");
    // The name was renamed away and is written anew. As the host still has a file there, the
    // report calls it changed, not created.
    put(dosfs::spelled("0042.xqt"), "rewritten\n");
    ASSERT_TRUE(dosfs::remove_file("morvik.dat"));
    // An appended log, a directory made with a file in it, a removed file.
    put("C:\\Waffle\\System\\static", "more\n", dosfs::Mode::AppendRaw);
    ASSERT_TRUE(dosfs::make_dir("C:\\Waffle\\Spool\\mvkspool"));
    ASSERT_TRUE(dosfs::make_dir("C:\\Waffle\\Spool\\mvkspool\\site1"));
    put("C:\\Waffle\\Spool\\mvkspool\\site1\\0", "copy\n");
    ASSERT_TRUE(dosfs::remove_file("0043.xqt"));

    EXPECT_EQ(get("0042.xqt"), "rewritten\n");
    EXPECT_EQ(get("C:\\waffle\\system\\STATIC"), "spool: c:\\waffle\\spool\nmore\n");
    // 0043 has been removed, and so has the work file, so just the rewritten file is left in the
    // view.
    EXPECT_EQ(dosfs::find_files("*.*"), (std::vector<std::string>{"0042.XQT"}));
    EXPECT_EQ(dosfs::find_files("C:\\Waffle\\Spool\\mvkspool\\site1\\*.*"), (std::vector<std::string>{"0"}));
    EXPECT_TRUE(dosfs::change_dir("C:\\Waffle\\Spool\\MVKSPOOL\\SITE1"));
    EXPECT_FALSE(dosfs::rename_file("0", "C:\\Waffle\\System\\static")) << "still refuses an existing name";
    // The command is not run, yet success is returned so that the caller carries on. Had it run,
    // the file "owned" would show in the snapshot.
    EXPECT_EQ(dosfs::run_shell("touch owned"), 0);

    EXPECT_EQ(tree.snapshot(), before) << "no byte of the tree differs";
    // The report gives the net result: morvik.dat, made and removed again, is not in it. The paths
    // stand in byte order, so Site1 comes before mvkspool. For the appended file just the added
    // line is shown, not the line already there.
    EXPECT_EQ(dosfs::dry_run_report(),
              (std::vector<std::string>{
                  "dry-run: changed C:\\Waffle\\Spool\\Site1\\0042.xqt", "    | rewritten",
                  "dry-run: removed C:\\Waffle\\Spool\\Site1\\0043.XQT",
                  "dry-run: created directory C:\\Waffle\\Spool\\mvkspool",
                  "dry-run: created directory C:\\Waffle\\Spool\\mvkspool\\site1",
                  "dry-run: created C:\\Waffle\\Spool\\mvkspool\\site1\\0", "    | copy",
                  "dry-run: changed C:\\Waffle\\System\\static", "    | more"}));
}

TEST_F(DryRun, SecondNameIsACopyAndChangesNothing) {
    const auto before = tree.snapshot();
    dosfs::set_dry_run(true);
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    // No real link can be made without touching the tree, so the second name gets the content as
    // it is now. It must keep "x" when the first name is replaced.
    ASSERT_TRUE(dosfs::link_file("0042.xqt", "morvik.dat"));
    put("mvknew.$$$", "new\n");
    ASSERT_TRUE(dosfs::replace_file("mvknew.$$$", "0042.xqt"));
    EXPECT_EQ(get("morvik.dat"), "x");
    EXPECT_EQ(get("0042.xqt"), "new\n");
    ASSERT_TRUE(dosfs::remove_file("morvik.dat"));
    EXPECT_EQ(tree.snapshot(), before);
    // One entry is left: mvknew.$$$ went into 0042.xqt and morvik.dat was removed, so neither is a
    // change a real run would leave behind.
    EXPECT_EQ(dosfs::dry_run_report(),
              (std::vector<std::string>{"dry-run: changed C:\\Waffle\\Spool\\Site1\\0042.xqt", "    | new"}));
}

// ---- links and files that are not regular ones

class Planted : public DosFs {
protected:
    // The base must run first, as it makes the tree and maps the drives. The directory "outside"
    // is then put beside c and d, where no drive reaches it.
    void SetUp() override {
        DosFs::SetUp();
        tree.write("outside/victim", "precious\n");
        tree.write("outside/dir/0099.xqt", "far");
        dosfs::forget_write_failure();
    }
    void TearDown() override { dosfs::forget_write_failure(); }
    // The target is stored as given, so a relative one is resolved by the host from the directory
    // of the link.
    void plant(const std::string& target, const std::string& rel) {
        ASSERT_EQ(::symlink(target.c_str(), tree.path(rel).c_str()), 0) << rel;
    }
    bool is_link(const std::string& rel) {
        // lstat() looks at the name itself. stat() would follow the link and report on its target,
        // or fail on a dangling one.
        struct stat st;
        return ::lstat(tree.path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // Names and contents are both checked, so a file made, removed or rewritten outside the drives
    // is noticed.
    void expect_outside_untouched() {
        EXPECT_EQ(tree.read("outside/victim"), "precious\n");
        EXPECT_EQ(tree.list("outside"), (std::vector<std::string>{"dir", "victim"}));
        EXPECT_EQ(tree.list("outside/dir"), (std::vector<std::string>{"0099.xqt"}));
        EXPECT_EQ(tree.read("outside/dir/0099.xqt"), "far");
    }
};

// Three tests go through this table, because a refusal must not depend on how the file is opened.
// A mode added here is tried by them too.
const dosfs::Mode EVERY_MODE[] = {dosfs::Mode::ReadText,  dosfs::Mode::ReadRaw,    dosfs::Mode::WriteText,
                                  dosfs::Mode::WriteRaw,  dosfs::Mode::AppendText, dosfs::Mode::AppendRaw};

TEST_F(Planted, DirectoryLinkOffTheDrivesIsAsIfMissing) {
    plant(tree.path("outside/dir"), "c/Waffle/Spool/Site2");
    // From c/Waffle/Spool three steps up lead through c/Waffle and c to the tree's root, and from
    // there into outside.
    plant("../../../outside", "c/Waffle/Spool/Up");  // relative, through the drive's parent
    EXPECT_FALSE(dosfs::change_dir("spool\\site2"));
    EXPECT_EQ(dosfs::last_error(), ELOOP);
    // A refused change of directory leaves the old one in force.
    EXPECT_EQ(dosfs::current_dir('C'), "\\Waffle");
    // The first two ways use an absolute and a relative link. The third enters the link, leaves it
    // with ".." and enters again.
    for (const char* dir : {"spool\\site2", "C:\\WAFFLE\\SPOOL\\UP\\DIR", "spool\\up\\..\\up\\dir"}) {
        const std::string file = std::string(dir) + "\\0099.xqt";
        EXPECT_FALSE(dosfs::exists(file)) << file;
        EXPECT_FALSE(dosfs::is_dir(dir)) << dir;
        EXPECT_TRUE(dosfs::find_files(std::string(dir) + "\\*.*").empty()) << dir;
        for (dosfs::Mode m : EVERY_MODE) {
            dosfs::File f(file, m);
            EXPECT_FALSE(f) << file;
            EXPECT_EQ(f.error(), ELOOP) << file;
        }
        dosfs::File made;
        EXPECT_FALSE(made.create(std::string(dir) + "\\new", dosfs::Mode::WriteRaw)) << dir;
        EXPECT_FALSE(dosfs::make_dir(std::string(dir) + "\\sub")) << dir;
        EXPECT_FALSE(dosfs::remove_file(file)) << dir;
        // The link is tried as the way to the source and then as the way to the target. Either one
        // alone must be enough to refuse.
        EXPECT_FALSE(dosfs::rename_file(file, "spool\\site1\\moved")) << dir;
        EXPECT_FALSE(dosfs::rename_file("spool\\site1\\0042.xqt", std::string(dir) + "\\moved")) << dir;
        EXPECT_FALSE(dosfs::link_file("spool\\site1\\0042.xqt", std::string(dir) + "\\second")) << dir;
        // The same answer as for a drive that is not mapped, so callers have one case to test for.
        EXPECT_EQ(dosfs::host_path(file), "") << dir;
    }
    expect_outside_untouched();
    // The refused rename and link must not have moved the source file before they failed.
    EXPECT_TRUE(tree.exists("c/Waffle/Spool/Site1/0042.xqt"));
    // A refused write is a failed write of the run, named at its end.
    EXPECT_EQ(dosfs::write_failure().err, ELOOP);
    // The first file refused is the one recorded, not the later ones of the loop. The way to it
    // could not be resolved, so the path stands as it was asked for.
    EXPECT_EQ(dosfs::write_failure().path, "spool\\site2\\0099.xqt");
}

TEST_F(Planted, DirectoryLinkThatStaysOnTheDrivesIsFollowed) {
    plant(tree.path("d/News"), "c/Waffle/Spool/News");  // onto drive D:
    // A relative target beside the link, which stays within drive C.
    plant("Site1", "c/Waffle/Spool/Same");
    ASSERT_TRUE(dosfs::change_dir("spool\\same"));
    EXPECT_EQ(dosfs::find_files("*.xqt"), (std::vector<std::string>{"0042.XQT", "0043.XQT"}));
    dosfs::File out("C:\\Waffle\\spool\\news\\x", dosfs::Mode::WriteRaw);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out.write("via the link") && out.close());
    // The write went through a path on C and arrived on D. What counts is that the target lies
    // below a mapped root, not that it is on the same drive.
    EXPECT_EQ(tree.read("d/News/x"), "via the link");
    EXPECT_EQ(dosfs::write_failure().err, 0);
}

TEST_F(Planted, LinkInAFilesPlaceIsNeverFollowed) {
    plant(tree.path("outside/victim"), "c/Waffle/Spool/Site1/0044.dat");
    // The target lies on the drive and is an ordinary file. It is refused all the same: where a
    // file is opened, a link is refused wherever it leads, unlike a link to a directory.
    plant(tree.path("c/Waffle/Spool/Site1/0042.xqt"), "c/Waffle/Spool/Site1/inside.dat");
    plant(tree.path("outside/none"), "c/Waffle/Spool/Site1/dangling");
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    for (const char* name : {"0044.dat", "inside.dat", "dangling"}) {
        for (dosfs::Mode m : EVERY_MODE) {
            dosfs::File f(name, m);
            EXPECT_FALSE(f) << name;
            EXPECT_EQ(f.error(), ELOOP) << name;
        }
    }
    EXPECT_EQ(dosfs::write_failure().err, ELOOP);
    // Here the directory could be resolved, so the record holds the full path. The path is that of
    // the link and not of its target.
    EXPECT_EQ(dosfs::write_failure().path, "C:\\Waffle\\Spool\\Site1\\0044.dat");
    EXPECT_FALSE(tree.exists("outside/none")) << "nothing made through a dangling link";
    expect_outside_untouched();
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/0042.xqt"), "x");
    // Removing or renaming a link acts on the link.
    EXPECT_TRUE(dosfs::rename_file("inside.dat", "moved.dat"));
    EXPECT_TRUE(is_link("c/Waffle/Spool/Site1/moved.dat"));
    EXPECT_TRUE(dosfs::remove_file("moved.dat"));
    EXPECT_EQ(tree.read("c/Waffle/Spool/Site1/0042.xqt"), "x");
}

// Work files made by create(), or by create_in_free_name() where the run
// expects the name to be free: whatever stands there all the same goes.
class PlantedWorkFile : public Planted,
                        public ::testing::WithParamInterface<bool (dosfs::File::*)(const std::string&, dosfs::Mode)> {};

TEST_P(PlantedWorkFile, IsMadeAnewInPlaceOfWhatStandsThere) {
    // A pointer to the member function to test, called below on a File as (f.*make). Both ways
    // must pass the same checks.
    const auto make = GetParam();
    plant(tree.path("outside/victim"), "c/Waffle/Spool/Site1/mvknew.$$$");
    plant(tree.path("outside/none"), "c/Waffle/Spool/Site1/swtmp.xxx");
    // Opening a FIFO for writing waits for a reader, and none will come. It has to be replaced
    // without being opened that way.
    ASSERT_EQ(::mkfifo(tree.path("c/Waffle/Spool/Site1/fifo.tmp").c_str(), 0600), 0);
    tree.write("c/Waffle/Spool/Site1/stale.tmp", "old content");
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    ::alarm(20);  // a FIFO waited for would hang the test
    // The five names meet a link to a file, a dangling link, a FIFO, an old file and nothing at
    // all.
    for (const char* name : {"mvknew.$$$", "swtmp.xxx", "fifo.tmp", "stale.tmp", "fresh.tmp"}) {
        dosfs::File f;
        ASSERT_TRUE((f.*make)(name, dosfs::Mode::WriteText)) << name;
        ASSERT_TRUE(f.write("new\n") && f.close()) << name;
        const std::string rel = std::string("c/Waffle/Spool/Site1/") + name;
        EXPECT_FALSE(is_link(rel)) << name;
        // Just the new text may be there, without a rest of "old content". The CR LF comes from
        // text mode.
        EXPECT_EQ(tree.read(rel), "new\r\n") << name;
    }
    ::alarm(0);
    EXPECT_FALSE(tree.exists("outside/none"));
    expect_outside_untouched();
    // A search lists ordinary files, so FIFO.TMP in the result shows that a regular file has taken
    // the FIFO's place.
    EXPECT_EQ(dosfs::find_files("*.tmp"), (std::vector<std::string>{"FIFO.TMP", "FRESH.TMP", "STALE.TMP"}));
    // Clearing away what stood there is no failed write, so nothing is recorded.
    EXPECT_EQ(dosfs::write_failure().err, 0);
}

// A member pointer has no readable form for a test name, so the name is chosen by its place in the
// list. A third way would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Ways, PlantedWorkFile,
                         testing::Values(&dosfs::File::create, &dosfs::File::create_in_free_name),
                         [](const auto& info) { return info.index == 0 ? "Create" : "CreateInFreeName"; });

TEST_F(Planted, FifoOrDeviceIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(tree.path("c/Waffle/Spool/Site1/0044.dat").c_str(), 0600), 0);
    // Adds a drive on /dev so that a device can be named as E:\null. init() takes the whole
    // setting, so the drives of the tree are passed again.
    dosfs::init(tree.drives() + ";E=/dev", tree.path("c/Waffle"));
    ::alarm(20);  // a FIFO waited for would hang the test
    for (const char* name : {"C:\\Waffle\\Spool\\Site1\\0044.dat", "E:\\null"}) {
        for (dosfs::Mode m : EVERY_MODE) {
            dosfs::File f(name, m);
            EXPECT_FALSE(f) << name;
            // The error differs from the ELOOP of links, so a caller can tell what stood in the
            // way. It applies to reading as well as writing.
            EXPECT_EQ(f.error(), ENXIO) << name;
        }
    }
    ::alarm(0);
    EXPECT_EQ(dosfs::write_failure().err, ENXIO);
}

TEST_F(Planted, DryRunRefusesWhatARealRunRefuses) {
    plant(tree.path("outside/victim"), "c/Waffle/Spool/Site1/0044.dat");
    // The same target under two names: one link is opened and must be refused, the other stands
    // where a work file is made and gives way.
    plant(tree.path("outside/victim"), "c/Waffle/Spool/Site1/mvknew.$$$");
    dosfs::set_dry_run(true);
    ASSERT_TRUE(dosfs::change_dir("spool\\site1"));
    for (dosfs::Mode m : {dosfs::Mode::WriteRaw, dosfs::Mode::AppendText}) {
        dosfs::File f("0044.dat", m);
        EXPECT_FALSE(f);
        EXPECT_EQ(f.error(), ELOOP);
    }
    dosfs::File made;
    ASSERT_TRUE(made.create("mvknew.$$$", dosfs::Mode::WriteRaw));
    ASSERT_TRUE(made.write("new") && made.close());
    // The report is taken while the dry run is still on. It is then turned off before the host
    // tree is looked at.
    const auto report = dosfs::dry_run_report();
    dosfs::set_dry_run(false);
    EXPECT_EQ(report,
              (std::vector<std::string>{"dry-run: created C:\\Waffle\\Spool\\Site1\\mvknew.$$$", "    | new"}));
    // The report says created, but the link is still there: the dry run merely pretended to put a
    // file in its place.
    EXPECT_TRUE(is_link("c/Waffle/Spool/Site1/mvknew.$$$"));
    expect_outside_untouched();
}

TEST_F(Planted, RunLockIsNeverTakenThroughALink) {
    plant(tree.path("outside/victim"), "c/Waffle/morvik.lck");
    {
        dosfs::RunLock lock;
        EXPECT_EQ(lock.acquire("morvik.lck"), dosfs::RunLock::State::Taken);
        // The lock file has taken the link's place, so the file the link led to was neither opened
        // nor emptied.
        EXPECT_FALSE(is_link("c/Waffle/morvik.lck"));
        EXPECT_TRUE(tree.exists("c/Waffle/morvik.lck"));
    }
    EXPECT_FALSE(tree.exists("c/Waffle/morvik.lck")) << "given back, removed";
    plant(tree.path("outside/dir"), "c/Waffle/Spool/Site2");
    dosfs::RunLock off;
    // The way to the lock leads off the drives, so there is no place to make one. This is a state
    // of its own, apart from Taken.
    EXPECT_EQ(off.acquire("spool\\site2\\morvik.lck"), dosfs::RunLock::State::Unavailable);
    expect_outside_untouched();
}

TEST(ShellQuote, MakesOneWord) {
    EXPECT_EQ(dosfs::shell_quote("a b"), "'a b'");
    // Nothing can be escaped within single quotes. The word is closed, a quote is added as \' and
    // the word is opened again: 'it' then \' then 's'.
    EXPECT_EQ(dosfs::shell_quote("it's"), "'it'\\''s'");
}

}  // namespace
