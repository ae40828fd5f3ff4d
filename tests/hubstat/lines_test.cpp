// Tests of the structural reading of accounting-log and mail-log lines:
// what each kind of line yields, and that names taken from mail (senders,
// recipients) cannot change a count, whatever markers they hold.
#include <gtest/gtest.h>

#include "hubstat/log_lines.h"

namespace {

using hubstat::AccountingLine;
using hubstat::MailLine;

// Runs the log readers over tables of sample lines and compares each result with the fields
// written beside the sample. Two larger tables cover accounting and mail-log lines, a short list
// covers date stamps, and two more tables cover the heads and details of admin lines. RecordTexts
// checks the recipients and senders that the larger tables leave out. The checks are EXPECT
// macros, so one failing row does not hide the rows after it, and in the table loops the row's
// name is printed with the failure.
struct AccountingCase {
    const char* name;
    const char* line;
    AccountingLine::Kind kind;
    const char* who;   // user, routed sender or site of a length line
    const char* site;  // internal records
    long long bytes;
};

// The rows fix how a line is split when a field holds text that looks like another field. They
// also fix which damaged lines must come back as Unknown rather than as a record with a guessed
// value.
TEST(AccountingLines, KindsNamesAndValues) {
    // The last site and length on the line must win. In RecipientsHoldFakeSiteAndLength the pair
    // evil and 999999 belongs to the recipients, and the expected result is alpha and 5. Angle
    // brackets inside a value do not end it, so the user in UserHoldsAngleBracket is jo>e.
    // ValueTooBig has 20 digits, more than a signed 64-bit number can hold, and must be Unknown,
    // not a cut-off count. A carriage return after the last bracket also makes the line Unknown.
    const AccountingCase cases[] = {
        {"Internal", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1234>", AccountingLine::Internal, "joe",
         "alpha", 1234},
        {"InternalNoRecipients", "05-Mar-1994 14:07 U: <joe>, M: <>, S: <alpha>, Len: <0>", AccountingLine::Internal,
         "joe", "alpha", 0},
        {"RecipientsHoldFakeSiteAndLength",
         "05-Mar-1994 14:07 U: <joe>, M: <x>, S: <evil>, Len: <999999>, S: <alpha>, Len: <5>",
         AccountingLine::Internal, "joe", "alpha", 5},
        {"RecipientsHoldTotalAndSite", "05-Mar-1994 14:07 U: <joe>, M: <Total: Site: Sum: <9>>, S: <beta>, Len: <7>",
         AccountingLine::Internal, "joe", "beta", 7},
        {"UserHoldsTotal", "05-Mar-1994 14:07 U: <Total:>, M: <b>, S: <alpha>, Len: <7>", AccountingLine::Internal,
         "Total:", "alpha", 7},
        {"UserHoldsAngleBracket", "05-Mar-1994 14:07 U: <jo>e>, M: <b>, S: <alpha>, Len: <7>",
         AccountingLine::Internal, "jo>e", "alpha", 7},
        {"RoutedHead", "05-Mar-1994 14:09 From: <Dora <dora@x.org>>, To: <joe>, Laenge: <900>",
         AccountingLine::RoutedHead, "Dora <dora@x.org>", "", 900},
        {"RoutedEmptySender", "05-Mar-1994 14:09 From: <>, To: <joe>, Laenge: <0>", AccountingLine::RoutedHead, "", "",
         0},
        {"RoutedSenderHoldsLength", "05-Mar-1994 14:09 From: <Len: <99>, Laenge: <99>>, To: <joe>, Laenge: <3>",
         AccountingLine::RoutedHead, "Len: <99>, Laenge: <99>", "", 3},
        {"LengthLine", "S: <gamma>, Len: <800>", AccountingLine::RoutedLength, "gamma", "", 800},
        {"EmptyLine", "", AccountingLine::Summary, "", "", 0},
        {"BlockHead", "Amount:________05-Mar-1994 14:30", AccountingLine::Summary, "", "", 0},
        {"OldTotal", "Total:   U: <joe> , Sum: <1300>", AccountingLine::Summary, "", "", 0},
        {"Garbage", "a line that is no record", AccountingLine::Unknown, "", "", 0},
        {"NoStamp", "U: <joe>, M: <bob>, S: <alpha>, Len: <1>", AccountingLine::Unknown, "", "", 0},
        {"BadMonth", "05-Mrz-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1>", AccountingLine::Unknown, "", "", 0},
        {"ValueNotANumber", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <12x>", AccountingLine::Unknown,
         "", "", 0},
        {"EmptyValue", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <>", AccountingLine::Unknown, "", "", 0},
        {"NegativeValue", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <-5>", AccountingLine::Unknown, "",
         "", 0},
        {"ValueTooBig", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <99999999999999999999>",
         AccountingLine::Unknown, "", "", 0},
        {"TextAfterValue", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <12> x", AccountingLine::Unknown, "",
         "", 0},
        {"LengthRecordLost", "05-Mar-1994 14:07 U: <joe>, M: <bob>, ", AccountingLine::Unknown, "", "", 0},
        {"NoRecipientField", "05-Mar-1994 14:07 U: <joe>, S: <alpha>, Len: <1>", AccountingLine::Unknown, "", "", 0},
        {"RoutedWithoutLaenge", "05-Mar-1994 14:09 From: <a@b>, To: <joe>, ", AccountingLine::Unknown, "", "", 0},
        {"MailLogLine", "05-Mar-1994 14:07 Site: alpha, To: joe, From: bob, Len: 5", AccountingLine::Unknown, "", "",
         0},
        {"LengthLineBadValue", "S: <gamma>, Len: <8k>", AccountingLine::Unknown, "", "", 0},
        {"TrailingCarriageReturn", "S: <gamma>, Len: <800>\r", AccountingLine::Unknown, "", "", 0},
    };
    // A new case needs only a new row with a name of its own, since that name is what identifies
    // it in the output.
    for (const auto& c : cases) {
        const AccountingLine got = hubstat::read_accounting_line(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        // With the wrong kind the other fields would only add follow-on failures, so the row ends
        // here.
        if (got.kind != c.kind) continue;
        // Summary and Unknown rows get this far too, so for them the reader must give empty names
        // and zero bytes, with nothing left from a partly read line.
        EXPECT_EQ(got.name, c.who) << c.name;
        EXPECT_EQ(got.site, c.site) << c.name;
        EXPECT_EQ(got.bytes, c.bytes) << c.name;
    }
}

// Has no column for the sender; RecordTexts checks that field.
struct MailCase {
    const char* name;
    const char* line;
    MailLine::Kind kind;
    const char* site;
    const char* recipient;
    long long bytes;
};

// Mail-log fields have no brackets around them, so only the marker texts and their order separate
// one field from the next.
TEST(MailLines, KindsNamesAndValues) {
    // The recipient ends at the first From marker after it, and the length is the last one on the
    // line. SenderHoldsLength therefore expects 5, not 99999, and SenderHoldsRecipientAndSite
    // expects joe, not root. LengthInRecipientOnly is Unknown because its only length stands
    // before the sender. Of the two blanks after To: in LeadingBlankKept, one belongs to the
    // marker and the other stays in the name, while blanks at the end of a recipient are dropped.
    const MailCase cases[] = {
        {"Mail", "05-Mar-1994 14:07 Site: alpha, To: joe, From:  bob@alpha.org, Len: 1500", MailLine::Mail, "alpha",
         "joe", 1500},
        {"FailedMail", "05-Mar-1994 14:08 Site: gamma, To: joe, From: FERR, Len: 0", MailLine::Mail, "gamma", "joe", 0},
        {"TrailingBlanksDropped", "05-Mar-1994 14:08 Site: beta, To: ann  , From: x, Len: 2", MailLine::Mail, "beta",
         "ann", 2},
        {"LeadingBlankKept", "05-Mar-1994 14:08 Site: beta, To:  ann, From: x, Len: 2", MailLine::Mail, "beta", " ann",
         2},
        {"EmptySender", "05-Mar-1994 14:08 Site: beta, To: ann, From: , Len: 2", MailLine::Mail, "beta", "ann", 2},
        {"EmptyRecipient", "05-Mar-1994 14:08 Site: beta, To: , From: x, Len: 2", MailLine::Mail, "beta", "", 2},
        {"SenderHoldsLength", "05-Mar-1994 14:07 Site: alpha, To: joe, From: x, Len: 99999, Len: 5", MailLine::Mail,
         "alpha", "joe", 5},
        {"SenderHoldsRecipientAndSite", "05-Mar-1994 14:07 Site: alpha, To: joe, From: a, To: root, Site: z, Len: 5",
         MailLine::Mail, "alpha", "joe", 5},
        {"RecipientHoldsMarkers", "05-Mar-1994 14:07 Site: alpha, To: Total: Site: x Sum: 9, From: y, Len: 5",
         MailLine::Mail, "alpha", "Total: Site: x Sum: 9", 5},
        {"RecipientHoldsComma", "05-Mar-1994 14:07 Site: alpha, To: joe,bob, From: y, Len: 5", MailLine::Mail, "alpha",
         "joe,bob", 5},
        {"EmptyLine", "", MailLine::Summary, "", "", 0},
        {"BlockHead", "Amount:________05-Mar-1994 14:30", MailLine::Summary, "", "", 0},
        {"Total", "Total:   To: joe, Sum: 1500", MailLine::Summary, "", "", 0},
        {"Garbage", "To: joe, Len: 5", MailLine::Unknown, "", "", 0},
        {"AccountingLine", "05-Mar-1994 14:07 U: <joe>, M: <bob>, S: <alpha>, Len: <1234>", MailLine::Unknown, "", "",
         0},
        {"ValueNotANumber", "05-Mar-1994 14:07 Site: alpha, To: joe, From: x, Len: 4x2", MailLine::Unknown, "", "", 0},
        {"NoValue", "05-Mar-1994 14:07 Site: alpha, To: joe, From: x, Len: ", MailLine::Unknown, "", "", 0},
        {"NoSenderField", "05-Mar-1994 14:07 Site: alpha, To: joe, Len: 5", MailLine::Unknown, "", "", 0},
        {"NoRecipientField", "05-Mar-1994 14:07 Site: alpha, From: x, Len: 5", MailLine::Unknown, "", "", 0},
        {"LengthInRecipientOnly", "05-Mar-1994 14:07 Site: alpha, To: j, Len: 5, From: x", MailLine::Unknown, "", "",
         0},
    };
    for (const auto& c : cases) {
        const MailLine got = hubstat::read_mail_line(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        // As in the accounting loop, the fields are compared only when the kind is right.
        if (got.kind != c.kind) continue;
        EXPECT_EQ(got.site, c.site) << c.name;
        EXPECT_EQ(got.recipient, c.recipient) << c.name;
        // FailedMail expects zero bytes with kind Mail, so a length of 0 alone does not tell a
        // real record from a line that was not understood; the kind does.
        EXPECT_EQ(got.bytes, c.bytes) << c.name;
    }
}

TEST(DateStamps, OnlyTheProgramsFormBeginsARecord) {
    // A stamp with nothing behind it is enough: 17 characters, with day and hour in two digits.
    EXPECT_TRUE(hubstat::begins_with_date_stamp("05-Mar-1994 09:07"));
    // Only the beginning is judged, so more text may follow the stamp.
    EXPECT_TRUE(hubstat::begins_with_date_stamp("31-Dec-2024 23:59 rest"));
    // Several of these are padded to the full 17 characters, such as the one with a two-digit year
    // and xx at its end. A test of length alone would let them through, so they show that each
    // position is checked. The last but one is a single character short.
    for (const char* bad : {"5-Mar-1994 09:07 ", "05-mar-1994 09:07", "05-Mar-94 09:07xx", "05-Mar-1994 0907x",
                            "05-Mar-1994T09:07", "05-Mar-1994 09:0", ""})
        EXPECT_FALSE(hubstat::begins_with_date_stamp(bad)) << bad;
}

// The texts a record keeps besides its counts: recipients of accounting
// records, the sender of a mail-log line (without the blanks around it).
TEST(RecordTexts, RecipientsAndSenders) {
    const AccountingLine internal =
        hubstat::read_accounting_line("05-Mar-1994 14:07 U: <joe>, M: <ann dora>, S: <alpha>, Len: <66>");
    EXPECT_EQ(internal.recipients, "ann dora");
    // The recipients run up to the last site marker. They keep the fake site and length as plain
    // text, including the bracket after x, and lose only their own closing bracket.
    const AccountingLine fake = hubstat::read_accounting_line(
        "05-Mar-1994 14:07 U: <joe>, M: <x>, S: <evil>, Len: <9>, S: <alpha>, Len: <5>");
    EXPECT_EQ(fake.recipients, "x>, S: <evil>, Len: <9");
    EXPECT_EQ(fake.site, "alpha");
    // The sender holds a bracketed address of its own, which must not shift where the recipients
    // begin.
    const AccountingLine routed =
        hubstat::read_accounting_line("05-Mar-1994 14:09 From: <Dora <dora@x.org>>, To: <joe, ann>, Laenge: <900>");
    EXPECT_EQ(routed.recipients, "joe, ann");
    // The sender loses the blanks on both sides, the recipient here only the one behind it.
    const MailLine mail = hubstat::read_mail_line("05-Mar-1994 14:07 Site: alpha, To: ann , From:  bert@alpha , Len: 37");
    EXPECT_EQ(mail.recipient, "ann");
    EXPECT_EQ(mail.sender, "bert@alpha");
    // The first length belongs to the sender's text and the second is the value, so the two checks
    // together show that no part of the line is lost or counted twice.
    const MailLine sneaky = hubstat::read_mail_line("05-Mar-1994 14:07 Site: a, To: j, From: x, Len: 9, Len: 4");
    EXPECT_EQ(sneaky.sender, "x, Len: 9");
    EXPECT_EQ(sneaky.bytes, 4);
}

// Admin entries come as a stamped head line and indented detail lines. Each has its own reader and
// each reader takes a single line, so the two tables are independent.
TEST(AdminLines, JobHeadsRefusalsAndRewrites) {
    // The sender starts after the first Sender marker and runs to the end of the line, so a second
    // marker is part of it. An empty sender is still a valid head, but a job that is not all
    // digits is not.
    const struct {
        const char* name;
        const char* line;
        bool ok;
        const char* job;
        const char* sender;
    } heads[] = {
        {"Head", "05-Mar-1994 14:09 -- Job: 202 -- Sender: carl", true, "202", "carl"},
        {"SenderHoldsMarkers", "05-Mar-1994 14:09 -- Job: 7 -- Sender: a -- Sender: b", true, "7", "a -- Sender: b"},
        {"EmptySender", "05-Mar-1994 14:09 -- Job: 7 -- Sender: ", true, "7", ""},
        {"NewsEntry", "05-Mar-1994 14:09 -- Newsjob c:/news/1 -- Sender: joe", false, "", ""},
        {"ErrorLine", "05-Mar-1994 14:09 -- Could not open file >x< !", false, "", ""},
        {"JobNotANumber", "05-Mar-1994 14:09 -- Job: 2x -- Sender: carl", false, "", ""},
        {"NoStamp", "Job: 202 -- Sender: carl", false, "", ""},
    };
    for (const auto& c : heads) {
        const hubstat::AdminHead h = hubstat::read_admin_head(c.line);
        EXPECT_EQ(h.ok, c.ok) << c.name;
        // Compared for refused heads too: job and sender must then be empty.
        EXPECT_EQ(h.job, c.job) << c.name;
        EXPECT_EQ(h.sender, c.sender) << c.name;
    }
    // The indent is part of the format: NotIndented is the Rewrite row without these blanks and
    // must be Unknown.
    const std::string indent(21, ' ');
    // RefusalOfArrow holds both a colon and an arrow, as a rewrite does, yet must be Refused with
    // its text whole. The refusal wording therefore has to decide before the arrow does. For a
    // rewrite the text is only the part before the first colon, here beta.
    const struct {
        const char* name;
        // A std::string, unlike the other columns, because the line is joined with the indent at
        // run time.
        std::string line;
        hubstat::AdminDetail::Kind kind;
        const char* text;
    } details[] = {
        {"Refusal", indent + "Mail refused (WALL) : sales@x.example", hubstat::AdminDetail::Refused, "sales@x.example"},
        {"RefusalOfArrow", indent + "Mail refused (WALL) : a: b  ->  c", hubstat::AdminDetail::Refused, "a: b  ->  c"},
        {"Rewrite", indent + "beta: bighub.org  ->  beta.example.net", hubstat::AdminDetail::Rewritten, "beta"},
        {"NotIndented", "beta: bighub.org  ->  beta.example.net", hubstat::AdminDetail::Unknown, ""},
        {"NoArrow", indent + "beta: bighub.org", hubstat::AdminDetail::Unknown, ""},
    };
    for (const auto& c : details) {
        const hubstat::AdminDetail d = hubstat::read_admin_detail(c.line);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
}

}  // namespace
