// Rewriting of a job's files: the execute file wholly, the data file in its
// header, whole lines, on-disk names kept; failures and crashes at every
// step never lose a job's content.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/dosfs.h"
#include "common/services.h"

#include "morvik/mail/line_convert.h"
#include "morvik/mail/rewrite.h"
#include "morvik/run/settings.h"

#include "tests/morvik/mail_tree.h"

namespace {

using testing_support::crlf;
using testing_support::dat_of;
using testing_support::HostTree;
using testing_support::MailTree;
using testing_support::xqt_of;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test its own host tree, a site, and settings with the first domain hub.org and the
// second domain sub.hub.org. Both domains overlap, as the second ends with the first, so a plain
// search and replace would also hit addresses that are converted already.
class Rewrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests store job files under c/ and call work_on_files with a number but no
        // directory, so the files are looked up in the directory given here.
        dosfs::init(tree.drives(), tree.path("c"));
        mvk::set_errlog_path("C:\\errlog");
        // Settings start from their defaults here and go back to them in TearDown, so that the
        // domain set on the next line does not reach a test outside this fixture.
        morvik::g() = morvik::Settings{};
        morvik::g().first_domain = "hub.org";
        site.name = "site1";
        site.second_domain = "sub.hub.org";
    }
    void TearDown() override { morvik::g() = morvik::Settings{}; }
    // The date of each entry is replaced by the word DATE, which lets the tests compare whole log
    // texts for equality.
    std::string log() const { return testing_support::undate(tree.read("c/errlog")); }

    HostTree tree;
    morvik::Site site;  // the site whose jobs are rewritten
};

TEST_F(Rewrite, ExecuteFileWhollyDataFileInItsHeader) {
    const std::string long_text(500, 'x');
    // Input has CR LF line ends and output has LF alone. Only the CR right before an LF belongs to
    // the line end: "A: \r\r\n" becomes "A: \r\n", which is not an empty line, so the header goes
    // on to the next line. A last line without a line end gets one, while an empty file stays
    // empty.
    const struct {
        const char* name;
        std::string xqt, dat;
        std::string new_xqt, new_dat;
    } cases[] = {
        {"TwoRecipientsAndHeaderNotBody", crlf("U joe hub\nZ\nZ\nZ\nC rmail a@hub.org b@hub.org\n"),
         crlf("From: joe@hub.org\nTo: x@far.net\n\nSee joe@hub.org\n"),
         "U joe hub\nZ\nZ\nZ\nC rmail a@sub.hub.org b@sub.hub.org\n",
         "From: joe@sub.hub.org\nTo: x@far.net\n\nSee joe@hub.org\n"},
        {"NoEmptyLineAllHeader", crlf("C rmail a@hub.org\n"), crlf("From: joe@hub.org\nX: hub.org\n"),
         "C rmail a@sub.hub.org\n", "From: joe@sub.hub.org\nX: sub.hub.org\n"},
        {"LongLinesWhole", crlf("U joe " + long_text + " hub.org\n"),
         crlf("X-Long: " + long_text + "@hub.org\n\n" + long_text + "@hub.org\n"),
         "U joe " + long_text + " sub.hub.org\n",
         "X-Long: " + long_text + "@sub.hub.org\n\n" + long_text + "@hub.org\n"},
        {"LastLinesWithoutLineEnd", "U joe\r\nC rmail a@hub.org", "From: a@hub.org\r\n\r\nend of body",
         "U joe\nC rmail a@sub.hub.org\n", "From: a@sub.hub.org\n\nend of body\n"},
        {"LoneCarriageReturnStays", "C rmail a\rb@hub.org\r\n", "A: \r\r\n\r\nbody\r\n", "C rmail a\rb@sub.hub.org\n",
         "A: \r\n\nbody\n"},
        {"EmptyFiles", "", "", "", ""},
    };
    for (const auto& c : cases) {
        tree.write("c/0042.xqt", c.xqt);
        tree.write("c/0042.dat", c.dat);
        // The files were written by the host and not through dosfs, so a listing taken in the
        // round before would be out of date.
        dosfs::forget_listings();
        EXPECT_EQ(morvik::work_on_files(42, site), 1) << c.name;
        EXPECT_EQ(tree.read("c/0042.xqt"), c.new_xqt) << c.name;
        EXPECT_EQ(tree.read("c/0042.dat"), c.new_dat) << c.name;
        // The work file has to be gone after a good run; a leftover would be taken for a job's
        // content by the next run and kept under another name.
        EXPECT_FALSE(tree.exists("c/morvik.dat")) << c.name;
        EXPECT_FALSE(tree.exists("c/errlog")) << c.name;
    }
}

