// Tests of the spool scan: recipient rules, execute files, sender search,
// body length, the data-file search and whole runs over one site.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/services.h"

#include "telvarn/datafile_index.h"
#include "telvarn/settings.h"
#include "telvarn/spool_scan.h"

#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::HostTree;
using testing_support::TelvarnTree;
using testing_support::undate;

// Fixture for tests that call the scan functions inside the test process. Each test gets a fresh
// host tree; SetUp() makes its "c" directory the starting directory, so a file written as
// "c/mail.d" is opened as "mail.d". Error messages go to a file in the same tree, where errlog()
// reads them back. The whole runs further down use TelvarnTree and start the program instead.
class InTree : public ::testing::Test {
protected:
    void SetUp() override {
        dosfs::init(tree.drives(), tree.path("c"));
        mvk::set_errlog_path("C:\\errlog");
        // The settings are one object for the whole process. Without this reset, a test that turns
        // on enhanced logging would add trace output to the tests after it.
        telvarn::g() = telvarn::Settings{};
        // mailtype() is given no alias list by its caller, so the execute-file cases depend on
        // these names to shorten "joe@myhost" to "joe".
        telvarn::g().host_names = "myhost myhost.uucp";
    }
    // Dates are replaced by the word DATE, which lets the tests compare whole lines.
    std::string errlog() const { return undate(tree.read("c/errlog")); }
    HostTree tree;
};

struct RecipientCase {
    const char* name;
    const char* line;
    const char* recipient;
};

// The domain is looked up as a piece of the alias text, case counting: "host" is local because
// "myhost" contains it, "MYHOST" is not. An empty domain is contained in any text, so "joe@"
// becomes "joe". The recipient starts at position 8, behind "C rmail "; shorter lines, and an '@'
// at position 7, give an empty recipient. A bang path is shortened only for one local hop without
// '%' or '('; otherwise it stays whole.
TEST(Recipient, RulesAgainstTheAliasList) {
    const RecipientCase cases[] = {
        {"LocalDomain", "C rmail joe@myhost.uucp", "joe"},
        {"DomainInsideAnAlias", "C rmail joe@host", "joe"},
        {"CaseCounts", "C rmail joe@MYHOST", "joe@MYHOST"},
        {"OtherHost", "C rmail joe@otherhost", "joe@otherhost"},
        {"ExternalDomain", "C rmail user@example.com", "user@example.com"},
        {"DomainIsTheRestOfTheLine", "C rmail joe@myhost bob@myhost", "joe@myhost bob@myhost"},
        {"EmptyDomain", "C rmail joe@", "joe"},
        {"LocalBang", "C rmail myhost!joe", "joe"},
        {"OtherBang", "C rmail other!joe", "other!joe"},
        {"TwoHops", "C rmail a!b!joe", "a!b!joe"},
        {"BangWithPercent", "C rmail myhost!joe%x", "myhost!joe%x"},
        {"BangWithBracket", "C rmail myhost!joe(x)", "myhost!joe(x)"},
        {"PlainUser", "C rmail joe", "joe"},
        {"SevenCharacters", "C rmail", ""},
        {"EightCharacters", "C rmail ", ""},
        {"AtBeforeTheRecipient", "C rmail@myhost", ""},
    };
    for (const auto& c : cases) {
        // This test has no fixture, so it resets the shared settings itself before each case.
        telvarn::g() = telvarn::Settings{};
        EXPECT_EQ(telvarn::recipient_of(c.line, "myhost myhost.uucp"), c.recipient) << c.name;
    }
}

// The first trace line shows the address from the bang onward; the second shows the two parts on
// either side of it. The result is the same as without tracing.
TEST_F(InTree, BangPathIsTracedWithEnhancedLogging) {
    telvarn::g().enhanced_logging = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(telvarn::recipient_of("C rmail myhost!joe", "myhost"), "joe");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Adresse mit BANG gefunden <!joe>.\nDomain: myhost, User: joe\n");
}

