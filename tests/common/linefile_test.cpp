// Tests of the line readers and writers.
#include <gtest/gtest.h>

#include "common/linefile.h"
#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;

// Writes exact bytes into a host tree, reads them back through DOS file handles, and compares
// pieces, return values and offsets. SetUp points the DOS layer at the tree's directory c, so "f"
// opened by a test and "c/f" in the tree are one file. The raw-mode tests get their handle from
// raw(); the text-mode tests open theirs after writing the content. In the last two tests
// read_start leaves a long line in its file and notes where it lies, and LineText then works on it
// there.
class LineFiles : public ::testing::Test {
protected:
    void SetUp() override { dosfs::init(tree.drives(), tree.path("c")); }
    // A second call in one test rewrites the same host file, so a handle from the first call must
    // not be read after it.
    dosfs::File raw(const std::string& content) {
        tree.write("c/f", content);
        return dosfs::File("f", dosfs::Mode::ReadRaw);
    }
    HostTree tree;
};

TEST_F(LineFiles, FfgetsSplitsRawLinesAtTheCarriageReturn) {
    auto f = raw("abc\r\ndef");
    std::string line;
    // The count leaves out the line end. The line feed behind the carriage return is passed over
    // too, or the next line would begin with it.
    EXPECT_EQ(mvk::ffgets(line, 15, f), 3);
    EXPECT_EQ(line, "abc");
    // A last line without a carriage return also gives -1, though its text is filled in. The
    // return value alone does not tell it from the end of the file.
    EXPECT_EQ(mvk::ffgets(line, 15, f), -1);
    EXPECT_EQ(line, "def");
    line = "kept";
    EXPECT_EQ(mvk::ffgets(line, 15, f), -1);
    EXPECT_EQ(line, "kept") << "at the end the line stays untouched";
}

TEST_F(LineFiles, FfgetsCutsLongLinesAndKeepsLineFeeds) {
    auto f = raw("abcdefg\r\nx\r\n");
    std::string line;
    // A limit of 5 gives at most 4 characters. The rest of the line, "efg", is skipped, so the
    // next call starts at "x".
    EXPECT_EQ(mvk::ffgets(line, 5, f), 4);
    EXPECT_EQ(line, "abcd");
    EXPECT_EQ(mvk::ffgets(line, 5, f), 1);
    EXPECT_EQ(line, "x");

    auto g = raw("a\nb\r\n");
    // A bare line feed is data and is counted: a, line feed and b make 3.
    EXPECT_EQ(mvk::ffgets(line, 15, g), 3);
    EXPECT_EQ(line, "a\nb");
}

