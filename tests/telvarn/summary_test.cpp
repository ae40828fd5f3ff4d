// Tests of the mail log summary: the two-run example, the line classes,
// hostile recipients and senders, and the crash safety of the rewrite.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "common/platform/dosfs.h"
#include "common/services.h"

#include "telvarn/mail_log.h"
#include "telvarn/settings.h"
#include "telvarn/summary.h"

#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::crlf;
using testing_support::HostTree;
using testing_support::TelvarnTree;
using testing_support::undate;

// Builds one mail line as a test input: m("joe", 100) gives "07-Mar-1994 14:05 Site: s1, To: joe,
// From: a@x, Len: 100" and a line feed. The length comes last on the line, and the sender goes in
// unchanged, so a test can put a false ", Len: " before the true one.
std::string m(const std::string& to, long long len, const std::string& from = "a@x", const std::string& site = "s1") {
    return "07-Mar-1994 14:05 Site: " + site + ", To: " + to + ", From: " + from + ", Len: " + std::to_string(len) +
           "\n";
}
// Head of an old block as it stands in an input log, with the empty line before it that belongs to
// the block. It holds a real date, whereas block() has "DATE" because results are compared after
// undate().
std::string head() { return "\nAmount:________07-Mar-1994 14:05\n"; }
std::string total(const std::string& to, long long sum) {
    return "Total:   To: " + to + ", Sum: " + std::to_string(sum) + "\n";
}
// The block a reorganisation writes, dates replaced by "DATE".
std::string block(const std::vector<std::pair<std::string, long long>>& totals) {
    // The order of the totals is part of the expectation: recipients are listed as they were first
    // met, not sorted. With no totals the result is still a head and an empty line, which is what
    // an empty log becomes.
    std::string out = "\nAmount:________DATE\n";
    for (const auto& [to, sum] : totals) out += total(to, sum);
    return out + "\n";
}

// Runs the summary inside the test process on a mail log in c/adm of a host tree. Whole program
// runs are tested further down with TelvarnTree.
class Summary : public ::testing::Test {
protected:
    void SetUp() override {
        tree.mkdir("c/adm");
        dosfs::init(tree.drives(), tree.path("c/adm"));
        mvk::set_errlog_path("C:\\errlog");
        // Settings outlive a test within one process. Without this reset, the trace switched on by
        // EnhancedLoggingTracesTheSteps would show up on the screen of tests that run after it.
        telvarn::g() = telvarn::Settings{};
    }
    // Writes the mail log (LF given, CR LF stored), summarises it and gives
    // it back with LF line ends and "DATE" for the dates.
    std::string summarise(const std::string& log) {
        tree.write("c/adm/mailcnt", crlf(log));
        return summarise_again();
    }
    // Summarises the file as it now stands, so a test can append to the log or run twice over its
    // own result. The text shown on the screen is kept for the test to compare.
    std::string summarise_again() {
        testing::internal::CaptureStdout();
        telvarn::eval_amountfile("mailcnt");
        screen = testing::internal::GetCapturedStdout();
        return lf(undate(tree.read("c/adm/mailcnt")));
    }
    static std::string lf(std::string s) {
        // Erasing the CR leaves the position on the LF, where the search goes on. Only a CR
        // directly before an LF goes: "\r\r\n" becomes "\r\n", so a stray CR still shows up in a
        // comparison.
        for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
        return s;
    }
    std::string errlog() const { return undate(tree.read("c/errlog")); }
    std::string undated(const std::string& s) const { return undate(s); }
    HostTree tree;
    std::string screen;
};

// The second run starts from the block of the first and adds only the mail lines after it: joe
// stays at 130, ann goes from 50 to 70 and bob is new with 5. If the lines before the block were
// counted again, joe would come to 260.
TEST_F(Summary, TwoReorganisationsKeepCumulativeTotals) {
    const std::string first = m("joe", 100) + m("ann", 50) + m("joe", 30);
    EXPECT_EQ(summarise(first), undate(first) + block({{"joe", 130}, {"ann", 50}}));
    EXPECT_EQ(screen, "");

    const std::string later = m("ann", 20) + m("bob", 5);
    // Appends behind the block, as new mail does between two reorganisations. The expected result
    // has the old and new mail lines together, followed by a single block that replaces the old
    // one.
    tree.write("c/adm/mailcnt", tree.read("c/adm/mailcnt") + crlf(later));
    EXPECT_EQ(summarise_again(), undate(first + later) + block({{"joe", 130}, {"ann", 70}, {"bob", 5}}));
    // A finished rewrite leaves neither its work file nor an error-log line behind.
    EXPECT_FALSE(tree.exists("c/adm/tmpmadm.mvk"));
    EXPECT_FALSE(tree.exists("c/errlog"));
}

