// The accounting log and its summary: the pieces, the line classes, the
// summary's totals and kept lines, hostile names that must change no total
// and drop no line, and a failure or crash at every step of the rewrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "common/platform/dosfs.h"
#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/run/settings.h"

#include "tests/morvik/mail_tree.h"

namespace {

using morvik::AmountLineKind;
using testing_support::crlf;
using testing_support::dat_of;
using testing_support::HostTree;
using testing_support::MailTree;
using testing_support::undate;
using testing_support::xqt_of;

// Checks the accounting log at three levels: the writer and the summary called in this process,
// the classing of single lines, and whole runs of the program. The writer appends a record in
// pieces, a sender half first and the length after it, so most cases ask what happens when a piece
// is absent, cut off or made of hostile text. The summary moves the log to a work file and writes
// it anew, with the records first and one block of totals at the end. Records ahead of the first
// block head count as already summed, which keeps repeated runs from charging twice. The
// in-process tests share global settings, and expected texts have DATE where undate replaced the
// time.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs writer and summary in this process on a tree of its own, with the log at the root of drive
// C:. State the writer keeps outside Settings is not reset here; tests that depend on it call
// reset_amount_log_state themselves.
class Accounting : public ::testing::Test {
protected:
    // The drives are mapped first, so that the DOS paths set below lead into this test's tree. The
    // settings start from their defaults, and only the accounting switch and the log path are
    // changed.
    void SetUp() override {
        dosfs::init(tree.drives(), tree.path("c"));
        mvk::set_errlog_path("C:\\errlog");
        morvik::g() = morvik::Settings{};
        morvik::g().accounting_on = true;
        morvik::g().accounting_log = "C:\\mailadm";
    }
    // Puts the defaults back so that a later test does not inherit the log path or the trace
    // switch.
    void TearDown() override { morvik::g() = morvik::Settings{}; }

    std::string amounts() const { return undate(tree.read("c/mailadm")); }
    // The file is written on the host, past dosfs, so the directory listings it remembers must be
    // dropped before it looks for the log again.
    void log_file(const std::string& text) const {
        tree.write("c/mailadm", text);
        dosfs::forget_listings();
    }
    // One internal sender's record through the writer.
    static void record(const std::string& user, const std::string& to, long long length) {
        // Type 1 writes the sender half without a line end and type 2 completes that line, so the
        // order matters. record("joe", "bob", 1234) gives "DATE U: <joe>, M: <bob>, S: <site1>,
        // Len: <1234>".
        morvik::write_useramount(user, to, 0, 1);
        morvik::write_useramount("site1", "none", length, 2);
    }
    // Rewrites the log and returns its new text with the dates masked. What the summary prints is
    // caught in screen, so a test can check the two apart.
    std::string summary() {
        testing::internal::CaptureStdout();
        // The bare name reaches the same c/mailadm that the writer is given as C:\mailadm.
        EXPECT_EQ(morvik::eval_amountfile("mailadm"), 1);
        screen = testing::internal::GetCapturedStdout();
        return amounts();
    }

    HostTree tree;
    std::string screen;
};

// The first text means something else from type to type: the sender in 1 and 6, the site in 2, the
// user of a total in 4. Type 8 is none of the pieces; it writes nothing and still returns 1.
TEST_F(Accounting, EachPieceAndItsText) {
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {1, "DATE U: <joe>, M: <bob>, "},         {2, "S: <joe>, Len: <1234>\r\n"},
        {3, "\r\nAmount:________DATE\r\n"},       {4, "Total:   U: <joe> , Sum: <1234>\r\n"},
        {5, "\r\n"},                              {6, "DATE From: <joe>, To: <bob>, "},
        {7, "Laenge: <1234>\r\n"},                {8, ""},
    };
    for (const auto& c : cases) {
        // Emptied for each type, so that the comparison sees one piece alone.
        log_file("");
        EXPECT_EQ(morvik::write_useramount("joe", "bob", 1234, c.type), 1) << c.type;
        EXPECT_EQ(amounts(), c.text) << c.type;
    }
}

// An internal record is one line made of types 1 and 2. A routed one takes two lines: type 7 ends
// the line type 6 began, so the site piece that follows stands on a line of its own.
TEST_F(Accounting, InternalAndRoutedRecords) {
    record("joe", "bob", 1234);
    morvik::write_useramount("far@away.net", "bob", 0, 6);
    morvik::write_useramount("none", "none", 99, 7);
    morvik::write_useramount("site1", "none", 100, 2);
    EXPECT_EQ(amounts(), "DATE U: <joe>, M: <bob>, S: <site1>, Len: <1234>\r\n"
                         "DATE From: <far@away.net>, To: <bob>, Laenge: <99>\r\n"
                         "S: <site1>, Len: <100>\r\n");
}