TEST_F(LineFiles, WritersReplaceTheLastCharacterByTheirLineEnd) {
    {
        dosfs::File w("out", dosfs::Mode::WriteRaw);
        // ffputs replaces the last character whatever it is: "abc" loses its c and becomes "ab"
        // with a line feed, and the empty text becomes a line feed alone. fnputs puts a carriage
        // return and line feed there instead.
        mvk::ffputs("abc\n", w);
        mvk::ffputs("abc", w);
        mvk::fnputs("abc\n", w);
        mvk::ffputs("", w);
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(tree.read("c/out"), "abc\nab\nabc\r\n\n");
}

TEST_F(LineFiles, FileLenGivesTheSizeAndRewinds) {
    auto empty = raw("");
    EXPECT_EQ(mvk::file_len(empty), 0);
    auto f = raw("hello");
    // Moves off the start, so that the 'h' read below proves the rewind.
    f.get();
    EXPECT_EQ(mvk::file_len(f), 5);
    EXPECT_EQ(f.get(), 'h');
}

TEST_F(LineFiles, ReaderTakesPiecesAndDropsTheirLastCharacter) {
    tree.write("c/t", "short\r\nabcdefghij\r\n\r\nlast");
    dosfs::File f("t", dosfs::Mode::ReadText);
    // A piece takes up to 6 characters, line end included, and loses its last one. "abcdef" gives
    // "abcde", "ghij" loses its line end, and "last" at the end of the file loses its t.
    mvk::LineReader in(f, 6);
    std::vector<std::string> pieces;
    std::string p;
    while (in.next(p)) pieces.push_back(p);
    EXPECT_EQ(pieces, (std::vector<std::string>{"short", "abcde", "ghij", "", "las"}));
}

TEST_F(LineFiles, ReaderReadsWholeLinesWhenAsked) {
    std::string longline(5000, 'x');
    tree.write("c/t", longline + "\r\nend");
    dosfs::File f("t", dosfs::Mode::ReadText);
    mvk::LineReader in(f, 10);
    std::string line;
    bool ended = false;
    ASSERT_TRUE(in.read_whole(line, &ended));
    EXPECT_EQ(line, longline);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(in.read_whole(line, &ended));
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(ended);
    EXPECT_FALSE(in.read_whole(line));
}

TEST_F(LineFiles, ReaderStopsAtTheSizeTakenWhenOpened) {
    tree.write("c/t", "a\r\nb\r\n");
    dosfs::File f("t", dosfs::Mode::ReadText);
    mvk::LineReader in(f, 100);
    tree.write("c/t", "a\r\nb\r\nc\r\n");  // grows after the size was taken
    std::string p;
    int n = 0;
    while (in.next(p)) ++n;
    // The size taken was 6 bytes and the third line starts at offset 6.
    EXPECT_EQ(n, 2);
}

// read_start keeps a line up to its limit whole and of a longer one its
// start, and stands behind the line either way.
TEST_F(LineFiles, ReaderKeepsTheStartOfALongLine) {
    tree.write("c/t", "abcde\r\nabcdef\r\nabcdefghijkl\r\n\r\nxyzuvw");
    dosfs::File f("t", dosfs::Mode::ReadText);
    mvk::LineReader in(f, 0);
    // begin and end are file offsets without the line end: "abcde" fills 0 to 5, its two end bytes
    // follow, and the next line begins at 7.
    const struct {
        const char* text;
        bool whole, ended;
        long long begin, end;
    } want[] = {
        {"abcde", true, true, 0, 5},          {"abcde", false, false, 7, 13},
        {"abcde", false, false, 15, 27},      {"", true, true, 29, 29},
        {"xyzuvw", true, false, 31, 37},  // the file's end: whole however long
    };
    mvk::LineStart line;
    for (const auto& w : want) {
        ASSERT_TRUE(in.read_start(line, 5)) << w.text;
        EXPECT_EQ(line.text, w.text);
        EXPECT_EQ(line.whole, w.whole) << w.text;
        EXPECT_EQ(line.ended, w.ended) << w.text;
        EXPECT_EQ(line.begin, w.begin) << w.text;
        EXPECT_EQ(line.end, w.end) << w.text;
        if (!line.whole) f.seek(0);  // reading in a long line meanwhile does not move the reader
    }
    EXPECT_FALSE(in.read_start(line, 5));
    EXPECT_EQ(in.tell(), 37);
}

// A line left in its file answers every search, text and copy as the same
// line held in memory does, whatever the size of the parts it is read in:
// a text looked for may stand across any border of two parts.
TEST_F(LineFiles, LineInItsFileAnswersLikeTheLineInMemory) {
    // The repeats make find and rfind differ: "To: " stands at 1 and again at 34.
    const std::string text = "xTo: a, Len: 12, Len: -34 , Sum: 5To: Len: 9";
    tree.write("c/t", "head\r\n" + text + "\r\nnext\r\n");
    dosfs::File f("t", dosfs::Mode::ReadText);
    mvk::LineReader in(f, 0);
    mvk::LineStart line;
    ASSERT_TRUE(in.read_start(line, 3));
    // The first call passes "head"; the limit of 3 keeps this line from being whole.
    ASSERT_TRUE(in.read_start(line, 3));
    ASSERT_FALSE(line.whole);
    const mvk::LineText held(text);
    const char* const parts[] = {"To: ", ", Len: ", "Len", ",", "5", "9", "x", "absent", "", text.c_str()};
    for (size_t part = 1; part <= 9; ++part) {
        const mvk::LineText stored(f, line, part);
        ASSERT_EQ(stored.size(), text.size());
        for (const char* p : parts) {
            EXPECT_EQ(stored.rfind(p), held.rfind(p)) << part << " " << p;
            // Starts one past the end as well, where both forms must still agree.
            for (size_t from = 0; from <= text.size() + 1; ++from)
                EXPECT_EQ(stored.find(p, from), held.find(p, from)) << part << " " << p << " " << from;
        }
        for (size_t from = 0; from <= text.size(); ++from) {
            std::string chars;
            // The callback returns true to be given the next character.
            stored.each_char(from, [&](char c) { return chars += c, true; });
            EXPECT_EQ(chars, text.substr(from)) << part << " " << from;
            for (size_t to = from; to <= text.size(); to += 7)
                EXPECT_EQ(stored.text(from, to), text.substr(from, to - from));
        }
        EXPECT_TRUE(stored.starts_with("xTo: a,"));
        EXPECT_FALSE(stored.starts_with("xTo: b"));
    }
    {
        dosfs::File out("out", dosfs::Mode::WriteRaw);
        ASSERT_TRUE(mvk::LineText(f, line, 4).write_line(out, "\n"));
        ASSERT_TRUE(held.write_line(out, "\n"));
        ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(tree.read("c/out"), text + "\n" + text + "\n");
    ASSERT_TRUE(in.read_start(line, 3));
    EXPECT_EQ(line.text, "nex") << "the reader goes on behind the long line";
}

}  // namespace