// One input log and what must become of it: the lines copied, the block written after them and the
// error-log lines. A mail line can be copied without being summed, so lines and totals are given
// separately.
struct LogCase {
    const char* name;
    std::string log;
    std::string lines;   // mail lines of the result, before the block
    std::vector<std::pair<std::string, long long>> totals;
    std::string errlog;  // LF ended
};

// Lines are classed by how they start, so "xx To: joe, Len: 5" is dropped although it has a
// recipient and a length. Mail lines before an old block are copied but not summed, as the block
// stands for them. Total lines count only after a head: the one for joe with 9 before the first
// head is merely copied, while two blocks with 5 and 7 for joe give 12.
TEST_F(Summary, LineClassesCopyAndSum) {
    const std::string long_sender(1000, 's');
    // A recipient is added to an earlier entry whose name contains it: after joey, both joe and jo
    // go to joey, 1 + 2 + 4 = 7. In the other order joey is not contained in joe and gets its own
    // entry. An empty recipient is contained in any name and so goes to the first entry. The name
    // ends at the comma and loses trailing blanks, but one of nothing but blanks keeps a single
    // blank.
    const LogCase cases[] = {
        {"OldBlockFirstThenNewRecipients", m("x", 1) + head() + total("ann", 10) + total("joe", 20) + "\n" +
                                               m("bob", 3) + m("joe", 4),
         m("x", 1) + m("bob", 3) + m("joe", 4), {{"ann", 10}, {"joe", 24}, {"bob", 3}}, ""},
        {"ContainedInAnEarlierName", m("joey", 1) + m("joe", 2) + m("jo", 4), m("joey", 1) + m("joe", 2) + m("jo", 4),
         {{"joey", 7}}, ""},
        {"LongerNameGetsItsOwn", m("joe", 1) + m("joey", 2), m("joe", 1) + m("joey", 2), {{"joe", 1}, {"joey", 2}}, ""},
        {"EmptyRecipientGoesToTheFirst", m("joe", 1) + m("", 2), m("joe", 1) + m("", 2), {{"joe", 3}}, ""},
        {"EmptyRecipientInAnEmptyTable", m("", 2) + m("joe", 1), m("", 2) + m("joe", 1), {{"", 2}, {"joe", 1}}, ""},
        {"FailedMailCountsZero", "07-Mar-1994 14:05 Site: s1, To: joe, From: FERR, Len: 0\n",
         "07-Mar-1994 14:05 Site: s1, To: joe, From: FERR, Len: 0\n", {{"joe", 0}}, ""},
        {"NotLocal", m("joe@otherhost", 1) + m("host!joe", 2) + m("joe%host", 3),
         m("joe@otherhost", 1) + m("host!joe", 2) + m("joe%host", 3), {},
         "DATE -- Address <joe@otherhost> not used for amount summary.\n"
         "DATE -- Address <host!joe> not used for amount summary.\n"
         "DATE -- Address <joe%host> not used for amount summary.\n"},
        {"OldNonLocalTotalIsDropped", head() + total("a@b", 5), "", {}, "DATE -- Address <a@b> not used for amount summary.\n"},
        {"TrailingBlanksAndComma", m("joe  ", 1) + m("joe,x", 2) + m("   ", 4),
         m("joe  ", 1) + m("joe,x", 2) + m("   ", 4), {{"joe", 3}, {" ", 4}}, ""},
        {"SeveralBlocksAddUp", m("a", 1) + head() + total("joe", 5) + head() + total("joe", 7) + total("ann", 1),
         m("a", 1), {{"joe", 12}, {"ann", 1}}, ""},
        {"TotalLineBeforeTheFirstHeadIsCopied", total("joe", 9) + "Total: none\n" + m("a", 1) + head() + total("a", 1),
         total("joe", 9) + m("a", 1), {{"a", 1}}, ""},
        {"OtherLinesAreDropped", "junk\n\n  07-Mar-1994 14:05 Site: s, To: joe, Len: 9\nxx To: joe, Len: 5\n" + m("a", 1),
         m("a", 1), {{"a", 1}}, ""},
        {"LastLineWithoutLineEnd", m("a", 1) + "07-Mar-1994 14:05 Site: s1, To: b, From: x, Len: 2",
         m("a", 1) + "07-Mar-1994 14:05 Site: s1, To: b, From: x, Len: 2\n", {{"a", 1}, {"b", 2}}, ""},
        {"LongLinesStayWhole", m("joe", 5, long_sender) + m("joe", 6), m("joe", 5, long_sender) + m("joe", 6),
         {{"joe", 11}}, ""},
        {"SumsBeyond32Bits", m("joe", 3000000000LL) + m("joe", 3000000000LL),
         m("joe", 3000000000LL) + m("joe", 3000000000LL), {{"joe", 6000000000LL}}, ""},
        {"MailLineWithoutRecipientEnd", "07-Mar-1994 14:05 Site: s1, To: cut\n",
         "07-Mar-1994 14:05 Site: s1, To: cut\n", {}, ""},
        {"EmptyLog", "", "", {}, ""},
    };
    for (const auto& c : cases) {
        // The cases share one tree, so the error log of the case before must go first, or its
        // lines would be compared again here.
        std::remove(tree.path("c/errlog").c_str());
        EXPECT_EQ(summarise(c.log), undated(c.lines) + block(c.totals)) << c.name;
        // Cases without a message expect "", and a missing error log is taken as that.
        EXPECT_EQ(lf(tree.exists("c/errlog") ? errlog() : ""), c.errlog) << c.name;
        EXPECT_FALSE(tree.exists("c/adm/tmpmadm.mvk")) << c.name;
    }
}