// The first domain standing inside the second domain is the second domain
// already: a line converts to itself, so a job handled again by a run that
// completes a killed one is not rewritten twice.
TEST_F(Rewrite, ConvertedLineConvertsToItself) {
    const struct {
        const char* name;
        std::string de, sub, line, want;  // want empty: no occurrence (result 0)
    } cases[] = {
        {"Plain", "hub.org", "sub.hub.org", "a@hub.org b@hub.org", "a@sub.hub.org b@sub.hub.org"},
        {"AddressOfTheSiteStays", "hub.org", "sub.hub.org", "a@sub.hub.org b@hub.org", "a@sub.hub.org b@sub.hub.org"},
        {"OnlyTheSitesAddress", "hub.org", "sub.hub.org", "To: a@sub.hub.org", ""},
        {"AdjacentOccurrences", "hub.org", "sub.hub.org", "hub.orghub.org", "sub.hub.orgsub.hub.org"},
        {"SecondDomainBeginsWithTheFirst", "hub.org", "hub.org.de", "a@hub.org.de b@hub.org", "a@hub.org.de b@hub.org.de"},
        {"SecondDomainWithoutTheFirst", "hub.org", "site.net", "a@hub.org x@site.net", "a@site.net x@site.net"},
        {"LikeTheSecondDomainButNotIt", "hub.org", "sub.hub.org", "a@pub.hub.org", "a@pub.sub.hub.org"},
    };
    for (const auto& c : cases) {
        std::string once;
        // A result of 0 goes with an empty output, not with a copy of the line, so a caller has to
        // go on with its own line in that case.
        const int changed = morvik::convert_line(c.line, c.de, c.sub, once);
        EXPECT_EQ(changed, c.want.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(once, c.want) << c.name;
        std::string twice;
        // The second pass gets the converted line, or the original one where the first pass
        // changed nothing and left its output empty. Either way it has to report no occurrence.
        EXPECT_EQ(morvik::convert_line(c.want.empty() ? c.line : once, c.de, c.sub, twice), 0) << c.name << ": again";
        EXPECT_EQ(twice, "") << c.name;
    }
}

// A line handed over in three parts, split at every pair of offsets, gives
// the bytes of the whole line's conversion: an occurrence, or the second
// domain around one, may stand across either border.
TEST_F(Rewrite, LineInPartsConvertsLikeTheWholeLine) {
    // The cases stress what a converter must hold back at the end of a part. A line ending in
    // "hub.or" looks like the start of an occurrence until finish() says that nothing follows, and
    // those bytes must still come out then.
    const struct {
        const char* name;
        std::string de, sub, line;
    } cases[] = {
        {"Plain", "hub.org", "sub.hub.org", "a@hub.org b@hub.org"},
        {"AddressOfTheSiteStays", "hub.org", "sub.hub.org", "a@sub.hub.org b@hub.org c@sub.hub.org"},
        {"AdjacentOccurrences", "hub.org", "sub.hub.org", "hub.orghub.orghub.org"},
        {"SecondDomainBeginsWithTheFirst", "hub.org", "hub.org.de", "a@hub.org.de b@hub.org x.de"},
        {"FirstDomainTwiceInTheSecond", "ab", "ab.x.ab", "ab.x.ab ab ab.x.abab.x"},
        {"OverlappingFirstDomain", "aa", "baab", "aaaaabaabaaa"},
        {"SecondDomainWithoutTheFirst", "hub.org", "site.net", "a@hub.org x@site.net hub.or"},
        {"NoOccurrence", "hub.org", "sub.hub.org", "nothing to see here hub.or"},
        {"EmptyFirstDomain", "", "sub.hub.org", "a@hub.org"},
        {"EmptyLine", "hub.org", "sub", ""},
    };
    for (const auto& c : cases) {
        std::string whole;
        // LineConverter puts out unchanged bytes too, whereas convert_line leaves its output empty
        // when it finds nothing, so the line itself is the expected text then.
        if (morvik::convert_line(c.line, c.de, c.sub, whole) == 0) whole = c.line;
        // One converter serves all splits of a case. This also checks that finish() leaves nothing
        // behind: bytes still held from one split would show up at the start of the next.
        morvik::LineConverter convert(c.de, c.sub);
        for (size_t i = 0; i <= c.line.size(); ++i) {
            // Both offsets run up to the line's size and may be equal, so empty parts occur as
            // well: with i and j both 0, two empty parts come before the whole line.
            for (size_t j = i; j <= c.line.size(); ++j) {
                std::string parts;
                convert.add(std::string_view(c.line).substr(0, i), parts);
                convert.add(std::string_view(c.line).substr(i, j - i), parts);
                convert.add(std::string_view(c.line).substr(j), parts);
                convert.finish(parts);
                EXPECT_EQ(parts, whole) << c.name << " split at " << i << " and " << j;
            }
        }
    }
}

// The same over many lines of a small alphabet, where occurrences overlap
// and nest in every way, cut into parts of every small size.
TEST_F(Rewrite, LinesOfFewLettersInPartsConvertLikeWholeLines) {
    // In each pair the first domain stands inside the second, at its start, its end or in the
    // middle, and in "ababa" it stands twice with an overlap, at offsets 0 and 2.
    const std::pair<const char*, const char*> domains[] = {
        {"ab", "xaby"}, {"aa", "aab"}, {"aba", "ababa"}, {"a", "ba"}, {"ab", "ab.ab"}, {"b.a", "a.b.a.b"}};
    // The fixed seed makes each run test the same lines, so a failure can be repeated.
    unsigned seed = 12345;
    // Unsigned arithmetic wraps without undefined behaviour. The shift drops the low bits, which
    // repeat after short periods in a generator of this kind and would make poor choices for the
    // small remainders taken below.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (const auto& [de, sub] : domains) {
        for (int n = 0; n < 300; ++n) {
            std::string line;
            // The length is drawn once, from 0 to 23, and then one character per round. The
            // remainder by 5 picks one of the five letters and leaves out the literal's closing
            // null.
            for (size_t len = next() % 24; line.size() < len;) line += "ab.xy"[next() % 5];
            std::string whole;
            if (morvik::convert_line(line, de, sub, whole) == 0) whole = line;
            for (size_t part = 1; part <= 5; ++part) {
                morvik::LineConverter convert(de, sub);
                std::string parts;
                // The last part may be shorter, as substr stops at the end of the line. An empty
                // line gets no add() at all, only finish().
                for (size_t at = 0; at < line.size(); at += part)
                    convert.add(std::string_view(line).substr(at, part), parts);
                convert.finish(parts);
                EXPECT_EQ(parts, whole) << de << " -> " << sub << ": " << line << " in parts of " << part;
            }
        }
    }
}