// One execute file and the three results of mailtype(): whether it is a mail job, the recipient,
// and the data-file name that the spool is then searched for.
struct ExecuteCase {
    const char* name;
    std::string content;
    bool mail;
    const char* recipient;
    const char* named_data_file;
};

// The data-file name starts at the first digit of the F line and gets ".D" added: "siteA1234"
// gives "1234.D", but "site2A1234" gives "2A1234.D". Without a digit the name is empty and the job
// still counts as mail. Without an F line it is no mail job, although the recipient is filled in.
// Later lines replace earlier ones. In OneLineBothKinds the recipient is again cut at position 8,
// hence " C rmail x". LongLineInPieces shows that a line is read in pieces of 198 characters, so
// the second piece starts with "C rmail".
TEST_F(InTree, ExecuteFilesTellMailJobs) {
    const ExecuteCase cases[] = {
        {"Mail", "U joe site\r\nF D.siteA1234\r\nC rmail joe@myhost\r\n", true, "joe", "1234.D"},
        {"NoDataLine", "U joe site\r\nC rmail joe\r\n", false, "joe", ""},
        {"News", "F D.siteA1234\r\nC rnews\r\n", false, "", "1234.D"},
        {"LastLinesDecide", "F D.s1A0001\r\nC rmail a\r\nF D.sA0002\r\nC rmail b\r\n", true, "b", "0002.D"},
        {"DigitInTheSiteName", "F D.site2A1234\r\nC rmail joe\r\n", true, "joe", "2A1234.D"},
        {"RestOfTheLineStays", "F D.sA0001 X.sA0001\r\nC rmail joe\r\n", true, "joe", "0001 X.sA0001.D"},
        {"NoDigit", "F D.siteA\r\nC rmail joe\r\n", true, "joe", ""},
        {"OneLineBothKinds", "F D.sA12 C rmail x\r\n", true, " C rmail x", "12 C rmail x.D"},
        {"LongLineInPieces", "F D.sA0001\r\n" + std::string(198, 'x') + "C rmail joe\r\n",
         true, "joe", "0001.D"},
    };
    for (const auto& c : cases) {
        tree.write("c/job.x", c.content);
        // Fresh strings in each round, so that a result left from the case before cannot satisfy
        // this one.
        std::string recipient, named_data_file;
        EXPECT_EQ(telvarn::mailtype("job.x", recipient, named_data_file), c.mail) << c.name;
        EXPECT_EQ(recipient, c.recipient) << c.name;
        EXPECT_EQ(named_data_file, c.named_data_file) << c.name;
    }
}

// The return value is the same as for a news job; only the messages on the screen and in the error
// log tell a missing file apart.
TEST_F(InTree, MissingExecuteFileIsReported) {
    std::string recipient, named_data_file;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(telvarn::mailtype("GONE.X", recipient, named_data_file));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Coud not open >GONE.X<\n");
    EXPECT_EQ(errlog(), "DATE -- MAILTYPE: Could not open file <GONE.X> for reading.\r\n");
}

struct SenderCase {
    const char* name;
    std::string data;
    const char* sender;
};

