// Tests of the line readers and writers.
#include <gtest/gtest.h>

#include "common/linefile.h"
#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;

class LineFiles : public ::testing::Test {
protected:
    void SetUp() override { dosfs::init(tree.drives(), tree.path("c")); }
    dosfs::File raw(const std::string& content) {
        tree.write("c/f", content);
        return dosfs::File("f", dosfs::Mode::ReadRaw);
    }
    HostTree tree;
};

TEST_F(LineFiles, FfgetsSplitsRawLinesAtTheCarriageReturn) {
    auto f = raw("abc\r\ndef");
    std::string line;
    EXPECT_EQ(mvk::ffgets(line, 15, f), 3);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(mvk::ffgets(line, 15, f), -1);
    EXPECT_EQ(line, "def");
    line = "kept";
    EXPECT_EQ(mvk::ffgets(line, 15, f), -1);
    EXPECT_EQ(line, "kept") << "at the end the line stays untouched";
}

TEST_F(LineFiles, FfgetsCutsLongLinesAndKeepsLineFeeds) {
    auto f = raw("abcdefg\r\nx\r\n");
    std::string line;
    EXPECT_EQ(mvk::ffgets(line, 5, f), 4);
    EXPECT_EQ(line, "abcd");
    EXPECT_EQ(mvk::ffgets(line, 5, f), 1);
    EXPECT_EQ(line, "x");

    auto g = raw("a\nb\r\n");
    EXPECT_EQ(mvk::ffgets(line, 15, g), 3);
    EXPECT_EQ(line, "a\nb");
}

TEST_F(LineFiles, WritersReplaceTheLastCharacterByTheirLineEnd) {
    {
        dosfs::File w("out", dosfs::Mode::WriteRaw);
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
    f.get();
    EXPECT_EQ(mvk::file_len(f), 5);
    EXPECT_EQ(f.get(), 'h');
}

TEST_F(LineFiles, ReaderTakesPiecesAndDropsTheirLastCharacter) {
    tree.write("c/t", "short\r\nabcdefghij\r\n\r\nlast");
    dosfs::File f("t", dosfs::Mode::ReadText);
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
    EXPECT_EQ(n, 2);
}

}  // namespace