// Identifiers are not addresses: identifier fields of a data file's header
// and their continuation lines are copied unchanged, case-blind; any other
// field, a field that only holds such a name, and the execute file are
// rewritten as before.
TEST_F(Rewrite, IdentifierFieldsOfTheHeaderStayUnchanged) {
    // The identifier alone is longer than 64 KiB, so the decision taken at the start of the line
    // has to hold over a very long rest, and over an equally long continuation line. Its last 9
    // characters, "@hub.org>", are what the expected From line replaces.
    const std::string long_id = "<" + std::string(70 * 1024, 'i') + "@hub.org>";
    const struct {
        const char* name;
        std::string header, want;  // LF line ends; the header is stored with CR LF
    } cases[] = {
        {"EveryIdentifierField",
         "Message-ID: <1@hub.org>\nResent-Message-ID: <2@hub.org>\nIn-Reply-To: <3@hub.org>\n"
         "References: <4@hub.org>\nSupersedes: <5@hub.org>\nTo: b@hub.org\n",
         "Message-ID: <1@hub.org>\nResent-Message-ID: <2@hub.org>\nIn-Reply-To: <3@hub.org>\n"
         "References: <4@hub.org>\nSupersedes: <5@hub.org>\nTo: b@sub.hub.org\n"},
        {"CaseBlind", "message-id: <1@hub.org>\nMESSAGE-ID:<2@hub.org>\nin-reply-to: <3@hub.org>\n",
         "message-id: <1@hub.org>\nMESSAGE-ID:<2@hub.org>\nin-reply-to: <3@hub.org>\n"},
        {"ContinuationLinesWithBlankAndTab",
         "References: <1@hub.org>\n <2@hub.org>\n\t<3@hub.org>\nCc: a@hub.org\n b@hub.org\n",
         "References: <1@hub.org>\n <2@hub.org>\n\t<3@hub.org>\nCc: a@sub.hub.org\n b@sub.hub.org\n"},
        {"OnlyAtTheLineStart",
         "X-Message-ID: <1@hub.org>\n Message-ID: <2@hub.org>\nSubject: References: <3@hub.org>\n"
         "Message-ID <4@hub.org>\n",
         "X-Message-ID: <1@sub.hub.org>\n Message-ID: <2@sub.hub.org>\nSubject: References: <3@sub.hub.org>\n"
         "Message-ID <4@sub.hub.org>\n"},
        {"LongIdentifierLineAndItsContinuation",
         "References: " + long_id + "\n " + long_id + "\nFrom: " + long_id + "\n",
         "References: " + long_id + "\n " + long_id + "\nFrom: " + long_id.substr(0, long_id.size() - 9) +
             "@sub.hub.org>\n"},
        {"LastLineWithoutLineEnd", "Message-ID: <1@hub.org>", "Message-ID: <1@hub.org>\n"},
    };
    for (const auto& c : cases) {
        // A header without a final line end runs to the end of the file, so no body can follow it.
        // Otherwise the CR LF put before the body makes the empty line that ends the header.
        const bool unended = c.header.back() != '\n';
        tree.write("c/0042.xqt", crlf("C rmail b@hub.org\n"));
        // The first line has no field name with a colon and is rewritten like an address line. The
        // body repeats an identifier with the first domain, which stays because it stands after
        // the header.
        tree.write("c/0042.dat", crlf("From joe@hub.org Mon Mar  5 14:07:00 1994\n" + c.header) +
                                     (unended ? "" : "\r\nbody <1@hub.org>\r\n"));
        dosfs::forget_listings();
        EXPECT_EQ(morvik::work_on_files(42, site), 1) << c.name;
        EXPECT_EQ(tree.read("c/0042.xqt"), "C rmail b@sub.hub.org\n") << c.name;
        // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on
        // a mismatch, more than 200 KB each in the long case.
        EXPECT_TRUE(tree.read("c/0042.dat") == "From joe@sub.hub.org Mon Mar  5 14:07:00 1994\n" + c.want +
                                                   (unended ? "" : "\nbody <1@hub.org>\n"))
            << c.name;
    }
}

