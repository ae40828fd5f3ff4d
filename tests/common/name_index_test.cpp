// Tests of the case-blind index of one directory's names: lookups without
// regard to case, the spelling that wins, names made, removed and renamed,
// and a large directory kept small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform/name_index.h"

namespace {

using dosfs::NameIndex;

std::string found(const NameIndex& index, const std::string& name) {
    std::string spelling;
    return index.find(name, spelling) ? spelling : "<none>";
}

struct Step {
    enum Op { Listed, Made, Gone } op;
    const char* name;
};

struct IndexCase {
    const char* title;
    std::vector<Step> steps;
    const char* asked;
    const char* wanted;  // "<none>" when no spelling is held
};

class NameIndexCases : public ::testing::TestWithParam<IndexCase> {};

TEST_P(NameIndexCases, HoldsTheRightSpelling) {
    const IndexCase& c = GetParam();
    NameIndex index;
    for (const Step& s : c.steps) {
        if (s.op == Step::Listed) index.add_listed(s.name);
        if (s.op == Step::Made) index.insert(s.name);
        if (s.op == Step::Gone) index.erase(s.name);
    }
    EXPECT_EQ(found(index, c.asked), c.wanted);
}

const IndexCase INDEX_CASES[] = {
    {"empty_index_holds_nothing", {}, "0001.XQT", "<none>"},
    {"upper_case_finds_lower", {{Step::Listed, "0001.xqt"}}, "0001.XQT", "0001.xqt"},
    {"mixed_case_finds_it", {{Step::Listed, "Site1"}}, "sItE1", "Site1"},
    {"other_name_not_found", {{Step::Listed, "0001.xqt"}}, "0002.XQT", "<none>"},
    {"longer_name_not_found", {{Step::Listed, "0001.xqt"}}, "0001.xqtx", "<none>"},
    {"prefix_not_found", {{Step::Listed, "0001.xqt"}}, "0001.xq", "<none>"},
    {"only_ascii_letters_fold", {{Step::Listed, "a[b"}}, "A{B", "<none>"},
    {"listing_keeps_the_smaller_spelling_first", {{Step::Listed, "Abc"}, {Step::Listed, "ABC"}}, "abc", "ABC"},
    {"listing_keeps_the_smaller_spelling_second", {{Step::Listed, "ABC"}, {Step::Listed, "abc"}}, "Abc", "ABC"},
    {"made_file_is_found", {{Step::Listed, "x"}, {Step::Made, "morvik.dat"}}, "MORVIK.DAT", "morvik.dat"},
    {"made_file_does_not_replace_a_held_spelling", {{Step::Listed, "Work.Tmp"}, {Step::Made, "WORK.TMP"}},
     "work.tmp", "Work.Tmp"},
    {"removed_file_is_gone", {{Step::Listed, "0001.xqt"}, {Step::Gone, "0001.xqt"}}, "0001.XQT", "<none>"},
    {"removal_needs_the_held_spelling", {{Step::Listed, "0001.xqt"}, {Step::Gone, "0001.XQT"}}, "0001.XQT",
     "0001.xqt"},
    {"rename_moves_the_spelling",
     {{Step::Listed, "0001.xqt"}, {Step::Gone, "0001.xqt"}, {Step::Made, "morvik.dat"}}, "MORVIK.DAT",
     "morvik.dat"},
    {"rename_back_after_rewrite",
     {{Step::Listed, "0001.xqt"},
      {Step::Gone, "0001.xqt"},
      {Step::Made, "morvik.dat"},
      {Step::Made, "0001.xqt"},
      {Step::Gone, "morvik.dat"}},
     "0001.XQT", "0001.xqt"},
    {"made_again_after_removal", {{Step::Listed, "A"}, {Step::Gone, "A"}, {Step::Made, "a"}}, "A", "a"},
    {"empty_name_is_a_name", {{Step::Made, ""}}, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, NameIndexCases, ::testing::ValuesIn(INDEX_CASES),
                         [](const auto& info) { return std::string(info.param.title); });

std::string job(int n, const char* ext) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s + ext;
}

TEST(NameIndex, ManyNamesMadeAndRemovedStayFindableAndSmall) {
    NameIndex index;
    const int n = 100000;
    for (int i = 0; i < n; ++i) index.add_listed(job(i, ".xqt"));
    EXPECT_EQ(index.size(), static_cast<size_t>(n));
    // About 16 bytes a name: the name, its length and a table slot or two.
    EXPECT_LT(index.bytes(), static_cast<size_t>(n) * 32);

    // Each job rewritten the way Morvik does it: renamed away, made anew,
    // the work file removed.
    for (int i = 0; i < n; i += 3) {
        index.erase(job(i, ".xqt"));
        index.insert("morvik.dat");
        index.insert(job(i, ".xqt"));
        index.erase("morvik.dat");
    }
    // Every other job removed.
    for (int i = 1; i < n; i += 2) index.erase(job(i, ".xqt"));
    EXPECT_EQ(index.size(), static_cast<size_t>(n / 2));
    EXPECT_EQ(found(index, "MORVIK.DAT"), "<none>");
    for (int i = 0; i < n; ++i) {
        const std::string upper = job(i, ".XQT");
        ASSERT_EQ(found(index, upper), i % 2 == 0 ? job(i, ".xqt") : "<none>") << upper;
    }
    // The rewrites and removals did not make it grow.
    EXPECT_LT(index.bytes(), static_cast<size_t>(n) * 32);
}

TEST(NameIndex, OverlongNamesAreNotHeld) {
    NameIndex index;
    const std::string huge(70000, 'a');
    index.insert(huge);
    index.add_listed(huge);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(found(index, huge), "<none>");
    const std::string longest(0xFFFF, 'b');
    index.insert(longest);
    EXPECT_EQ(found(index, std::string(0xFFFF, 'B')), longest);
}

}  // namespace

namespace {

// Only a directory in which no name has two spellings may answer for the
// name as written without a look at it.
TEST(NameIndex, TellsWhenANameHasTwoSpellings) {
    NameIndex plain;
    plain.add_listed("0042.xqt");
    plain.add_listed("0043.xqt");
    plain.insert("0042.XQT");  // the same file, as the search names it
    plain.insert("0044.dat");
    EXPECT_TRUE(plain.mixed());  // a second spelling was made

    NameIndex single;
    single.add_listed("0042.xqt");
    single.insert("0042.xqt");
    single.insert("0043.dat");
    EXPECT_FALSE(single.mixed());

    NameIndex listed;
    listed.add_listed("a.xqt");
    listed.add_listed("A.XQT");
    EXPECT_TRUE(listed.mixed());
}

}  // namespace