// Only lines that start with "From:" or "From " count, and only up to the first empty line. The
// first "From:" line ends the search, while a later envelope line replaces an earlier one. If the
// text has an '@', the sender is the piece around it up to the nearest brackets: "Joe <joe>
// (joe@y)" gives "joe@y", and "joe@y <x" gives " joe@y ". Otherwise the whole rest is kept, with
// its leading blank. A line of 198 characters fills one read, so its line end arrives alone and
// passes for the empty line; 197 characters still fit.
TEST_F(InTree, SenderFromTheHeader) {
    const std::string long_line = std::string(198, 'x') + "\r\n";
    const SenderCase cases[] = {
        {"AngleBrackets", "From: Joe <joe@otherhost>\r\n\r\nbody\r\n", "joe@otherhost"},
        {"Parentheses", "From: joe@otherhost (Joe)\r\n\r\n", " joe@otherhost "},
        {"PlainKeepsItsBlank", "From: joe\r\n\r\n", " joe"},
        {"NoFromLine", "Subject: x\r\n\r\nFrom: late@x\r\n", "UNKNOWN-ERR"},
        {"Envelope", "From joe Tue Mar  8 10:15:02 1994\r\nSubject: x\r\n\r\n", "joe Tue Mar  8 10:15:02 1994"},
        {"FromLineWinsOverEnvelope", "From uucp Tue\r\nFrom: <ann@x.org>\r\n\r\n", "ann@x.org"},
        {"FirstFromLineEndsTheSearch", "From: a@x\r\nFrom: b@y\r\n\r\n", " a@x"},
        {"LaterEnvelopeLineWins", "From a@x Mon\r\nFrom b@y Tue\r\n\r\n", "b@y Tue"},
        {"FieldEndingInFrom", "X-Original-From: evil@x\r\nFrom: joe@y\r\n\r\n", " joe@y"},
        {"ResentFrom", "Resent-From: evil@x\r\n\r\n", "UNKNOWN-ERR"},
        {"DkimContinuation", "DKIM-Signature: v=1;\r\n\th=From:To:Subject;\r\nFrom: joe@y\r\n\r\n", " joe@y"},
        {"FromInSubject", "Subject: Re: From here\r\nFrom: joe@y\r\n\r\n", " joe@y"},
        {"LowerCaseFrom", "from: joe@y\r\n\r\n", "UNKNOWN-ERR"},
        {"NoBlankLine", "Subject: x\r\nFrom: joe@y\r\n", " joe@y"},
        {"EmptyFile", "", "UNKNOWN-ERR"},
        {"AngleWithoutAt", "From: Joe <joe> (joe@y)\r\n\r\n", "joe@y"},
        {"AtBeforeAngle", "From: joe@y <x\r\n\r\n", " joe@y "},
        {"Line198EndsTheHeader", long_line + "From: joe@y\r\n\r\n", "UNKNOWN-ERR"},
        {"Line197IsOneLine", std::string(197, 'x') + "\r\nFrom: joe@y\r\n\r\n", " joe@y"},
        {"LoneCarriageReturnStays", "From: joe\r\r\n\r\n", " joe\r"},
    };
    for (const auto& c : cases) {
        tree.write("c/mail.d", c.data);
        dosfs::File f("mail.d", dosfs::Mode::ReadText);
        ASSERT_TRUE(f) << c.name;
        std::string from;
        telvarn::get_sender(f, from);
        EXPECT_EQ(from, c.sender) << c.name;
        // get_body_len() is called next on the same open file, so the position has to be back at
        // the start.
        EXPECT_EQ(f.tell(), 0) << c.name << ": left at its start";
        // Reading a byte checks the real position as well as the reported one. The cast keeps a
        // byte above 127 from being compared as a negative number, and an empty file gives -1.
        EXPECT_EQ(f.get(), c.data.empty() ? -1 : static_cast<unsigned char>(c.data[0])) << c.name;
    }
}

struct BodyCase {
    const char* name;
    std::string data;
    long long body;
};

// The length is counted in bytes on disk even though the file is opened as text: "ab" with a
// two-byte line end is 4, with a one-byte line end 3. Without an empty line the whole file counts,
// here 9 + 12 = 21. Lines are read in longer pieces than in the sender search: 198 characters do
// no harm here, 498 do.
TEST_F(InTree, BodyLengthBehindTheHeader) {
    const BodyCase cases[] = {
        {"TwoByteLineEnds", "From: a\r\n\r\nab\r\n", 4},
        {"OneByteLineEnds", "From: a\n\nab\n", 3},
        {"NoBlankLine", "From: a\r\nSubject: b\r\n", 21},
        {"EmptyFile", "", 0},
        {"EmptyBody", "From: a\r\n\r\n", 0},
        {"HeaderLine198IsNotABlankLine", std::string(198, 'x') + "\r\n\r\nbody\r\n", 6},
        // Its line end is read as the empty line that ends the header.
        {"HeaderLine498", std::string(498, 'x') + "\r\nmore\r\n\r\nb\r\n", 6 + 2 + 3},
    };
    for (const auto& c : cases) {
        tree.write("c/mail.d", c.data);
        dosfs::File f("mail.d", dosfs::Mode::ReadText);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(telvarn::get_body_len(f), c.body) << c.name;
        EXPECT_EQ(f.tell(), 0) << c.name;
    }
}