// Which header lines IdentifierLines copies unchanged, line after line.
TEST(IdentifierLines, FieldNamesAtTheLineStartAndTheirContinuationLines) {
    // The order of the lines within a case matters. After "References:" a line that begins with a
    // blank is copied; after "To:" or an empty line the same kind of line is not, and neither is
    // one at the very start, where no field has come before.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, bool>> lines;  // a line's start, copied unchanged
    } cases[] = {
        {"EachName",
         {{"Message-ID: <a>", true},
          {"Resent-Message-ID: <a>", true},
          {"In-Reply-To: <a>", true},
          {"References: <a>", true},
          {"Supersedes: <a>", true}}},
        {"CaseBlindWithoutBlank", {{"mEsSaGe-Id:<a>", true}, {"REFERENCES:", true}, {"resent-message-id:", true}}},
        {"ContinuationFollowsItsField",
         {{"References: <a>", true}, {" <b>", true}, {"\t<c>", true}, {"To: x", false}, {" <d>", false}}},
        {"EmptyLineEndsAField", {{"References: <a>", true}, {"", false}, {" <b>", false}}},
        {"NotTheseNames",
         {{"Message-ID <a>", false},
          {"X-Message-ID: <a>", false},
          {"Message-IDs: <a>", false},
          {"Resent-Message-I", false},
          {"Referencesx: <a>", false},
          {" Message-ID: <a>", false},
          {"Subject: Message-ID: <a>", false}}},
        {"ContinuationAtTheStart", {{" <a>", false}, {"Message-ID:", true}}},
    };
    for (const auto& c : cases) {
        // Each case needs a new object, because the answer for a continuation line comes from the
        // lines asked about before it. A header's lines must therefore be passed in order, each
        // one once.
        morvik::IdentifierLines ids;
        for (const auto& [line, copied] : c.lines) EXPECT_EQ(ids.copied(line), copied) << c.name << ": " << line;
    }
}

