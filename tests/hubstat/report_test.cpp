// Tests of the tallies, the printable names and the plain-text tables.
#include <gtest/gtest.h>

#include "hubstat/names.h"
#include "hubstat/tally.h"
#include "hubstat/text_report.h"

namespace {

using hubstat::Row;
using hubstat::Table;

TEST(Tally, CountsExactNamesAndSortsByBytesThenName) {
    hubstat::Tally t;
    t.add("joe", 100);
    t.add("joey", 30);  // not merged into joe, nor joe into joey
    t.add("ann", 50);
    t.add("joe", 20);
    t.add("bob", 50);
    t.add("Zed", 0);
    const auto rows = t.sorted();
    ASSERT_EQ(rows.size(), 5u);
    const char* order[] = {"joe", "ann", "bob", "joey", "Zed"};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, order[i]) << i;
    EXPECT_EQ(rows[0].mails, 2);
    EXPECT_EQ(rows[0].bytes, 120);
    EXPECT_EQ(t.mails(), 6);
    EXPECT_EQ(t.bytes(), 250);
}

TEST(Tally, SumsSaturateInsteadOfWrapping) {
    hubstat::Tally t;
    t.add("big", 9000000000000000000LL);
    t.add("big", 9000000000000000000LL);
    EXPECT_EQ(t.sorted()[0].bytes, 9223372036854775807LL);
}

TEST(Names, ShownSafelyOnATerminal) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"Plain", "joe", "joe"},
        {"Empty", "", "(empty)"},
        {"Utf8Kept", "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
        {"EscapeSequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"Tab", "a\tb", "a\\x09b"},
        {"Delete", "a\x7f", "a\\x7F"},
        {"Latin1Byte", "J\xFCrgen", "J\\xFCrgen"},
        {"C1ControlInUtf8", "a\xC2\x9B" "b", "a\\xC2\\x9Bb"},
        {"OverlongForm", "\xC0\xAF", "\\xC0\\xAF"},
        {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"CutSequence", "ab\xE2\x82", "ab\\xE2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(hubstat::shown(c.in), c.out) << c.name;
    EXPECT_EQ(hubstat::width("J\xC3\xBCrgen"), 6u);
    EXPECT_EQ(hubstat::first_chars("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC");
}

TEST(TextTable, ColumnsFitTheWidestEntryAndNumbersAlignRight) {
    Table t{"Mail per sender", "Sender", {{"Dora <dora@x.org>", 12, 1234567}, {"J\xC3\xBCrgen", 1, 5}, {"", 3, 0}}};
    EXPECT_EQ(hubstat::text_table(t),
              "Sender             Mails    Bytes\n"
              "-----------------  -----  -------\n"
              "Dora <dora@x.org>     12  1234567\n"
              "J\xC3\xBCrgen                 1        5\n"
              "(empty)                3        0\n");
}

TEST(TextTable, HeadingsSetTheWidthOfShortColumns) {
    Table t{"Mail per site", "Site", {{"a", 1, 2}}};
    EXPECT_EQ(hubstat::text_table(t),
              "Site  Mails  Bytes\n"
              "----  -----  -----\n"
              "a         1      2\n");
}

TEST(TextReport, NotUnderstoodLine) {
    EXPECT_EQ(hubstat::not_understood_line(0), "0 lines not understood\n");
    EXPECT_EQ(hubstat::not_understood_line(1), "1 line not understood\n");
    EXPECT_EQ(hubstat::not_understood_line(7), "7 lines not understood\n");
}

}  // namespace