// Both functions run in turn on one open file, as for a job. The screen gets the steps only; the
// sender found and the length appear in the error log. The sender is logged with its leading
// blank.
TEST_F(InTree, SenderAndBodyAreTracedWithEnhancedLogging) {
    telvarn::g().enhanced_logging = true;
    tree.write("c/mail.d", "From: joe@y\r\n\r\nab\r\n");
    dosfs::File f("mail.d", dosfs::Mode::ReadText);
    std::string from;
    testing::internal::CaptureStdout();
    telvarn::get_sender(f, from);
    EXPECT_EQ(telvarn::get_body_len(f), 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "From:-Line found, exit search loop....\nGET_BODY_LEN: end oh mailheader found....\n");
    EXPECT_EQ(errlog(),
              "DATE -- GET_SENDER: From:-line found, exit search loop.\r\n"
              "DATE -- GET_SENDER: Mail is from: < joe@y>.\r\n"
              "DATE -- GET_BODY_LEN: end of mailheader found\r\n"
              "DATE -- GET_BODY_LEN: Length: <4>\r\n");
}

// Reference for the index: a plain walk through the names that returns the first position whose
// name contains the part, or the same "none" value as the index.
size_t naive_first(const std::vector<std::string>& names, const std::string& part) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(part) != std::string::npos) return i;
    return telvarn::DataFileIndex::none;
}