// A header handed over line by line, each line in three parts split at
// every pair of offsets, gives the same bytes: an identifier field's name
// may stand across either border, and so may an occurrence of the domain.
TEST(HeaderConverter, IdentifierFieldsInPartsAtEverySplit) {
    // "Re" could still become "Resent-Message-ID" or "References" when the line ends, so finish()
    // has to settle the question and put out the held bytes. "In-Reply-To:" ends right at its
    // colon.
    const struct {
        const char* name;
        std::vector<std::string> lines, want;
    } cases[] = {
        {"IdentifierAndAddress",
         {"Resent-Message-ID: <1@hub.org>", " <2@hub.org>", "From: a@hub.org", "\tb@hub.org"},
         {"Resent-Message-ID: <1@hub.org>", " <2@hub.org>", "From: a@sub.hub.org", "\tb@sub.hub.org"}},
        {"ShortLines", {"Re", "a@hub.org", "", "In-Reply-To:"}, {"Re", "a@sub.hub.org", "", "In-Reply-To:"}},
        {"NameInsideTheSecondDomain",
         {"References: <x@hub.org>", "To: x@sub.hub.org hub.org"},
         {"References: <x@hub.org>", "To: x@sub.hub.org sub.hub.org"}},
    };
    for (const auto& c : cases) {
        for (size_t n = 0; n < c.lines.size(); ++n) {
            const std::string& line = c.lines[n];
            for (size_t i = 0; i <= line.size(); ++i) {
                for (size_t j = i; j <= line.size(); ++j) {
                    // The lines before it whole, this one in three parts.
                    morvik::HeaderConverter convert("hub.org", "sub.hub.org");
                    std::string out;
                    for (size_t k = 0; k < n; ++k) {
                        out.clear();
                        convert.add(c.lines[k], out);
                        convert.finish(out);
                    }
                    // The output of the earlier lines is dropped, so the comparison below sees
                    // line n alone.
                    out.clear();
                    convert.add(std::string_view(line).substr(0, i), out);
                    convert.add(std::string_view(line).substr(i, j - i), out);
                    convert.add(std::string_view(line).substr(j), out);
                    convert.finish(out);
                    EXPECT_EQ(out, c.want[n]) << c.name << " line " << n << " split at " << i << " and " << j;
                }
            }
        }
    }
}

TEST_F(Rewrite, JobRewrittenAgainStaysAsRewrittenOnce) {
    tree.write("c/0042.xqt", "C rmail a@hub.org b@sub.hub.org\r\n");
    tree.write("c/0042.dat", "From: joe@hub.org\r\nCc: x@sub.hub.org\r\n\r\nbody hub.org\r\n");
    EXPECT_EQ(morvik::work_on_files(42, site), 1);
    const std::string xqt = tree.read("c/0042.xqt"), dat = tree.read("c/0042.dat");
    EXPECT_EQ(xqt, "C rmail a@sub.hub.org b@sub.hub.org\n");
    EXPECT_EQ(dat, "From: joe@sub.hub.org\nCc: x@sub.hub.org\n\nbody hub.org\n");
    EXPECT_EQ(morvik::work_on_files(42, site), 1);
    EXPECT_EQ(tree.read("c/0042.xqt"), xqt);
    EXPECT_EQ(tree.read("c/0042.dat"), dat);
}

// Number 42 stands for the name 0042, padded to four digits, and is found whatever the case of the
// name on disk. The new file takes over that spelling instead of adding a second file in lower
// case, and no work file is left in the list.
TEST_F(Rewrite, JobFilesKeepTheirOnDiskNames) {
    tree.write("c/0042.XQT", "C rmail a@hub.org\r\n");
    tree.write("c/0042.Dat", "From: a@hub.org\r\n\r\n");
    tree.write("c/1234.xqt", "C rmail a@hub.org\r\n");
    tree.write("c/1234.dat", "From: a@hub.org\r\n\r\n");
    EXPECT_EQ(morvik::work_on_files(42, site), 1);
    EXPECT_EQ(morvik::work_on_files(1234, site), 1);
    EXPECT_EQ(tree.list("c"), (std::vector<std::string>{"0042.Dat", "0042.XQT", "1234.dat", "1234.xqt"}));
    EXPECT_EQ(tree.read("c/0042.XQT"), "C rmail a@sub.hub.org\n");
}