TEST_F(Accounting, UnreachableLogLosesThePieceSilently) {
    morvik::g().accounting_log = "C:\\nowhere\\mailadm";
    testing::internal::CaptureStdout();
    // The return value 0 is the one sign of the loss: neither the screen nor the error log gets a
    // message.
    EXPECT_EQ(morvik::write_useramount("joe", "bob", 0, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(tree.exists("c/errlog"));
}

TEST_F(Accounting, LineEndsInTextsBecomeBlanks) {
    // Each CR and each LF becomes one blank, so "\r\n" leaves two. Kept as it is, the line end
    // would let a recipient start a line that the summary reads as a total for ann.
    morvik::write_useramount("jo\ne", "a\r\nTotal:   U: <ann> , Sum: <9>", 0, 1);
    morvik::write_useramount("site1", "none", 5, 2);
    EXPECT_EQ(amounts(), "DATE U: <jo e>, M: <a  Total:   U: <ann> , Sum: <9>>, S: <site1>, Len: <5>\r\n");
}

TEST_F(Accounting, TextsEndAtANulByte) {
    morvik::g().enhanced_logging = true;
    // The explicit lengths carry the NUL and the text behind it into the strings; built from the
    // plain literals they would already end at the NUL and the test would show nothing.
    morvik::write_useramount(std::string("jo\0e", 4), std::string("bob\0, Len: <9>", 15), 0, 1);
    morvik::write_useramount("site1", "none", 5, 2);
    EXPECT_EQ(amounts(), "DATE U: <jo>, M: <bob>, S: <site1>, Len: <5>\r\n");
    // The trace is cut at the NUL too, so it shows the same names as the log.
    EXPECT_EQ(undate(tree.read("c/errlog")), "DATE -- Function: write_useramount(jo,bob,0,1);\r\n"
                                             "DATE -- Function: write_useramount(site1,none,5,2);\r\n");
}

TEST_F(Accounting, EnhancedLoggingTracesEachPiece) {
    morvik::g().enhanced_logging = true;
    morvik::write_useramount("joe", "bob", 7, 2);
    // The trace shows the arguments as passed, including bob, which a type 2 piece does not write
    // to the log.
    EXPECT_EQ(undate(tree.read("c/errlog")), "DATE -- Function: write_useramount(joe,bob,7,2);\r\n");
}

TEST_F(Accounting, OpenSenderHalfIsEndedWithALengthOfZero) {
    // With no sender half waiting, the call must not even create the log.
    morvik::close_open_record("site1");
    EXPECT_FALSE(tree.exists("c/mailadm")) << "nothing open";
    morvik::write_useramount("rnews", "bob", 0, 1);
    morvik::close_open_record("site1");
    // The first call has already ended the half, so this one must add nothing.
    morvik::close_open_record("site1");
    record("ann", "bob", 50);
    EXPECT_EQ(amounts(), "DATE U: <rnews>, M: <bob>, S: <site1>, Len: <0>\r\n"
                         "DATE U: <ann>, M: <bob>, S: <site1>, Len: <50>\r\n");
}

// The log stays open between appends: one rotated away between two
// records (a new file put in its place) gets the later record.
TEST_F(Accounting, RotatedLogGetsTheNextRecord) {
    // Forgets a log or an open record left over from an earlier test.
    morvik::reset_amount_log_state();
    record("joe", "bob", 5);
    // Renamed on the host behind the writer's back. The name now leads to another file than the
    // one the writer has open, and the writer has to notice that before its next append.
    std::filesystem::rename(tree.path("c/mailadm"), tree.path("c/mailadm.old"));
    tree.write("c/mailadm", "");
    record("ann", "bob", 7);
    EXPECT_EQ(undate(tree.read("c/mailadm.old")), "DATE U: <joe>, M: <bob>, S: <site1>, Len: <5>\r\n");
    EXPECT_EQ(amounts(), "DATE U: <ann>, M: <bob>, S: <site1>, Len: <7>\r\n");
}

// The mail scan holds each job's record: its pieces reach the log in one
// append, so a run killed between them leaves no half record.
TEST_F(Accounting, HeldRecordReachesTheLogWholeOrNotAtAll) {
    morvik::reset_amount_log_state();
    morvik::hold_amount_record();
    morvik::write_useramount("far@away.net", "bob", 0, 6);
    morvik::write_useramount("none", "none", 99, 7);
    // The pieces wait in memory while the hold lasts, and even the one that completes the record
    // does not write them. release_amount_record puts them into the log together.
    EXPECT_FALSE(tree.exists("c/mailadm")) << "nothing on disk yet";
    morvik::write_useramount("site1", "none", 100, 2);
    EXPECT_FALSE(tree.exists("c/mailadm"));
    EXPECT_TRUE(morvik::release_amount_record());
    EXPECT_EQ(amounts(), "DATE From: <far@away.net>, To: <bob>, Laenge: <99>\r\nS: <site1>, Len: <100>\r\n");

    // A sender half without its length: ended with 0 by the scan, in the same append.
    morvik::hold_amount_record();
    morvik::write_useramount("rnews", "bob", 0, 1);
    // Works on the held pieces: the half gets its length of 0 in memory, so the log never shows it
    // open.
    morvik::close_open_record("site1");
    EXPECT_TRUE(morvik::release_amount_record());
    EXPECT_TRUE(contains(amounts(), "DATE U: <rnews>, M: <bob>, S: <site1>, Len: <0>\r\n"));

    // A record dropped (the job was charged by the run before) leaves nothing.
    const std::string before = amounts();
    morvik::hold_amount_record();
    record("joe", "bob", 5);
    morvik::drop_amount_record();
    // After the drop there is no sender half left either, so this must not write a length that
    // belongs to nobody.
    morvik::close_open_record("site1");
    EXPECT_FALSE(morvik::release_amount_record()) << "nothing held";
    EXPECT_EQ(amounts(), before);
    // Without a hold every piece goes to the log at once, as before.
    morvik::write_useramount("ann", "bob", 0, 1);
    // A sender half alone is enough to see that the hold did not outlast its release or drop.
    EXPECT_TRUE(contains(amounts(), "DATE U: <ann>, M: <bob>, "));
}

// The writer starts a new line before its first record when the log ends in the middle of one.
// Otherwise ann's record would continue joe's line, and the summary, which takes the last length
// of a line, would charge her 50 to joe.
TEST_F(Accounting, LineLeftUnfinishedByAKilledRunIsEndedFirst) {
    log_file("01-Jan-2000 10:00 U: <joe>, M: <a>, ");
    record("ann", "bob", 50);
    EXPECT_EQ(amounts(), "DATE U: <joe>, M: <a>, \r\nDATE U: <ann>, M: <bob>, S: <site1>, Len: <50>\r\n");
}

// The start of the line decides its class, and a record needs the full date form: a day of one
// digit makes it Other. The user ends at the first ">", and the value is the last Len or Sum in
// the line, so text between them cannot replace it. Without a closing bracket there is no user;
// without a length the value is 0. A routed record has neither, even with "Laenge: <5>".
TEST(AmountLines, ClassesByStructure) {
    const std::string d = "05-Mar-1994 14:07";
    const struct {
        std::string line;
        AmountLineKind kind;
        bool has_user;
        const char* user;
        long long value;
    } cases[] = {
        {"Amount:________" + d, AmountLineKind::BlockHead, false, "", 0},
        {"Total:   U: <joe> , Sum: <1234>", AmountLineKind::OldTotal, true, "joe", 1234},
        {d + " U: <joe>, M: <bob>, S: <s>, Len: <1234>", AmountLineKind::InternalRecord, true, "joe", 1234},
        {d + " From: <x>, To: <bob>, Laenge: <5>", AmountLineKind::RoutedRecord, false, "", 0},
        {"S: <s>, Len: <5>", AmountLineKind::Other, false, "", 0},
        {"", AmountLineKind::Other, false, "", 0},
        {"x Amount: y", AmountLineKind::Other, false, "", 0},
        {"x Total:   U: <a> , Sum: <5>", AmountLineKind::Other, false, "", 0},
        {"5-Mar-1994 14:07 U: <joe>, M: <b>, S: <s>, Len: <5>", AmountLineKind::Other, false, "", 0},
        // Texts from jobs inside a line change neither its class nor its value.
        {d + " U: <joe>, M: <Total:   U: <ann> , Sum: <999>, Len: <999>>, S: <s>, Len: <7>",
         AmountLineKind::InternalRecord, true, "joe", 7},
        {d + " U: <joe>, M: <Amount:>, S: <s>, Len: <7>", AmountLineKind::InternalRecord, true, "joe", 7},
        {d + " From: <Total:   U: <joe> , Sum: <99999>>, To: <M: U: <x>, Len: <9>>, Laenge: <5>",
         AmountLineKind::RoutedRecord, false, "", 0},
        {"Total:   U: <a , Sum: <99> , Sum: <5>", AmountLineKind::OldTotal, true, "a , Sum: <99", 5},
        {d + " U: <joe", AmountLineKind::InternalRecord, false, "", 0},
        {d + " U: <joe>, M: <b>, ", AmountLineKind::InternalRecord, true, "joe", 0},
        {"Total:   U: <big> , Sum: <9000000000>", AmountLineKind::OldTotal, true, "big", 9000000000LL},
    };
    for (const auto& c : cases) {
        const morvik::AmountLine got = morvik::classify_amount_line(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.has_user, c.has_user) << c.line;
        EXPECT_EQ(got.user, c.user) << c.line;
        EXPECT_EQ(got.value, c.value) << c.line;
    }
}

// Complete records with a fixed date and their line ends. The summary keeps such lines byte for
// byte, so they can also be searched for in a log whose dates are not masked.
const char* const JOE = "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <s1>, Len: <100>\r\n";
const char* const ANN = "05-Mar-1994 14:07 U: <ann>, M: <bob>, S: <s1>, Len: <50>\r\n";

TEST_F(Accounting, SummaryOfAnEmptyLog) {
    log_file("");
    // Even without records the log gets a block head between two blank lines.
    EXPECT_EQ(summary(), "\r\nAmount:________DATE\r\n\r\n");
    EXPECT_EQ(screen, "");
    EXPECT_FALSE(tree.exists("c/tmpmadm.mvk"));
}

// The first run sums the records, the second starts from the totals in the block and adds what was
// appended behind it. ann gets 50 + 20 = 70, while joe stays at 100 because his record now stands
// ahead of the block. The old block is replaced, so there is one block again.
TEST_F(Accounting, TotalsAreCumulativeOverRuns) {
    log_file(std::string(JOE) + ANN);
    EXPECT_EQ(summary(), undate(std::string(JOE) + ANN) +
                             "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <100>\r\n"
                             "Total:   U: <ann> , Sum: <50>\r\n\r\n");
    record("ann", "amy", 20);
    record("bob", "amy", 5);
    EXPECT_EQ(summary(), undate(std::string(JOE) + ANN) +
                             "DATE U: <ann>, M: <amy>, S: <site1>, Len: <20>\r\n"
                             "DATE U: <bob>, M: <amy>, S: <site1>, Len: <5>\r\n"
                             "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <100>\r\n"
                             "Total:   U: <ann> , Sum: <70>\r\nTotal:   U: <bob> , Sum: <5>\r\n\r\n");
    EXPECT_FALSE(tree.exists("c/tmpmadm.mvk"));
}

// The blank line and the "S:" line are dropped. The routed record is kept but charges nobody, the
// last line gets the line end it lacked, and joey's sum is 10 + 5 = 15.
TEST_F(Accounting, WhatIsKeptChargedAndDropped) {
    const std::string d = "05-Mar-1994 14:07";
    log_file(d + " U: <joey>, M: <a>, S: <s>, Len: <10>\r\n"
                 "\r\n" +
             d + " From: <far@x>, To: <joe>, Laenge: <70>\r\n"
                 "S: <s>, Len: <70>\r\n" +
             d + " U: <joe>, M: <a>, S: <s>, Len: <5>\r\n" +  // part of "joey": counted there
             d + " U: <" + std::string(1000, 'r') + ">, M: <a>, S: <s>, Len: <3>\r\n" +  // a long line, whole
             d + " U: <ann>, M: <a>, S: <s>, Len: <7>");  // no line end
    EXPECT_EQ(summary(), undate(d + " U: <joey>, M: <a>, S: <s>, Len: <10>\r\n" + d +
                                " From: <far@x>, To: <joe>, Laenge: <70>\r\n" + d +
                                " U: <joe>, M: <a>, S: <s>, Len: <5>\r\n" + d + " U: <" + std::string(1000, 'r') +
                                ">, M: <a>, S: <s>, Len: <3>\r\n" + d + " U: <ann>, M: <a>, S: <s>, Len: <7>\r\n") +
                             "\r\nAmount:________DATE\r\nTotal:   U: <joey> , Sum: <15>\r\n"
                             "Total:   U: <" + std::string(1000, 'r') + "> , Sum: <3>\r\n"
                             "Total:   U: <ann> , Sum: <7>\r\n\r\n");
}

// A total beyond the range of its number stops at its limit, and a length
// with more digits than are read is summed as read; each is reported once.
TEST_F(Accounting, TotalsStopAtTheLargestNumberAndCutLengthsAreReported) {
    const std::string d = "05-Mar-1994 14:07";
    const std::string log = d + " U: <joe>, M: <a>, S: <s>, Len: <9000000000000000000>\r\n" +
                            d + " U: <joe>, M: <a>, S: <s>, Len: <9000000000000000000>\r\n" +
                            d + " U: <joe>, M: <a>, S: <s>, Len: <1>\r\n" +
                            d + " U: <ann>, M: <a>, S: <s>, Len: <12345678901234567890123>\r\n";
    log_file(log);
    // joe's second length takes the sum past the limit, and the third leaves it there without a
    // second message. ann's 23 digits are read up to the 19th.
    EXPECT_EQ(summary(), undate(log) + "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <9223372036854775807>\r\n"
                                       "Total:   U: <ann> , Sum: <1234567890123456789>\r\n\r\n");
    EXPECT_EQ(undate(tree.read("c/errlog")),
              "DATE -- Sum of >joe< beyond the largest total, kept at 9223372036854775807 !\r\n"
              "DATE -- Length of >ann< has more digits than are read, 1234567890123456789 is summed !\r\n");
}

// Lines too long to hold are classed, copied and summed as the same lines
// held whole; a user too long to be one is reported and not summed.
TEST_F(Accounting, LongLinesCountAsWholeLines) {
    // The filler is 200 KiB and stands on both sides of the false "Len: <999>", so that text lies
    // far from either end of its line and must still lose to the last length, 7.
    const std::string d = "05-Mar-1994 14:07", big(200 * 1024, 'm');
    const std::string record = d + " U: <joe>, M: <" + big + "Len: <999>" + big + ">, S: <s>, Len: <7>\r\n";
    const std::string routed = d + " From: <" + big + ">, To: <x>, Laenge: <5>\r\n";
    const std::string old_total = "Total:   U: <ann> , Sum: <1> " + big + " Sum: <30>\r\n";
    const std::string long_user = d + " U: <" + std::string(70 * 1024, 'u') + ">, M: <a>, S: <s>, Len: <3>\r\n";
    // joe's 100 stands ahead of the block and counts as summed, so only the 7 behind it is charged
    // to him. ann's old total is the last Sum of its line, 30 and not 1. The line of nothing but
    // filler is dropped.
    log_file(std::string(JOE) + "\r\nAmount:________01-Jan-2000 10:00\r\n" + old_total + big + "\r\n" + record +
             routed + long_user);
    const std::string records = undate(std::string(JOE) + record + routed + long_user);
    const std::string totals = "\r\nAmount:________DATE\r\nTotal:   U: <ann> , Sum: <30>\r\n"
                               "Total:   U: <joe> , Sum: <7>\r\n\r\n";
    EXPECT_EQ(summary(), records + totals);
    // 70 * 1024 = 71680 characters are too many for a user. The message shows the first 64 of
    // them, and the record itself stays in the log.
    EXPECT_EQ(undate(tree.read("c/errlog")),
              "DATE -- User >" + std::string(64, 'u') + "...< of 71680 characters not summed !\r\n");
    // The records now stand ahead of the block, so the same totals come from the block alone.
    EXPECT_EQ(summary(), records + totals) << "summed again";
}

// ann's record lies between two blocks. Being behind the first head it is charged, and her old
// total is added: 50 + 50 = 100. joe gets 100 + 100 = 200 from the two blocks, while his record
// ahead of them adds nothing.
TEST_F(Accounting, TotalsOfEveryBlockBehindTheFirstHeadAddUp) {
    log_file(std::string(JOE) +
             "\r\nAmount:________01-Jan-2000 10:00\r\nTotal:   U: <joe> , Sum: <100>\r\n\r\n" + ANN +
             "\r\nAmount:________02-Jan-2000 10:00\r\nTotal:   U: <joe> , Sum: <100>\r\n"
             "Total:   U: <ann> , Sum: <50>\r\n\r\n");
    EXPECT_EQ(summary(), undate(std::string(JOE) + ANN) +
                             "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <200>\r\n"
                             "Total:   U: <ann> , Sum: <100>\r\n\r\n");
}

// Names from jobs that look like parts of the log's structure: written by
// the writer, summarised twice, they keep every record and every total.
TEST_F(Accounting, HostileNamesChangeNoTotalAndDropNoLine) {
    // Each name is written between a record of joe with 10 and one of ann with 1, users that
    // several of the texts try to charge. user is what the summary reads up to the first ">", so
    // "x>, Len: <999" is charged to x.
    const struct {
        const char* name;
        std::string sender, recipients;
        bool routed;
        const char* user;  // the user charged with 7 (routed: none)
    } cases[] = {
        {"SenderTotal", "Total:", "bob", false, "Total:"},
        {"SenderAmount", "Amount:", "bob", false, "Amount:"},
        {"SenderWithClosingBracket", "x>, Len: <999", "bob", false, "x"},
        {"SenderWithLineFeed", "jo\nTotal:   U: <amy> , Sum: <999>", "bob", false, "jo Total:   U: <amy"},
        {"RecipientSum", "zed", "b, Sum: <999>", false, "zed"},
        {"RecipientLen", "zed", "b>, S: <x>, Len: <999>", false, "zed"},
        {"RecipientTotalLine", "zed", "Total:   U: <ann> , Sum: <999>", false, "zed"},
        {"RecipientLineFeedTotal", "zed", "a\nTotal:   U: <ann> , Sum: <999>", false, "zed"},
        {"RecipientLineFeedBlock", "zed", "a\n\nAmount:________x\n", false, "zed"},
        {"RecipientLineFeedRecord", "zed", "a\n05-Mar-1994 14:07 U: <ann>, M: <b>, S: <s>, Len: <999>", false,
         "zed"},
        {"RoutedSenderTotal", "Total:   U: <joe> , Sum: <99999>", "bob", true, nullptr},
        {"RoutedSenderLineFeed", "x\n05-Mar-1994 14:07 U: <ann>, M: <b>, S: <s>, Len: <999>", "bob", true, nullptr},
        {"RoutedRecipientLineFeed", "far@x", "b\nTotal:   U: <joe> , Sum: <99999>", true, nullptr},
    };
    for (const auto& c : cases) {
        log_file("");
        record("joe", "bob", 10);
        if (c.routed) {
            morvik::write_useramount(c.sender, c.recipients, 0, 6);
            morvik::write_useramount("none", "none", 7, 7);
            // Makes the routed case complete. The summary drops this "S:" line, so a routed record
            // also comes out as one line.
            morvik::write_useramount("site1", "none", 7, 2);
        } else {
            record(c.sender, c.recipients, 7);
        }
        record("ann", "bob", 1);
        std::string block = "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <10>\r\n";
        // Totals are listed in the order in which their users first appear, so the hostile name
        // comes between joe and ann.
        if (c.user) block += "Total:   U: <" + std::string(c.user) + "> , Sum: <7>\r\n";
        block += "Total:   U: <ann> , Sum: <1>\r\n\r\n";
        std::string first = summary();
        ASSERT_GE(first.size(), block.size()) << c.name;
        EXPECT_EQ(first.substr(first.size() - block.size()), block) << c.name << "\n" << first;
        // Three records, each one line, then the block.
        const std::string records = first.substr(0, first.size() - block.size());
        // Counting line ends finds a record that was split by its name or lost, which the totals
        // alone might not show.
        size_t lines = 0;
        for (size_t at = 0; (at = records.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
        EXPECT_EQ(lines, 3u) << c.name << "\n" << records;
        // Summarised again, nothing changes.
        EXPECT_EQ(summary(), first) << c.name;
    }
}

TEST_F(Accounting, SummaryFailuresLeaveTheLog) {
    // There is no log yet. The summary starts with renaming it to the work file, so that is the
    // step that fails and is named on the screen.
    testing::internal::CaptureStdout();
    morvik::eval_amountfile("mailadm");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sorry, could not rename >mailadm< into TMPMADM.MVK !\n");

    log_file(JOE);
    // The name the summary needs for its work file is taken. Renaming the log over it would
    // destroy what may be the last copy of a log, so the old file has to be moved to a free name
    // first.
    tree.write("c/tmpmadm.mvk", "only copy of an older log");
    // log_file cleared the listings before the leftover was written, so they must be cleared once
    // more.
    dosfs::forget_listings();
    summary();
    EXPECT_EQ(tree.read("c/tmpmadm.001"), "only copy of an older log");
    EXPECT_EQ(undate(tree.read("c/errlog")), "DATE -- Leftover work file >tmpmadm.mvk< kept as >tmpmadm.001< !\r\n");
    EXPECT_TRUE(contains(amounts(), "Total:   U: <joe> , Sum: <100>\r\n"));
}

// The log is asked for in lower case but stored as MailAdm. Since it is renamed away and created
// again, its spelling has to be carried over; the listing also shows that no work file and no
// second log remain.
TEST_F(Accounting, LogKeepsItsOnDiskName) {
    tree.write("c/MailAdm", JOE);
    dosfs::forget_listings();
    testing::internal::CaptureStdout();
    morvik::eval_amountfile("mailadm");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tree.list("c"), std::vector<std::string>{"MailAdm"});
}

// ---- whole runs

TEST(AccountingRuns, JobsThatGetNoLengthRecordCannotTakeTheNextOne) {
    // Each of the first two jobs leaves a sender half without a length. Were it not ended with 0,
    // the 17 bytes of ann's mail would complete the line of another user. The 17 are "From: ann"
    // with its line end, the empty line and "hi" with its line end.
    MailTree t;
    t.config("MAIL", "");
    // Sender "rnews" with a mail command line: a sender half, but no length record.
    t.job("0042", crlf("U rnews hub\nZ\nZ\nZ\nC rmail bob\n"), dat_of("x", "hi\n"));
    // The sender turns out to be an address only after the command line.
    t.job("0043", crlf("U zed\nC rmail bob\nU @far\nC rmail amy\n"), dat_of("x", "hi\n"));
    t.job("0044", xqt_of("ann", "bob"), "From: ann\r\n\r\nhi\r\n");
    t.charged();
    EXPECT_EQ(t.amounts(), "DATE U: <rnews>, M: <bob>, S: <site1>, Len: <0>\r\n"
                           "DATE U: <zed>, M: <bob>, S: <site1>, Len: <0>\r\n"
                           "DATE U: <ann>, M: <bob>, S: <site1>, Len: <17>\r\n"
                           "\r\nAmount:________DATE\r\nTotal:   U: <rnews> , Sum: <0>\r\n"
                           "Total:   U: <zed> , Sum: <0>\r\nTotal:   U: <ann> , Sum: <17>\r\n\r\n");
}

// The texts try to add to a sum from the recipient, the From: header and a bare line feed in the
// mail. zed pays for two mails of 11 bytes, 22 in all. The two jobs from uucp are routed and
// charge nobody, so ann has no total after the first run.
TEST(AccountingRuns, HostileTextsInJobsChargeOnlyTheirSenders) {
    MailTree t;
    t.config("MAIL", "");
    t.job("0042", xqt_of("zed", "bob, Len: <99999>, Sum: <99999>"), "From: z\r\n\r\n");
    t.job("0043", xqt_of("zed", "Total:   U: <ann> , Sum: <99999>"), "From: z\r\n\r\n");
    t.job("0044", xqt_of("uucp", "ann"), "From: Total:   U: <ann> , Sum: <5000>\r\n\r\n");
    t.job("0045", xqt_of("uucp", "ann"), "From x\n05-Mar-1994 14:07 U: <ann>, M: <b>, S: <s>, Len: <999>\r\n\r\n");
    t.charged();
    const std::string once = t.amounts();
    EXPECT_TRUE(contains(once, "\r\nAmount:________DATE\r\nTotal:   U: <zed> , Sum: <22>\r\n\r\n")) << once;
    // The next run's summary keeps the totals.
    t.job("0046", xqt_of("ann", "bob"), "From: ann\r\n\r\n");
    t.charged();
    EXPECT_TRUE(contains(t.amounts(), "\r\nAmount:________DATE\r\nTotal:   U: <zed> , Sum: <22>\r\n"
                                      "Total:   U: <ann> , Sum: <13>\r\n\r\n"))
        << t.amounts();
}

TEST(AccountingRuns, RecordCutOffByAKilledRunIsEndedBeforeTheNext) {
    MailTree t;
    t.config("MAIL", "");
    // The killed run left a sender half on disk, which this run knows only from the file. joe is
    // listed with 0, since his line has a user but no length.
    t.write("c/waffle/admin/mailadm", "01-Jan-2000 10:00 U: <joe>, M: <a>, ");
    t.job("0042", xqt_of("ann", "bob"), "From: ann\r\n\r\n");
    t.charged();
    EXPECT_EQ(t.amounts(), "DATE U: <joe>, M: <a>, \r\nDATE U: <ann>, M: <bob>, S: <site1>, Len: <13>\r\n"
                           "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <0>\r\n"
                           "Total:   U: <ann> , Sum: <13>\r\n\r\n");
}

// The accounting phase: where MAILAMOUNT puts the summary; the phase's two
// checks are made at the entry, before any work, right after the old news
// path: a log the phase could not reach ends the run there, with nothing
// charged, whether or not there is mail.
TEST(AccountingRuns, AccountingPhaseByMailamount) {
    // The one mail, "From: z" with its line end and an empty line, is 11 bytes long.
    const std::string charged = "DATE U: <zed>, M: <bob>, S: <site1>, Len: <11>\r\n";
    const std::string block = "\r\nAmount:________DATE\r\nTotal:   U: <zed> , Sum: <11>\r\n\r\n";
    const std::string started = "Extendet Maillog started....... \n\n";
    const std::string entry = "Old Newspath from STATIC   : >hub<\n";
    const char* const no_drive =
        "You did not specify the drive in the environment variable MAILAMOUNT !\n"
        "=> drive:\\path\\file     e.g. 'c:waffle\adminmailadm'\n\n";
    const struct {
        const char* name;
        const char* mailamount;
        bool job;
        int status;
        const char* screen_end;  // what the screen ends with
        const char* log;         // the accounting log ("": none written)
        bool summarised;
        bool at_entry;           // the run ends at the entry
    } cases[] = {
        {"AdminDirectory", "c:\\waffle\\admin\\mailadm", true, 0, "", "c/waffle/admin/mailadm", true, false},
        {"RootDirectory", "c:\\mailadm", true, 0, "", "c/mailadm", true, false},
        {"UpperCase", "C:\\WAFFLE\\ADMIN\\MAILADM", true, 0, "", "c/waffle/admin/MAILADM", true, false},
        {"Slashes", "c:/waffle/admin/mailadm", true, 0, "", "c/waffle/admin/mailadm", true, false},
        {"SlashesInRoot", "c:/mailadm", true, 0, "", "c/mailadm", true, false},
        {"NoDrive", "mailadm", true, 1, no_drive, "", false, true},
        {"MissingDirectory", "c:\\nodir\\mailadm", true, 1, "Admin directory does not seem to exist !\n\n", "", false,
         true},
        {"UnmappedDrive", "e:\\waffle\\mailadm", true, 1, "Admin directory does not seem to exist !\n\n", "", false,
         true},
        {"NothingChargedNoDrive", "mailadm", false, 1, no_drive, "", false, true},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("MAIL", "");
        if (c.job) t.job("0042", xqt_of("zed", "bob"), "From: z\r\n\r\n");
        // Taken before the run, to prove that a run ended at the entry touched nothing.
        const auto before = t.snapshot();
        auto r = t.morvik({{"MAILAMOUNT", c.mailamount}});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        // The phase is reached when the entry checks passed and there was mail to charge.
        const bool phase = c.job && !c.at_entry;
        EXPECT_EQ(contains(r.out, started), phase) << c.name << "\n" << r.out;
        if (phase || c.at_entry) {
            // The end of the screen is compared exactly: behind the phase's opening line nothing
            // may follow in the good cases, and behind the old news path only the reason for the
            // stop.
            const std::string end = (c.at_entry ? entry : started) + c.screen_end;
            ASSERT_GE(r.out.size(), end.size()) << c.name;
            EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << c.name << "\n" << r.out;
        }
        if (c.at_entry) {
            EXPECT_EQ(t.snapshot(), before) << c.name << ": nothing written, the counter and the jobs as they were";
        }
        if (*c.log) {
            // A log that is created takes its name as MAILAMOUNT spells it, hence MAILADM in the
            // upper case row, while the directories are found under their existing lower case
            // names.
            EXPECT_EQ(undate(t.read(c.log)), c.summarised ? charged + block : charged) << c.name;
        }
        // Places where a path split wrongly, or taken relative to another directory, would put the
        // log.
        for (const char* other : {"c/waffle/admin/mailadm", "c/mailadm", "c/waffle/spool/site1/mailadm"}) {
            if (std::string(other) != c.log) {
                EXPECT_FALSE(t.exists(other)) << c.name << " " << other;
            }
        }
        for (const char* work : {"c/waffle/admin/tmpmadm.mvk", "c/tmpmadm.mvk", "c/waffle/spool/tmpmadm.mvk"}) {
            EXPECT_FALSE(t.exists(work)) << c.name << " " << work;
        }
        EXPECT_EQ(t.errlog(), "") << c.name;
    }
}

// The summary works in the log's directory, however the path is written:
// a work file left there by a killed run is kept.
TEST(AccountingRuns, LeftoverWorkFileBesideTheLogIsKept) {
    for (const char* mailamount : {"c:\\waffle\\admin\\mailadm", "c:/waffle/admin/mailadm"}) {
        MailTree t;
        t.config("MAIL", "");
        t.job("0042", xqt_of("zed", "bob"), "From: z\r\n\r\n");
        t.write("c/waffle/admin/tmpmadm.mvk", "only copy of an older log");
        auto r = t.morvik({{"MAILAMOUNT", mailamount}});
        EXPECT_EQ(r.status, 0) << mailamount;
        EXPECT_EQ(t.read("c/waffle/admin/tmpmadm.001"), "only copy of an older log") << mailamount;
        EXPECT_FALSE(t.exists("c/waffle/admin/tmpmadm.mvk")) << mailamount;
        EXPECT_TRUE(contains(t.read("c/waffle/admin/mailadm"), "Total:   U: <zed> , Sum: <11>\r\n")) << mailamount;
        EXPECT_EQ(t.errlog(), "DATE -- Leftover work file >tmpmadm.mvk< kept as >tmpmadm.001< !\r\n") << mailamount;
    }
}

// The summary's rewrite under a failure and a crash at every counted step.
class SummaryFaults : public ::testing::Test {
protected:
    // Returns a new tree that the caller owns. The log already has two records, and one job adds a
    // third, so the summary has both old and new lines to carry over.
    static MailTree* fresh() {
        auto* t = new MailTree;
        t->config("MAIL", "");
        t->write("c/waffle/admin/mailadm", std::string(JOE) + ANN);
        t->job("0042", xqt_of("zed", "bob"), "From: z\r\n\r\n");
        return t;
    }
    // The old records are in the log, or (after a crash) in a work file.
    static bool old_records_kept(const MailTree& t, bool log_only) {
        for (const char* f : {"mailadm", "tmpmadm.mvk", "tmpmadm.001"}) {
            const std::string p = std::string("c/waffle/admin/") + f;
            if (t.exists(p) && contains(t.read(p), std::string(JOE) + ANN)) return true;
            if (log_only) return false;
        }
        return false;
    }
};

TEST_F(SummaryFaults, FailureAndCrashAtEveryStep) {
    std::unique_ptr<MailTree> clean(fresh());
    // Operation 0 does not exist, so this run is undisturbed and serves to count the operations.
    clean->seam("0:none");
    const int n = clean->seam_count();
    // Makes sure the counted run got as far as the summary; otherwise the loop below would not
    // test the rewrite.
    ASSERT_TRUE(contains(clean->amounts(), "Total:   U: <zed> , Sum: <11>"));
    std::set<std::string> seen;
    const char* messages[] = {"Sorry, could not rename >mailadm< into TMPMADM.MVK !",
                              "Sorry, cound not open >mailadm< for writing !", "Sorry, could not write >mailadm< !"};
    for (int k = 1; k <= n; ++k) {
        std::unique_ptr<MailTree> t(fresh());
        auto r = t->seam(std::to_string(k) + ":fail");
        // The program goes on after the failed operation, so the old records must be in the log
        // when it ends.
        EXPECT_TRUE(old_records_kept(*t, true)) << "failing operation " << k << "\n" << t->amounts();
        for (const char* m : messages)
            if (contains(r.out, m)) seen.insert(m);

        std::unique_ptr<MailTree> u(fresh());
        u->seam(std::to_string(k) + ":kill");
        EXPECT_TRUE(old_records_kept(*u, false)) << "killed at operation " << k;
        // The next run meets whatever the kill left behind. It must not overwrite a work file that
        // holds the last copy of the records.
        u->seam("0:none");
        EXPECT_TRUE(old_records_kept(*u, false)) << "run after the kill at " << k;
    }
    // Shows that the faults really hit the rename, the open and the write of the rewrite, each at
    // least once.
    EXPECT_EQ(seen.size(), std::size(messages));
}

}  // namespace
