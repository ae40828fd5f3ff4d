// Tests of the tallies, the printable names and the plain-text tables.
#include <gtest/gtest.h>

#include "hubstat/names.h"
#include "hubstat/tally.h"
#include "hubstat/text_report.h"

namespace {

using hubstat::Row;
using hubstat::Table;

// Checks the reporting side of hubstat from the numbers up to the printed table. A Tally collects
// mails and bytes per exact name and hands them out as sorted rows; a Table of such rows becomes
// text, for which names are made printable, measured in terminal cells and padded, and bytes and
// shares are put into short form. The tests compare whole tables literally, so a change of a
// blank, a rounding or a column width shows up here.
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
    // joe leads with 100 + 20 = 120 bytes. ann and bob tie at 50 and fall back to their names;
    // joey has 30 and Zed 0.
    const char* order[] = {"joe", "ann", "bob", "joey", "Zed"};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, order[i]) << i;
    EXPECT_EQ(rows[0].mails, 2);
    EXPECT_EQ(rows[0].bytes, 120);
    EXPECT_EQ(t.mails(), 6);
    EXPECT_EQ(t.bytes(), 250);
}

// Twice 9000000000000000000 is beyond a signed 64-bit number, so the sum stays at its largest
// value; wrapped, it would turn negative and sort last.
TEST(Tally, SumsSaturateInsteadOfWrapping) {
    hubstat::Tally t;
    t.add("big", 9000000000000000000LL);
    t.add("big", 9000000000000000000LL);
    EXPECT_EQ(t.sorted()[0].bytes, 9223372036854775807LL);
}

TEST(Names, ShownSafelyOnATerminal) {
    // Control bytes and bytes that are not valid UTF-8 come out as \x and two capital hex digits,
    // while valid text passes through. A C1 control is escaped although its UTF-8 is well formed,
    // since a terminal may act on it. That literal is split before "b", which would otherwise be
    // read as another hex digit.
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
    // Cuts after whole characters: two characters here are four bytes, and no sequence is split.
    EXPECT_EQ(hubstat::first_chars("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC");
}

// The widest name has 17 cells and sets the first column. The two-byte letter counts as one cell,
// so that row gets 17 - 6 = 11 blanks of padding. The total adds 12 + 1 + 3 = 16 mails, and 5
// bytes of 1234572 round to 0.0%.
TEST(TextTable, ColumnsFitTheWidestEntryAndNumbersAlignRight) {
    Table t{"Mail per sender", "Sender", {{"Dora <dora@x.org>", 12, 1234567}, {"J\xC3\xBCrgen", 1, 5}, {"", 3, 0}}};
    EXPECT_EQ(hubstat::text_table(t),
              "Sender             Mails    Bytes   Share\n"
              "-----------------  -----  -------  ------\n"
              "Dora <dora@x.org>     12  1.2 MiB  100.0%\n"
              "J\xC3\xBCrgen                 1      5 B    0.0%\n"
              "(empty)                3      0 B    0.0%\n"
              "-----------------  -----  -------  ------\n"
              "Total                 16  1.2 MiB  100.0%\n");
}

// Passing false leaves out both the closing rule and the total line.
TEST(TextTable, HeadingsSetTheWidthOfShortColumnsAndTopTablesHaveNoTotal) {
    Table t{"Mail per site", "Site", {{"a", 1, 2}}};
    EXPECT_EQ(hubstat::text_table(t, false),
              "Site  Mails  Bytes   Share\n"
              "----  -----  -----  ------\n"
              "a         1    2 B  100.0%\n");
}

TEST(TextTable, WideScriptsTakeTwoCells) {
    hubstat::use_utf8_locale();
    // Two CJK characters take four cells, as wide as "abcd".
    EXPECT_EQ(hubstat::width("\xE5\xB1\xB1\xE7\x94\xB0"), 4u);
    EXPECT_EQ(hubstat::width("e\xCC\x81"), 1u);  // e and a combining accent
    Table t{"Mail per sender", "Sender", {{"\xE5\xB1\xB1\xE7\x94\xB0", 1, 1}, {"abcdef", 1, 1}}};
    // The four-cell name gets two blanks to fill the six cells of "Sender"; padding by its six
    // bytes would shift the numbers.
    EXPECT_EQ(hubstat::text_table(t, false),
              "Sender  Mails  Bytes  Share\n"
              "------  -----  -----  -----\n"
              "\xE5\xB1\xB1\xE7\x94\xB0        1    1 B  50.0%\n"
              "abcdef      1    1 B  50.0%\n");
}

TEST(TextReport, BytesInHumanUnitsAndShares) {
    // Units step by 1024 with one decimal: 6466 / 1024 is 6.31. 1048524 is chosen just low enough
    // to round to 1023.9 KiB and not to 1024.0.
    const struct {
        long long bytes;
        const char* shown;
    } cases[] = {{0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KiB"},
                 {6466, "6.3 KiB"},    {1048524, "1023.9 KiB"}, {1048576, "1.0 MiB"},
                 {5368709120, "5.0 GiB"}, {9223372036854775807LL, "8.0 EiB"}};
    for (const auto& c : cases) EXPECT_EQ(hubstat::human_bytes(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(hubstat::share(1, 3), "33.3%");
    // A whole of zero gives 0.0% in place of a division by zero.
    EXPECT_EQ(hubstat::share(0, 0), "0.0%");
    EXPECT_EQ(hubstat::share(5, 5), "100.0%");
}

TEST(TextReport, NotUnderstoodLine) {
    EXPECT_EQ(hubstat::not_understood_line(0), "0 lines not understood\n");
    // One is the single count with the singular; zero takes the plural.
    EXPECT_EQ(hubstat::not_understood_line(1), "1 line not understood\n");
    EXPECT_EQ(hubstat::not_understood_line(7), "7 lines not understood\n");
}

}  // namespace