// A killed run can leave the only copy of a job in morvik.dat. The rewrite needs that name itself,
// so it moves the old file aside first. The log is compared whole: one entry, although two files
// are rewritten after it.
TEST_F(Rewrite, LeftoverWorkFileIsKeptNotDeleted) {
    tree.write("c/morvik.dat", "only copy of a job");
    tree.write("c/0042.xqt", "C rmail a@hub.org\r\n");
    tree.write("c/0042.dat", "From: a@hub.org\r\n\r\n");
    EXPECT_EQ(morvik::work_on_files(42, site), 1);
    EXPECT_EQ(tree.read("c/morvik.001"), "only copy of a job");
    EXPECT_EQ(tree.read("c/0042.xqt"), "C rmail a@sub.hub.org\n");
    EXPECT_EQ(log(), "DATE -- Leftover work file >morvik.dat< kept as >morvik.001< !\r\n");
}

TEST_F(Rewrite, JobFileThatCannotBeRenamed) {
    tree.write("c/0042.dat", "From: a@hub.org\r\n\r\n");
    testing::internal::CaptureStdout();
    // The execute file comes first and is missing here, so the call gives up before it gets to the
    // data file.
    EXPECT_EQ(morvik::work_on_files(42, site), false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[MAIL XQT] Could not rename >0042.xqt< into MORVIK.DAT ! :-(\n\n");
    EXPECT_EQ(log(), "DATE -- [MAIL XQT] Could not rename file >0042.xqt< into MORVIK.DAT !\r\n");
    EXPECT_EQ(tree.read("c/0042.dat"), "From: a@hub.org\r\n\r\n") << "the data file is not touched";

    // Now the execute file exists and the data file is missing. The first rewrite is complete by
    // then and is not undone when the second one fails.
    tree.write("c/0007.xqt", "C rmail a@hub.org\r\n");
    // The listing used for job 42 was taken before 0007.xqt was written.
    dosfs::forget_listings();
    testing::internal::CaptureStdout();
    EXPECT_EQ(morvik::work_on_files(7, site), false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[MAIL DAT] Could not rename >0007.dat< into MORVIK.DAT ! :-(\n\n");
    // The log still holds the entry for job 42, so this one is searched for within it.
    EXPECT_TRUE(contains(log(), "DATE -- [MAIL DAT] Could not rename file >0007.dat< into MORVIK.DAT !\r\n"));
    EXPECT_EQ(tree.read("c/0007.xqt"), "C rmail a@sub.hub.org\n") << "the execute file is rewritten";
}

// ---- failures and crashes in whole runs (the fault seam)

const std::string XQT = xqt_of("joe", "bob@hub.org amy@hub.org");
// The body names the address as well, which tells a rewrite of the header alone from one of the
// whole file.
const std::string DAT = dat_of("joe@hub.org", "Body names joe@hub.org.\n");

// Works out the expected text without the code under test: it drops each CR, replaces the domain
// in each line and, with header_only, stops doing so after the first empty line. The text must end
// with a line end, as anything after the last LF is lost.
std::string rewritten(const std::string& text, bool header_only) {
    std::string out, line;
    bool header = true;
    for (char ch : text) {
        if (ch == '\r') continue;
        line += ch;
        if (ch != '\n') continue;
        if (header) {
            // The search includes the at sign, so it does not find its own replacement:
            // "@sub.hub.org" does not contain "@hub.org", and the loop ends.
            size_t at;
            while ((at = line.find("@hub.org")) != std::string::npos) line.replace(at, 8, "@sub.hub.org");
        }
        if (header_only && line == "\n") header = false;
        out += line;
        line.clear();
    }
    return out;
}

struct JobFile {
    const char* name;
    std::string original, done;
};

// Where a job file's content may be after a fault: under its own name as it
// was or wholly rewritten, or as it was in a work file.
bool kept(const MailTree& t, const JobFile& f, bool failed_only) {
    const std::string spool = "c/waffle/spool/site1/";
    // Other content under the file's own name, such as a half-written one, is no loss yet: after a
    // kill the original may still be in a work file, so the search goes on.
    if (t.exists(spool + f.name)) {
        const std::string now = t.read(spool + f.name);
        if (now == f.original || now == f.done) return true;
    }
    if (failed_only) return false;  // after a failed step the content is back under its name
    for (const char* work : {"morvik.dat", "morvik.001", "morvik.002", "morvik.003"}) {
        if (t.exists(spool + work) && t.read(spool + work) == f.original) return true;
    }
    return false;
}

// Runs the whole program on a host with one job and a fault at a chosen operation. A clean run
// gives the number of operations, and the tests then repeat the run on a new host for each of
// them.
class RewriteFaults : public ::testing::Test {
protected:
    // The caller owns the result and puts it into a unique_ptr.
    static MailTree* fresh() {
        auto* t = new MailTree;
        t->config("MAIL", "");
        t->job("0042", XQT, DAT);
        return t;
    }
    const JobFile files[2] = {{"0042.xqt", XQT, rewritten(XQT, false)}, {"0042.dat", DAT, rewritten(DAT, true)}};

    // The point "0:none" lets the run pass without a fault while its operations are still counted.
    // The result is the upper end for the points "1:fail", "2:fail" and so on.
    int operations() {
        std::unique_ptr<MailTree> t(fresh());
        auto r = t->seam("0:none");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(t->in_spool("0042.xqt"), files[0].done);
        EXPECT_EQ(t->in_spool("0042.dat"), files[1].done);
        return t->seam_count();
    }
};

TEST_F(RewriteFaults, EveryFailingStepKeepsTheJob) {
    const int n = operations();
    // With a count near zero the loop below would test next to nothing and still report no lost
    // job.
    ASSERT_GT(n, 10);
    // Collects which messages came up over all the runs. A step whose failure is not met at any
    // operation would otherwise go unnoticed.
    std::set<std::string> seen;
    const char* messages[] = {"[MAIL XQT] Could not rename", "[MAIL DAT] Could not rename",
                              "Could not open >0042.xqt< for writing !", "Could not open >0042.dat< for writing !",
                              "Could not write >0042.xqt< !", "Could not write >0042.dat< !"};
    for (int k = 1; k <= n; ++k) {
        std::unique_ptr<MailTree> t(fresh());
        auto r = t->seam(std::to_string(k) + ":fail");
        for (const auto& f : files) EXPECT_TRUE(kept(*t, f, true)) << f.name << " failing operation " << k;
        for (const char* m : messages)
            if (contains(r.out, m)) seen.insert(m);
        // Stricter than kept(), which would also accept the rewritten text: a run that reports a
        // failed write must leave the old content.
        if (contains(r.out, "Could not write >0042.xqt<")) {
            EXPECT_EQ(t->in_spool("0042.xqt"), XQT) << "old content back under its name, operation " << k;
        }
    }
    EXPECT_EQ(seen.size(), std::size(messages)) << "every step's failure was met";
}

TEST_F(RewriteFaults, AKilledRunLeavesTheContentOnDiskAndTheNextRunKeepsIt) {
    const int n = operations();
    for (int k = 1; k <= n; ++k) {
        std::unique_ptr<MailTree> t(fresh());
        t->seam(std::to_string(k) + ":kill");
        bool done[2];
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(kept(*t, files[i], false)) << files[i].name << " killed at operation " << k;
            // Noted before the next run, which changes the tree. It decides which files are
            // checked again afterwards.
            done[i] = t->in_spool(files[i].name) == files[i].done;
        }
        auto again = t->seam("0:none");
        EXPECT_EQ(again.status, 0);
        // A file already rewritten is met again when the kill came before
        // the counter was raised; every other one is still kept.
        for (int i = 0; i < 2; ++i) {
            if (!done[i]) {
                EXPECT_TRUE(kept(*t, files[i], false)) << files[i].name << " after the run that followed " << k;
            }
        }
        // This name exists only if the second run found a work file of the killed one, and moving
        // it aside has to be logged.
        if (t->in_spool_exists("morvik.001")) {
            EXPECT_TRUE(contains(t->errlog(), "Leftover work file >morvik.dat< kept as >morvik.001< !")) << k;
        }
    }
}

}  // namespace

namespace {

// A host with two jobs to rewrite in one site, as a group of four files.
std::unique_ptr<MailTree> two_job_host() {
    auto t = std::make_unique<MailTree>();
    t->config("MAIL", "");
    t->job("0042", XQT, DAT);
    t->job("0043", xqt_of("joe", "amy@hub.org"), dat_of("joe@hub.org", "Second.\n"));
    return t;
}

// The rewrites of a site are put in place together, later than each job's
// screen line: a failure there is still reported within the line of its
// job, before the next job's, whose rewrite is not affected.
TEST(RewriteGroupFaults, FailureAtTheCommitIsReportedWhereItsJobStands) {
    std::unique_ptr<MailTree> clean(two_job_host());
    const auto r0 = clean->seam("0:none");
    ASSERT_EQ(r0.status, 0);
    // The clean run gives the number of operations to fail one by one; each failing run starts
    // from a new host with the same two jobs.
    const int n = clean->seam_count();
    int met = 0;
    for (int k = 1; k <= n; ++k) {
        std::unique_ptr<MailTree> t(two_job_host());
        const auto r = t->seam(std::to_string(k) + ":fail");
        const size_t failed = r.out.find("Could not write >0042.xqt< !");
        // Operations whose failure does not end in this message are passed over, so met has to
        // show at the end that at least one was tested.
        if (failed == std::string::npos) continue;
        ++met;
        const size_t next = r.out.find("Index: 43");
        // Without this stop a missing line for job 43 would go unseen below, since any offset
        // found is less than npos.
        ASSERT_NE(next, std::string::npos) << k;
        EXPECT_LT(failed, next) << "operation " << k << "\n" << r.out;
        EXPECT_NE(r.out.find("Index: 43 ...OK !"), std::string::npos) << "operation " << k << "\n" << r.out;
        EXPECT_EQ(t->in_spool("0042.xqt"), XQT) << "old content kept, operation " << k;
        EXPECT_EQ(t->in_spool("0043.xqt"), rewritten(xqt_of("joe", "amy@hub.org"), false)) << k;
    }
    EXPECT_GT(met, 0) << "a failure at the commit was met";
}

// A group's contents go to disk with one flush of their file system, or
// with a flush of each file where that could not tell of a failed write;
// when the flush of the file system fails, each file is flushed on its own
// and every rewrite still goes through.
TEST(RewriteGroupFlush, EitherWayEveryRewriteIsInPlace) {
    // Counts the operations of one kind in the trace. The blanks on both sides of the name keep a
    // search for "sync" from counting "syncfs" too.
    auto flushes = [](const MailTree& t, const char* op) {
        const std::string trace = t.read("trace");
        int n = 0;
        for (size_t at = trace.find(std::string(" ") + op + " "); at != std::string::npos;
             at = trace.find(std::string(" ") + op + " ", at + 1))
            ++n;
        return n;
    };
    auto check_rewritten = [](const MailTree& t, const std::string& what) {
        EXPECT_EQ(t.in_spool("0042.xqt"), rewritten(XQT, false)) << what;
        EXPECT_EQ(t.in_spool("0043.xqt"), rewritten(xqt_of("joe", "amy@hub.org"), false)) << what;
    };
    // Two equal hosts run with the two ways of flushing, so any difference in their screen output
    // comes from the flush.
    std::unique_ptr<MailTree> each(two_job_host()), together(two_job_host());
    const auto re = each->seam("0:none", {{"MVK_FAULT_SYNCFS", "each"}, {"MVK_FAULT_TRACE", each->path("trace")}});
    const auto rt =
        together->seam("0:none", {{"MVK_FAULT_SYNCFS", "together"}, {"MVK_FAULT_TRACE", together->path("trace")}});
    ASSERT_EQ(re.status, 0) << re.err;
    ASSERT_EQ(rt.status, 0) << rt.err;
    EXPECT_EQ(flushes(*each, "syncfs"), 0);
    EXPECT_EQ(flushes(*together, "syncfs"), 1) << "one group of four files";
    EXPECT_EQ(re.out, rt.out);
    check_rewritten(*each, "each");
    check_rewritten(*together, "together");

    // The flush of the file system fails: each file is flushed then.
    const std::string trace = together->read("trace");
    const size_t at = trace.find(" syncfs ");
    ASSERT_NE(at, std::string::npos);
    // The trace line that holds the flush begins with the operation's number, which serves as the
    // point to fail in the next run. If it is the first line, rfind gives npos, and adding 1 wraps
    // to 0, the start of the text.
    const int point = std::stoi(trace.substr(trace.rfind('\n', at) + 1));
    std::unique_ptr<MailTree> failed(two_job_host());
    const auto rf = failed->seam(std::to_string(point) + ":fail",
                                 {{"MVK_FAULT_SYNCFS", "together"}, {"MVK_FAULT_TRACE", failed->path("trace")}});
    EXPECT_EQ(rf.status, 0) << rf.err;
    EXPECT_EQ(rf.out, rt.out);
    // Two jobs with an execute file and a data file each make four files, so the fallback adds
    // exactly four single flushes to those of the run that went well.
    EXPECT_EQ(flushes(*failed, "sync"), flushes(*together, "sync") + 4) << failed->read("trace");
    check_rewritten(*failed, "after a failed flush of the file system");
}

}  // namespace