// The mail under test has length 5 and is followed by a plain one to ann with length 1. The totals
// therefore show both whether the texts changed their own sum and whether they disturbed the next
// line.
struct HostileCase {
    const char* name;
    std::string to;
    // A std::string and not a char pointer, since one case holds a NUL and gives its length of 10
    // explicitly; a pointer would end the text after "a".
    std::string from;
    std::vector<std::pair<std::string, long long>> totals;
};

// Recipients and senders come from jobs: whatever they hold, the mail line
// stays one line, keeps its place and counts its own length once.
TEST_F(Summary, HostileNamesChangeNoTotalAndDropNoLine) {
    // The recipient runs from the first "To: " to the next comma and the length is the last one on
    // the line, so "x, Len: 99999" as sender still counts 5. In RecipientWithLineFeed the line
    // feed has become a blank and the name is "ann 07-Mar-1994 14:05 Site: s1". That contains ann,
    // so the second mail is added to it: 5 + 1 = 6.
    const HostileCase cases[] = {
        {"SenderWithLen", "joe", "x, Len: 99999", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithLen", "joe, Len: 99999", "x", {{"joe", 5}, {"ann", 1}}},
        {"SenderWithTotal", "joe", "Total:   To: joe, Sum: 99999", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithTotal", "Total:   To: joe", "x", {{"Total:   To: joe", 5}, {"ann", 1}}},
        {"SenderWithSum", "joe", "x, Sum: 99999", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithSite", "joe Site: s2, To: ann", "x", {{"joe Site: s2", 5}, {"ann", 1}}},
        {"SenderWithSite", "joe", "07-Mar-1994 14:05 Site: s2, To: ann, Len: 77", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithAmount", "Amount:________x", "x", {{"Amount:________x", 5}, {"ann", 1}}},
        {"SenderWithAmount", "joe", "\nAmount:________x", {{"joe", 5}, {"ann", 1}}},
        {"SenderWithLineFeedAndTotal", "joe", "a\nTotal:   To: ann, Sum: 500", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithCarriageReturn", "joe\r", "x\r", {{"joe", 5}, {"ann", 1}}},
        {"RecipientWithLineFeed", "ann\n07-Mar-1994 14:05 Site: s1, To: bob", "x",
         {{"ann 07-Mar-1994 14:05 Site: s1", 6}}},
        {"SenderWithNul", "joe", std::string("a\0, Len: 9", 10), {{"joe", 5}, {"ann", 1}}},
    };
    for (const auto& c : cases) {
        const std::string first = telvarn::mail_line("07-Mar-1994 14:05", "s1", c.to, c.from, 5);
        const std::string second = telvarn::mail_line("07-Mar-1994 14:05", "s1", "ann", "y", 1);
        // The first line feed being the last character proves there is exactly one. The test stops
        // here if not, because the comparisons below assume two mail lines.
        ASSERT_EQ(first.find('\n'), first.size() - 1) << c.name << ": one line";
        ASSERT_EQ(first.find('\r'), std::string::npos) << c.name;
        // The dates are replaced in the block too, as a recipient that holds a date carries it
        // into its total line.
        const std::string want = undated(first + second + block(c.totals));
        EXPECT_EQ(summarise(first + second), want) << c.name;
        // A later reorganisation finds the same totals in the block.
        EXPECT_EQ(summarise_again(), want) << c.name << " (again)";
    }
}

// A work file found at the start may be the sole copy of an earlier log, so it is moved aside
// under a numbered name and not overwritten. Its bytes must be unchanged, and the new summary must
// still go through.
TEST_F(Summary, LeftoverWorkFileIsKept) {
    tree.write("c/adm/tmpmadm.mvk", "only copy\r\n");
    EXPECT_EQ(summarise(m("joe", 1)), undated(m("joe", 1)) + block({{"joe", 1}}));
    EXPECT_EQ(tree.read("c/adm/tmpmadm.001"), "only copy\r\n");
    EXPECT_FALSE(tree.exists("c/adm/tmpmadm.mvk"));
    EXPECT_EQ(errlog(), "DATE -- Leftover work file >tmpmadm.mvk< kept as >tmpmadm.001< !\r\n");
}

// Totals beyond the range of their number stop at its limit, with one
// error-log line for the recipient, however many lines follow.
TEST_F(Summary, TotalsStopAtTheLargestNumber) {
    // The second line for joe would pass 9223372036854775807, so the sum stays there, and the
    // further 5 brings no second message. The sum for ann stops at the lower limit in the same
    // way. The length for amy is itself too large to hold and is read as the largest number; no
    // addition overflows, so nothing is logged.
    const long long most = INT64_MAX, least = INT64_MIN;
    const std::string log = m("joe", most) + m("joe", most) + m("joe", 5) + m("ann", least) + m("ann", -1) +
                            m("bob", 7) + "07-Mar-1994 14:05 Site: s1, To: amy, From: a@x, Len: 99999999999999999999\n";
    EXPECT_EQ(summarise(log), undate(log) + block({{"joe", most}, {"ann", least}, {"bob", 7}, {"amy", most}}));
    EXPECT_EQ(errlog(), "DATE -- Sum of <joe> beyond the largest total, kept at 9223372036854775807.\r\n"
                        "DATE -- Sum of <ann> beyond the largest total, kept at -9223372036854775808.\r\n");
}

// Lines too long to hold are classed, copied and summed as the same lines
// held whole; a recipient too long to be a local user is reported.
TEST_F(Summary, LongLinesCountAsWholeLines) {
    // The filler is 200 KiB and the decoy sits between two pieces of it, so a false length lies
    // far from both ends of the line. The true one is the last.
    const std::string big(200 * 1024, 'f'), decoy = ", Len: 999, Sum: 999";
    const std::string long_from = m("joe", 5, big + decoy + big);
    // Stands before the first head and so is copied, not summed. Were its 40 counted, ann would
    // come to 80 and not 40.
    const std::string long_total = "Total:   To: ann, Sum: 1 " + big + "To: x" + big + ", Sum: 40\n";
    // Starts with filler, so it is dropped whole. The complete mail line at its end must not be
    // taken for a line of its own, which would add 1000 to joe.
    const std::string long_other = big + m("joe", 1000);
    // The line is copied in full, but its recipient gets no total. The message shows the first 64
    // characters and the length, 70 * 1024 = 71680.
    const std::string long_user = m(std::string(70 * 1024, 'u'), 3);
    const std::string before = long_total + m("ann", 2), after = long_from + long_other + m("joe", 1) + long_user;
    // ann has 40 from the old block, with her mail of 2 before it not added again, and joe has 5 +
    // 1 = 6 from the lines after it.
    EXPECT_EQ(summarise(before + head() + total("ann", 40) + after),
              undate(long_total + m("ann", 2) + long_from + m("joe", 1) + long_user) +
                  block({{"ann", 40}, {"joe", 6}}));
    EXPECT_EQ(errlog(), "DATE -- Recipient <" + std::string(64, 'u') + "...> of 71680 characters not used for "
                        "amount summary.\r\n");
    // Summed again: the same totals, the long lines still whole.
    EXPECT_EQ(summarise_again(), undate(long_total + m("ann", 2) + long_from + m("joe", 1) + long_user) +
                                     block({{"ann", 40}, {"joe", 6}}));
}

TEST_F(Summary, MissingMailLogIsReportedAndNothingChanges) {
    testing::internal::CaptureStdout();
    telvarn::eval_amountfile("mailcnt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sorry, could not rename >mailcnt< into TMPMADM.MVK !\n");
    // The directory stays empty: a failed rename must leave neither a new, empty mail log nor a
    // work file.
    EXPECT_EQ(tree.list("c/adm"), std::vector<std::string>{});
}

// DOS names ignore case, so "mailcnt" finds MailCnt. The rewrite must give the file back under its
// own spelling; the list of one name also shows that no second file was made beside it.
TEST_F(Summary, MailLogKeepsTheSpellingOfItsName) {
    tree.write("c/adm/MailCnt", crlf(m("joe", 1)));
    testing::internal::CaptureStdout();
    telvarn::eval_amountfile("mailcnt");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tree.list("c/adm"), std::vector<std::string>{"MailCnt"});
}

// x is not announced as a new user, because its line lies before the old block. joe is announced
// from the old total line, then a@b and ann from the mail lines, in the order of the log.
TEST_F(Summary, EnhancedLoggingTracesTheSteps) {
    telvarn::g().enhanced_logging = true;
    summarise(m("x", 1) + head() + total("joe", 2) + m("a@b", 1) + m("ann", 3));
    EXPECT_EQ(screen,
              "got DATE !\nTMPMADM.MVK open for reading...!\nAdminfile opened for rewriting .... !\n"
              "Old AMOUNT-LINE found.... !\nOld log entries -> AMOUNT written back to logfile....!\n"
              "New USER found for summary: <joe>\nSeems not to be a local user: <a@b>\n"
              "New USER found for summary: <ann>\nLogfile rewriting complete... !\n");
}

// ---- whole runs: hostile jobs and faults

TEST(TelvarnSummaryRuns, HostileJobTextsCannotForgeLines) {
    TelvarnTree t;
    // The command line has a lone CR followed by a text shaped like a total line. The files are
    // written directly because job() would put its own "U" and "F" lines in front.
    t.write("c/waffle/spool/site1/0001.X", "F D.siteA0001\r\nC rmail joe\rTotal:   To: ann, Sum: 999\r\n");
    // The data is 40 bytes long, CRs and line ends included. That is the length to be recorded,
    // not the 9999 in the sender.
    t.write("c/waffle/spool/site1/0001.D", "From: a\r, Len: 9999\rAmount:________x\r\n\r\n");
    t.write("c/waffle/spool/site1/0002.X", "F D.siteA0002\r\nC rmail bob\r\r\n");
    t.write("c/waffle/spool/site1/0002.D", "From: b@c\r\r\n\r\n");
    auto r = t.telvarn();
    ASSERT_EQ(r.status, 1);
    // The screen shows the texts as read; only the records are kept to one line.
    EXPECT_NE(r.out.find("Site: >site1<, To: >joe\rTotal:   To: ann, Sum: 999<, From: > a\r, Len: 9999\rAmount:________x<, "
                         "Len: >40<\nSite: >site1<, To: >bob\r<, From: > b@c\r<, Len: >14<\n"),
              std::string::npos)
        << r.out;
    const std::string first = t.maillog();
    // In the record each lone CR has become a blank, so the forged total and head stay inside the
    // mail line. The recipient still ends at its first comma, which makes the total's name "joe
    // Total:   To: ann", with the sum 40.
    EXPECT_EQ(first,
              "DATE Site: site1, To: joe Total:   To: ann, Sum: 999, From:  a , Len: 9999 Amount:________x, Len: 40\r\n"
              "DATE Site: site1, To: bob , From:  b@c , Len: 14\r\n"
              "\r\nAmount:________DATE\r\n"
              "Total:   To: joe Total:   To: ann, Sum: 40\r\n"
              "Total:   To: bob, Sum: 14\r\n\r\n");
    // A run leaves the jobs in the spool, so the second one counts them again: 40 + 40 = 80 and 14
    // + 14 = 28.
    ASSERT_EQ(t.telvarn().status, 1) << "the jobs are counted again";
    EXPECT_NE(t.maillog().find("Total:   To: joe Total:   To: ann, Sum: 80\r\nTotal:   To: bob, Sum: 28\r\n"),
              std::string::npos)
        << t.maillog();
}

// The old mail log of the fault runs and the lines a run adds.
const char* const OLD_LOG = "01-Jan-2000 00:00 Site: old, To: bob, From: x, Len: 5\r\n";

// Starting point of the fault runs: one old mail line and two jobs. The data of each job is 17
// bytes, 9 for the sender line, 2 for "hi" or "ho" and 6 for three line ends, which is why the new
// lines end in ", Len: 17".
void make_fault_tree(const TelvarnTree& t) {
    t.job("site1", "0001", "C rmail joe", "From: a@b\r\n\r\nhi\r\n");
    t.job("site1", "0002", "C rmail ann", "From: c@d\r\n\r\nho\r\n");
    t.write("c/waffle/admin/mailcnt", OLD_LOG);
}

// Every line is whole: a mail line, a block head, a total line or empty.
void expect_whole_lines(const std::string& log, const std::string& what) {
    std::istringstream in(log);
    std::string line;
    std::set<std::string> mails;
    while (std::getline(in, line)) {
        // getline has taken the LF, so a whole line must still end in CR. The test for empty comes
        // first because back() must not be called on an empty string.
        ASSERT_FALSE(line.empty() || line.back() != '\r') << what << ": line without CR LF: " << line;
        line.pop_back();
        if (line.empty() || line.starts_with("Amount:________DATE") || line.starts_with("Total:   To: ")) continue;
        // A mail line cut short lacks its length at the end. The new lines have 17 and the old one
        // 5.
        EXPECT_TRUE(line.starts_with("DATE Site: ") && (line.ends_with(", Len: 17") || line.ends_with(", Len: 5")))
            << what << ": " << line;
        // The three mail lines differ from one another, so a repeated one means the log got the
        // same record twice.
        EXPECT_TRUE(mails.insert(line).second) << what << ": twice: " << line;
    }
}

// Runs once without a fault and reads back the number of operations the program counted into a
// file. That number is the upper end for k in the fault loops, so they follow the program when its
// operations change.
long count_operations() {
    TelvarnTree t;
    make_fault_tree(t);
    // The configuration and directory repeat the defaults of telvarn(), because the program to run
    // is its last parameter.
    t.telvarn({{"MVK_FAULT_COUNT", t.path("count")}}, "c:\\waffle\\telvarn\\telvarn.cfg", "c", TELVARN_SEAM_BIN);
    return std::stol(t.read("count"));
}

// Lets each counted operation fail in turn, in both modes, with texts such as "3:fail" and
// "3:full". A fresh tree for each run keeps the effects of one fault out of the next.
TEST(TelvarnSummaryRuns, FailuresKeepTheMailLogWholeUnderItsName) {
    const long n = count_operations();
    // With a count near zero the loops would test next to nothing and still pass.
    ASSERT_GT(n, 10);
    bool append_failed = false, given_back = false;
    for (const char* mode : {"fail", "full"}) {
        for (long k = 1; k <= n; ++k) {
            const std::string what = std::to_string(k) + ":" + mode;
            TelvarnTree t;
            make_fault_tree(t);
            auto r = t.telvarn({{"MVK_FAULT", what}}, "c:\\waffle\\telvarn\\telvarn.cfg", "c", TELVARN_SEAM_BIN);
            EXPECT_EQ(r.status, 1) << what << r.out;
            append_failed |= r.out.find("Sorry, cannot write to output logfile >c:\\waffle\\admin\\mailcnt<") !=
                             std::string::npos;
            given_back |= r.out.find("its old content is kept !") != std::string::npos;
            const std::string log = t.maillog();
            // Position 0 means the old line is still the first of the log, under the log's own
            // name and not in the work file.
            EXPECT_EQ(log.find("DATE Site: old, To: bob"), 0u) << what << ": old content kept\n" << log << r.out;
            expect_whole_lines(log, what);
            // The work file stays only when it could not be deleted after a
            // complete rewrite; the next run keeps it as tmpmadm.001.
            if (t.exists("c/waffle/admin/tmpmadm.mvk")) {
                EXPECT_NE(log.find("Amount:________DATE"), std::string::npos) << what;
                EXPECT_NE(t.errlog().find("Could not delete work file >tmpmadm.mvk< after the summary !"),
                          std::string::npos)
                    << what;
            }
        }
    }
    // The checks in the loop would also hold if no fault ever reached the append or the rewrite.
    // These two flags show that both paths were taken.
    EXPECT_TRUE(append_failed) << "a failed append was met";
    EXPECT_TRUE(given_back) << "a failed rewrite was met";
}

TEST(TelvarnSummaryRuns, WriteFailureInTheMiddleOfTheRewriteGivesTheNameBack) {
    // Find the fault that hits the rewrite: the first one after which the
    // run reports that the mail log could not be written anew.
    const long n = count_operations();
    bool seen = false;
    for (long k = 1; k <= n && !seen; ++k) {
        TelvarnTree t;
        make_fault_tree(t);
        auto r = t.telvarn({{"MVK_FAULT", std::to_string(k) + ":fail"}}, "c:\\waffle\\telvarn\\telvarn.cfg", "c",
                           TELVARN_SEAM_BIN);
        // Other faults hit other steps and are skipped; the loop ends with the first one that
        // gives this message.
        if (r.out.find("Sorry, could not write >mailcnt<, its old content is kept !\n") == std::string::npos) continue;
        seen = true;
        // The content from before the rewrite: the old line and the two new ones, no block.
        const std::string log = t.maillog();
        EXPECT_EQ(log.find("DATE Site: old"), 0u);
        // Two blanks follow "From:" because the sender is kept as read, with the blank that stands
        // before it in the data file.
        EXPECT_NE(log.find("To: joe, From:  a@b, Len: 17\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("To: ann, From:  c@d, Len: 17\r\n"), std::string::npos) << log;
        // No head may remain: the name goes back to the content from before the rewrite, not to a
        // half-written new log.
        EXPECT_EQ(log.find("Amount:"), std::string::npos) << log;
        EXPECT_NE(t.errlog().find("ERROR: Could not rewrite mail log >mailcnt< (Input/output error), old content kept."),
                  std::string::npos)
            << t.errlog();
    }
    EXPECT_TRUE(seen);
}

// A killed run cannot tidy up, so its exit status is not checked. What counts is that the old line
// can be found somewhere after each possible stop.
TEST(TelvarnSummaryRuns, KilledRunLosesNothingAndTheNextRunRecovers) {
    const long n = count_operations();
    for (long k = 1; k <= n; ++k) {
        const std::string what = std::to_string(k) + ":kill";
        TelvarnTree t;
        make_fault_tree(t);
        t.telvarn({{"MVK_FAULT", what}}, "c:\\waffle\\telvarn\\telvarn.cfg", "c", TELVARN_SEAM_BIN);
        const std::string log = t.maillog();
        const std::string work = undate(t.read("c/waffle/admin/tmpmadm.mvk"));
        // The log is renamed to the work file and then written anew. Between these steps the old
        // line may be in the work file alone, so either place will do.
        EXPECT_TRUE(log.starts_with("DATE Site: old") || work.starts_with("DATE Site: old")) << what;
        // A normal run afterwards keeps every copy and ends with a whole log.
        auto r = t.telvarn();
        EXPECT_EQ(r.status, 1) << what;
        const std::string after = t.maillog();
        const std::string kept = undate(t.read("c/waffle/admin/tmpmadm.001"));
        // If the kill came during the rewrite, the old line may have been in the work file only.
        // The next run moves that file to tmpmadm.001, so the line may be found there and not in
        // the log.
        EXPECT_TRUE(after.starts_with("DATE Site: old") || kept.starts_with("DATE Site: old")) << what << after;
        EXPECT_FALSE(t.exists("c/waffle/admin/tmpmadm.mvk")) << what;
        // A copy was not set aside after every kill, but where there is one the error log must
        // name it, so that it can be found.
        if (t.exists("c/waffle/admin/tmpmadm.001")) {
            EXPECT_NE(t.errlog().find("Leftover work file >tmpmadm.mvk< kept as >tmpmadm.001< !"), std::string::npos);
        }
    }
}

}  // namespace