// Position decides, not the closeness of the match: "1234.D" gives 0, because "01234.D" contains
// it and stands before the exact name. "X.D" gives 2 for the same reason, through "1234.DX.D".
// Parts that do not end in the index's suffix, such as "1234" or "DX", and the empty part must be
// answered too.
TEST(DataFileIndex, FirstNameInOrderThatContainsThePart) {
    const std::vector<std::string> names = {"01234.D", "1234.D", "1234.DX.D", "5555.D", "A5555.D", "X.D", "Y1234.D"};
    const telvarn::DataFileIndex index(names, ".D");
    const struct {
        const char* part;
        size_t want;
    } cases[] = {
        {"1234.D", 0}, {"01234.D", 0}, {"5555.D", 3}, {"A5555.D", 4}, {"234.D", 0}, {".D", 0},
        {"9999.D", telvarn::DataFileIndex::none}, {"1234.DX.D", 2}, {"X.D", 2}, {"1234", 0}, {"DX", 2}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(index.first_containing(c.part), c.want) << c.part;
}

// Compares the index with naive_first() on a list large enough for many names to share a number or
// contain one another.
TEST(DataFileIndex, AgreesWithAPlainSearchOnAManyJobSpool) {
    std::vector<std::string> names;
    // 7919 has no common factor with 20000, so the numbers come in scattered order and repeat only
    // after 20000 steps, then in another of the three name forms. The largest product is about 237
    // million and fits an int.
    for (int i = 0; i < 30000; ++i) {
        char name[32];
        // Names that contain each other: "X12.D" holds "12.D", "112.D" holds "12.D".
        std::snprintf(name, sizeof name, i % 3 == 0 ? "X%d.D" : i % 3 == 1 ? "%d.D" : "%d.D.D", (i * 7919) % 20000);
        names.push_back(name);
    }
    // Sorted before the index is built, since both searches report positions in this same list.
    std::sort(names.begin(), names.end());
    const telvarn::DataFileIndex index(names, ".D");
    // The numbers in the names stay below 20000, so the queries above that also cover the case of
    // no match.
    for (int q = 0; q < 25000; q += 7) {
        const std::string part = std::to_string(q) + ".D";
        EXPECT_EQ(index.first_containing(part), naive_first(names, part)) << part;
    }
}

// ---- whole runs over one site

const char* const MAIL = "From: Ann <ann@site1.org>\r\nSubject: hi\r\n\r\nHello\r\n";

// Keeps only the first mail line, with its line end, and so leaves the totals block out of the
// comparison.
std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n") + 2); }

TEST(TelvarnScan, DataFileFoundByTheNameItContains) {
    TelvarnTree t;
    t.write("c/waffle/spool/site1/0007.X", "F D.siteA1234\r\nC rmail joe\r\n");
    t.write("c/waffle/spool/site1/X1234.D", "From: first@x\r\n\r\n");
    t.write("c/waffle/spool/site1/Y1234.D", "From: second@x\r\n\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(t.maillog(), "DATE Site: site1, To: joe, From:  first@x, Len: 17\r\n"
                           "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 17\r\n\r\n");
}

// Both the "*.x" pattern and the data-file search ignore case: "0007.D" is found inside
// "d.site1a0007.d".
TEST(TelvarnScan, LowerCaseNamesOnDiskAreFound) {
    TelvarnTree t;
    t.write("c/waffle/spool/site1/0007.x", "F D.siteA0007\r\nC rmail joe\r\n");
    t.write("c/waffle/spool/site1/d.site1a0007.d", "From: a@x\r\n\r\n");
    t.telvarn();
    EXPECT_EQ(first_line(t.maillog()), "DATE Site: site1, To: joe, From:  a@x, Len: 13\r\n");
}

// Five ways for a job to drop out. Only the one whose F line yields no name is reported in the
// error log; the missing data file passes without a message. 0005.XQT names a data file that does
// exist, so it would show up in the log if the pattern let it through.
TEST(TelvarnScan, JobsThatAreNotCounted) {
    TelvarnTree t;
    t.write("c/waffle/spool/site1/0001.X", "F D.siteA0001\r\nC rnews\r\n");        // news
    t.write("c/waffle/spool/site1/0001.D", MAIL);
    t.write("c/waffle/spool/site1/0002.X", "U x\r\nC rmail joe\r\n");               // no data file line
    t.write("c/waffle/spool/site1/0003.X", "F D.siteA0003\r\nC rmail joe\r\n");    // data file missing
    t.write("c/waffle/spool/site1/0004.X", "F D.siteA\r\nC rmail joe\r\n");         // no data-file name
    t.write("c/waffle/spool/site1/0005.XQT", "F D.siteA0001\r\nC rmail joe\r\n");  // not "*.x"
    const auto before = t.snapshot();
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Now new email was found, no maillogfile reorganisation needed."), std::string::npos);
    EXPECT_EQ(t.maillog(), "");
    EXPECT_EQ(t.errlog(), "DATE -- WORK_IN_SPOOLDIR: Job <0004.X> names no data file, not counted.\r\n");
    // The run itself makes these two files, the empty mail log and the error log. Everything else,
    // the spool included, has to match the earlier snapshot.
    auto after = t.snapshot();
    after.erase("c/waffle/admin/mailcnt");
    after.erase("c/waffle/admin/telvarn");
    EXPECT_EQ(after, before) << "the spool is left as it was";
}

TEST(TelvarnScan, UnreadableDataFileGivesTheFerrLine) {
    TelvarnTree t;
    t.write("c/waffle/spool/site1/0001.X", "F D.siteA0001\r\nC rmail joe@hub.org\r\n");
    const std::string data = t.path("c/waffle/spool/site1/0001.D");
    if (geteuid() == 0) {
        // Root reads any file of its own; a write-only kernel setting is not readable even for root.
        ASSERT_EQ(symlink("/proc/sys/vm/compact_memory", data.c_str()), 0);
    } else {
        t.write("c/waffle/spool/site1/0001.D", MAIL);
        chmod(data.c_str(), 0);
    }
    // Tries whether the file really cannot be read. If it can, the test has nothing to show and is
    // skipped rather than failed.
    if (std::FILE* probe = std::fopen(data.c_str(), "rb")) {
        std::fclose(probe);
        GTEST_SKIP() << "no unreadable file can be made here";
    }
    auto r = t.telvarn();
    // Unlike the usual screen line, this one has no angle brackets around the sender and the
    // length.
    EXPECT_NE(r.out.find("Site: >site1<, To: >joe<, From: FERR, Len: 0\n"), std::string::npos) << r.out;
    // The unreadable mail still gets its log line and a total, both with length 0.
    EXPECT_EQ(t.maillog(), "DATE Site: site1, To: joe, From: FERR, Len: 0\r\n"
                           "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 0\r\n\r\n");
}

// The job list x.ok was left in the spool by an earlier run. 0001.X is both in the list and on
// disk and must not be counted twice; GONE.X is only in the list, so opening it fails and the run
// goes on.
TEST(TelvarnScan, LeftoverJobListIsHonouredAndRemoved) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe", MAIL);
    t.write("c/waffle/spool/site1/x.ok", "0001.X\r\nGONE.X\r\n");
    auto r = t.telvarn();
    EXPECT_NE(r.out.find("Coud not open >GONE.X<\n"), std::string::npos);
    EXPECT_EQ(t.errlog(), "DATE -- MAILTYPE: Could not open file <GONE.X> for reading.\r\n");
    const std::string log = t.maillog();
    EXPECT_NE(log.find("To: joe, From"), std::string::npos);
    // First and last position being equal means one occurrence; the check before it rules out that
    // both are "not found".
    EXPECT_EQ(log.find("To: joe, From"), log.rfind("To: joe, From")) << "counted once";
    EXPECT_FALSE(t.exists("c/waffle/spool/site1/x.ok"));
}

// A run that completes an interrupted one logs only the mail that the
// interrupted run had not logged (its journal names what it had), and
// summarises the log; a complete run leaves no journal.
TEST(TelvarnScan, RunCompletesAnInterruptedOne) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe", MAIL);
    t.job("site1", "0002", "C rmail ann", MAIL);
    // The length matches what the run computes for MAIL: 27 + 13 + 2 + 7 = 49 bytes. The total for
    // joe is therefore the same whichever run logged the mail.
    const std::string logged = "01-Jan-2000 10:00 Site: site1, To: joe, From: ann@site1.org, Len: 49\r\n";
    t.write("c/waffle/admin/mailcnt", logged);
    // The journal marks 0001.X as logged, so only 0002.X is left to do, although both stand in the
    // job list.
    t.write("c/waffle/admin/telvarn.jnl", testing_support::journal_text({{"site1", "0001.X", "", ""}}));
    t.write("c/waffle/spool/site1/x.ok", "0001.X\r\n0002.X\r\n");
    auto r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    const std::string log = t.maillog();
    // The first "To: joe" anywhere is also the last one in a mail line, so joe has a single mail
    // line; his total comes after it.
    EXPECT_EQ(log.find("To: joe"), log.rfind("To: joe, From")) << "logged once\n" << log;
    EXPECT_NE(log.find("DATE Site: site1, To: ann, From: ann@site1.org, Len: 49\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Total:   To: joe, Sum: 49\r\nTotal:   To: ann, Sum: 49\r\n"), std::string::npos) << log;
    EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.jnl"));
    EXPECT_FALSE(t.exists("c/waffle/spool/site1/x.ok"));

    // The interrupted run had logged everything: the summary still comes.
    TelvarnTree u;
    u.job("site1", "0001", "C rmail joe", MAIL);
    u.write("c/waffle/admin/mailcnt", logged);
    u.write("c/waffle/admin/telvarn.jnl", testing_support::journal_text({{"site1", "0001.X", "", ""}}));
    r = u.telvarn();
    // No new mail is found here, yet the log is summarised, because the journal shows that the
    // earlier run did not get that far.
    EXPECT_NE(r.out.find("Reorganisation of maillogfile started"), std::string::npos) << r.out;
    EXPECT_EQ(u.maillog(), undate(logged) + "\r\nAmount:________DATE\r\nTotal:   To: joe, Sum: 49\r\n\r\n");
}

// 0001.X is already in the leftover list and 0002.X is not. Only the added one is traced as found,
// on the screen and in the error log, and the listed one is worked first.
TEST(TelvarnScan, OnlyNewlyListedJobsAreTracedAsFound) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe", MAIL);
    t.job("site1", "0002", "C rmail ann", MAIL);
    t.write("c/waffle/spool/site1/x.ok", "0001.X\r\n");
    auto r = t.telvarn({{"MVKDEBUG", "1"}});
    EXPECT_EQ(r.out.find(".X-File found: <0001.X>\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Changing to spool directory: <site1>\n.X-File found: <0002.X>\n"
                         "Site: >site1<, X-File: >0001.X<\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(t.errlog().find(".X-file found: <0001.X>"), std::string::npos) << t.errlog();
    EXPECT_NE(t.errlog().find("DATE -- WORK_IN_SPOOLDIR: .X-file found: <0002.X>.\r\n"), std::string::npos);
    const std::string log = t.maillog();
    EXPECT_LT(log.find("To: joe, From"), log.find("To: ann, From")) << "the listed job first, each once";
    EXPECT_EQ(log.find("To: joe, From"), log.rfind("To: joe, From"));
}

// The job names 0002.D, so the search passes 0001.D with one "NO MATCH" line. The data file starts
// with an empty line: the header ends at once, the sender is unknown, and the length is 2 + 6 = 8.
// The news job after it gets no further than its return value.
TEST(TelvarnScan, EnhancedLoggingTracesEachJob) {
    TelvarnTree t;
    t.write("c/waffle/spool/site1/0001.X", "F D.siteA0002\r\nC rmail joe\r\n");
    t.write("c/waffle/spool/site1/0001.D", "x\r\n");
    t.write("c/waffle/spool/site1/0002.D", "\r\nbody\r\n");
    t.write("c/waffle/spool/site1/0003.X", "C rnews\r\n");
    auto r = t.telvarn({{"MVKDEBUG", "1"}});
    EXPECT_NE(r.out.find(".X-File found: <0001.X>\n.X-File found: <0003.X>\n"
                         "Site: >site1<, X-File: >0001.X<\n"
                         "TOUSER: <joe>, DAT-FILE: <0002.D>.\n"
                         "NO MATCH: Searching next .D-File .....\n"
                         "End of header found !\n"
                         "Site: >site1<, To: >joe<, From: >UNKNOWN-ERR<, Len: >8<\n"
                         "Site: >site1<, X-File: >0003.X<\n"
                         "Returnvalue 0 for Mail-Search.. -> e.g. News....\n"
                         "X-List-File closed for site <site1> !\n"
                         "File X.OK removed for site <site1> !\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(t.errlog().find("DATE -- WORK_IN_SPOOLDIR: .X-file found: <0001.X>.\r\n"), std::string::npos);
    EXPECT_NE(t.errlog().find("DATE -- WORK_IN_SPOOLDIR: File X.OK deleted for site <site1>.\r\n"), std::string::npos);
}

// The site's spool holds no execute file, so no job list is made, and the failed attempt to open
// one is reported as a normal outcome.
TEST(TelvarnScan, SiteWithoutJobsIsTracedWithEnhancedLogging) {
    TelvarnTree t;
    auto r = t.telvarn({{"MVKDEBUG", "1"}});
    EXPECT_NE(r.out.find("Cannot open X.OK, maybe it was not created because of no data..\n"), std::string::npos);
    EXPECT_NE(t.errlog().find("Cannot open X.OK, maybe it was not created because of no data.\r\n"),
              std::string::npos);
}

}  // namespace
