// Whole hubstat runs on tiny host trees: the report on a checked-in log
// pair, hostile names, logs that cannot be read, the command line, the HTML
// page (read back by a strict checker), its crash safety and a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "hubstat/text_report.h"
#include "tests/hubstat/html_check.h"
#include "tests/hubstat/png_check.h"
#include "tests/support/hosttree.h"

namespace {

using testing_support::crlf;
using testing_support::HostTree;
using testing_support::RunResult;

// These are the two logs as hubstat is given them. The tests write the same files through the host
// tree as c/waffle/admin/mailadm and c/waffle/admin/mailcnt, so a change to one spelling needs the
// matching change to the other.
const char* const ADM = "c:\\waffle\\admin\\mailadm";
const char* const CNT = "c:\\waffle\\admin\\mailcnt";

// Reads in binary mode so that line ends arrive unchanged and can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error of its own.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(HUBSTAT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh tree holds the admin directory but no logs: a test either calls fixture_logs() or writes
// its own, and one that does neither runs hubstat without any log present.
struct HubTree : HostTree {
    HubTree() { mkdir("c/waffle/admin"); }
    void fixture_logs() const {
        write("c/waffle/admin/mailadm", fixture("mailadm"));
        write("c/waffle/admin/mailcnt", fixture("mailcnt"));
    }
    // The report's time is pinned (SOURCE_DATE_EPOCH 0: 1970-01-01 00:00 UTC).
    RunResult hubstat(const std::vector<std::string>& args, const char* bin = HUBSTAT_BIN,
                      std::map<std::string, std::string> env = {}) const {
        // emplace does not replace an existing key, so a time passed in `env` by a test wins over
        // the pinned one. `env` is a copy, so the added entry does not reach the caller.
        env.emplace("SOURCE_DATE_EPOCH", "0");
        return run(bin, args, env);
    }
};

// Rows and bars that the fixture pair must give, table by table.
struct Expected {
    std::string name;
    // Plain byte counts. The page shows them in human units, so expect_tables passes them through
    // hubstat::human_bytes before it compares.
    long long mails, bytes;
};
// The order is the page's: sent mail per site, sent mail per sender, received mail per site,
// received mail per recipient. Rows go from most bytes to least. The two tables of one log must
// add up to the same totals: 4300 + 1300 + 866 = 6466 bytes by site, and 4000 + 1300 + 800 + 300 +
// 66 + 0 = 6466 by sender.
const std::vector<std::vector<Expected>> FIXTURE_TABLES = {
    {{"beta", 2, 4300}, {"alpha", 3, 1300}, {"gamma", 2, 866}},
    {{"carl", 1, 4000},
     {"joe", 2, 1300},
     {"Dora Smith <dora@gamma.example.net>", 1, 800},
     {"ann", 1, 300},
     {"joey", 1, 66},
     {"(empty)", 1, 0}},
    {{"alpha", 2, 1542}, {"beta", 1, 200}, {"gamma", 2, 77}},
    {{"joe", 2, 1500}, {"ann", 2, 242}, {"dora@elsewhere.org", 1, 77}},
};

TEST(HubstatReport, FixturePairGivesTheCheckedInReport) {
    HubTree t;
    t.fixture_logs();
    const auto before = t.snapshot();
    auto r = t.hubstat({"--accounting", ADM, "--maillog", CNT});
    EXPECT_EQ(r.status, 0);
    // The fixtures do hold lines that hubstat does not understand. They are counted in the report
    // itself and must leave the error output empty.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, fixture("expected.txt"));
    EXPECT_EQ(t.snapshot(), before);  // read only: nothing written, nothing left
}

// The section of a text report that begins with `head`, up to the next
// section or table of the report's end part.
std::string section(const std::string& report, const std::string& head, const std::string& next) {
    const size_t from = report.find(head);
    // A missing `head` gives an empty string. A missing `next` makes find return npos, and substr
    // then cuts the huge length down to the end of the report.
    if (from == std::string::npos) return "";
    return report.substr(from, report.find(next, from) - from);
}

// The options in any order, "--" at the end: the same report.
TEST(HubstatReport, OptionsInAnyOrderGiveTheSameReport) {
    HubTree t;
    t.fixture_logs();
    // The first order gives both values as separate words, the second uses the "=" form once and
    // ends with a "--" that nothing follows. A word after "--" would be an error, which the
    // command line cases below cover.
    const std::vector<std::vector<std::string>> orders = {
        {"--maillog", CNT, "--accounting", ADM},
        {"--maillog=" + std::string(CNT), "--accounting", ADM, "--"},
    };
    for (const auto& args : orders) {
        auto r = t.hubstat(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, fixture("expected.txt")) << args[0];
    }
}

TEST(HubstatReport, EachLogAloneAndNamesCaseBlind) {
    HubTree t;
    t.fixture_logs();
    // The report on both logs serves as the reference: what a log's section says must not depend
    // on whether the other log was given too.
    const std::string full = fixture("expected.txt");
    auto a = t.hubstat({"--accounting=" + std::string(ADM)});
    EXPECT_EQ(a.status, 0);
    EXPECT_NE(a.out.find("Read: accounting log c:\\waffle\\admin\\mailadm\n\nSent mail"), std::string::npos) << a.out;
    // The end marks differ because the neighbours differ: in the full report the sent section is
    // followed by the received one, alone it is followed directly by the traffic table.
    EXPECT_EQ(section(a.out, "Sent mail", "Traffic per"), section(full, "Sent mail", "Received mail"));
    EXPECT_EQ(a.out.find("Received mail"), std::string::npos);
    // 22 is the length of the expected last line with its line end. Each fixture log holds one
    // such line, which is why the page made from both reports 2.
    EXPECT_EQ(a.out.substr(a.out.size() - 22), "1 line not understood\n");
    // The file was written in lower case, so the run succeeds only if the name is looked up
    // without regard to case. The report must still show the path as it was typed.
    auto m = t.hubstat({"--maillog", "C:\\WAFFLE\\ADMIN\\MAILCNT"});
    EXPECT_EQ(m.status, 0);
    EXPECT_NE(m.out.find("Read: mail log C:\\WAFFLE\\ADMIN\\MAILCNT\n\nReceived mail"), std::string::npos) << m.out;
    EXPECT_EQ(section(m.out, "Received mail", "Traffic per"), section(full, "Received mail", "Traffic per"));
    EXPECT_EQ(m.out.find("Sent mail"), std::string::npos);
    EXPECT_EQ(m.out.substr(m.out.size() - 22), "1 line not understood\n");
}

TEST(HubstatReport, HostileNamesChangeNoCount) {
    HubTree t;
    // Each record carries text that looks like another field or line. The first must count as 10 B
    // for beta, not 999999 for alpha, so the last site and length on the line decide. The second
    // counts the 20 from its length line, not the 1 in its head. The record broken by a line end
    // inside M adds no mail. That leaves 10 + 20 + 3 = 33 B in 3 mails.
    t.write("c/waffle/admin/mailadm",
            crlf("05-Mar-1994 14:07 U: <eve>, M: <x>, S: <alpha>, Len: <999999>, S: <beta>, Len: <10>\n"
                 "05-Mar-1994 14:08 From: <Total:   U: <root> , Sum: <5000>>, To: <joe>, Laenge: <1>\n"
                 "S: <alpha>, Len: <20>\n"
                 "05-Mar-1994 14:09 From: <x\x1b[31m>, To: <Len: <777>>, Laenge: <3>\n"
                 "S: <alpha>, Len: <3>\n"
                 "05-Mar-1994 14:10 U: <joe>, M: <\nTotal:   U: <joe> , Sum: <99>>, S: <beta>, Len: <1>\n"));
    // The same for the mail log: the first line counts its last length, 4, not 99999. In the
    // second, the recipient is the text up to ", From: ", so "Site: beta" gets the 6 bytes and
    // neither site beta nor joe does. The sum is 4 + 6 + 8 = 18 B.
    t.write("c/waffle/admin/mailcnt",
            crlf("05-Mar-1994 14:07 Site: alpha, To: joe, From: evil, Len: 99999, Len: 4\n"
                 "05-Mar-1994 14:07 Site: alpha, To: Site: beta, From: a, To: joe, Len: 6\n"
                 "05-Mar-1994 14:07 Site: beta, To: <script>alert(1)</script>, From: \"q\" & 'r', Len: 8\n"));
    auto r = t.hubstat({"--accounting", ADM, "--maillog", CNT});
    EXPECT_EQ(r.status, 0);
    // The comparison stops before the blank line that precedes the traffic table. Shares come from
    // bytes, not mails: alpha's 23 of 33 B give 69.7%. The escape character in a sender's name
    // must come out as the visible text \x1B.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nTraffic per")),
              "Hub mail report\n"
              "Period covered: 1994-03-05 to 1994-03-05\n"
              "Report made: 1970-01-01 00:00 UTC\n"
              "Read: accounting log c:\\waffle\\admin\\mailadm\n"
              "Read: mail log c:\\waffle\\admin\\mailcnt\n"
              "\n"
              "Sent mail (accounting log): 3 mails, 33 B\n"
              "\n"
              "Mail per site\n"
              "Site   Mails  Bytes   Share\n"
              "-----  -----  -----  ------\n"
              "alpha      2   23 B   69.7%\n"
              "beta       1   10 B   30.3%\n"
              "-----  -----  -----  ------\n"
              "Total      3   33 B  100.0%\n"
              "\n"
              "Mail per sender\n"
              "Sender                            Mails  Bytes   Share\n"
              "--------------------------------  -----  -----  ------\n"
              "Total:   U: <root> , Sum: <5000>      1   20 B   60.6%\n"
              "eve                                   1   10 B   30.3%\n"
              "x\\x1B[31m                             1    3 B    9.1%\n"
              "--------------------------------  -----  -----  ------\n"
              "Total                                 3   33 B  100.0%\n"
              "\n"
              "Received mail (mail log): 3 mails, 18 B\n"
              "\n"
              "Mail per site\n"
              "Site   Mails  Bytes   Share\n"
              "-----  -----  -----  ------\n"
              "alpha      2   10 B   55.6%\n"
              "beta       1    8 B   44.4%\n"
              "-----  -----  -----  ------\n"
              "Total      3   18 B  100.0%\n"
              "\n"
              "Mail per recipient\n"
              "Recipient                  Mails  Bytes   Share\n"
              "-------------------------  -----  -----  ------\n"
              "<script>alert(1)</script>      1    8 B   44.4%\n"
              "Site: beta                     1    6 B   33.3%\n"
              "joe                            1    4 B   22.2%\n"
              "-------------------------  -----  -----  ------\n"
              "Total                          3   18 B  100.0%\n");
    // The leading line end belongs to the comparison: it proves that the number is 1 and not a
    // longer one that ends in 1. Both halves of the broken record together add just this one.
    EXPECT_EQ(r.out.substr(r.out.size() - 23), "\n1 line not understood\n");
}

TEST(HubstatReport, UnpairedAndBrokenLinesAreCountedNeverFatal) {
    HubTree t;
    // A routed head whose length line the summary dropped (it counts with
    // its own length, for no known site), a length line without a head, a
    // routed head before the last record, and a last record without a line
    // end.
    t.write("c/waffle/admin/mailadm",
            crlf("05-Mar-1994 14:08 From: <a@b>, To: <joe>, Laenge: <1>\n"
                 "05-Mar-1994 14:09 U: <joe>, M: <bob>, S: <alpha>, Len: <5>\n"
                 "S: <alpha>, Len: <7>\n"
                 "\n"
                 "Amount:________05-Mar-1994 14:30\n"
                 "Total:   U: <joe> , Sum: <5>\n"
                 "\n"
                 "05-Mar-1994 14:10 From: <c@d>, To: <joe>, Laenge: <1>\n") +
                "05-Mar-1994 14:11 U: <ann>, M: <bob>, S: <beta>, Len: <9>");
    // Expected count: a@b has no length line and keeps its own 1, joe's direct mail has 5, c@d
    // keeps 1, and ann's record without a line end has 9. That is 4 mails and 16 B. The length
    // line with 7 has no head and is the one line not understood; blank lines and the summary's
    // Amount and Total lines are not counted as such.
    auto r = t.hubstat({"--accounting", ADM});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Sent mail (accounting log): 4 mails, 16 B\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nann         1    9 B   56.2%\n"), std::string::npos) << r.out;
    // The two routed heads without a length line share this row: 1 + 1 = 2 B of 16, or 12.5%.
    EXPECT_NE(r.out.find("\n(routed, site not logged)      2    2 B   12.5%\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nc@d         1    1 B    6.2%\n"), std::string::npos) << r.out;
    // The search starts at the last character but one, so it passes over the final line end and
    // finds the one before it. What follows is the last line, whatever its length.
    EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1), "1 line not understood\n");
}

TEST(HubstatReport, EmptyLogGivesTotalsOnly) {
    HubTree t;
    // An empty file is a readable log without records, unlike a missing one: the run ends with
    // status 0, and the tables and the traffic part are left out. Zero takes the plural "lines".
    t.write("c/waffle/admin/mailcnt", "");
    auto r = t.hubstat({"--maillog", CNT});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Hub mail report\n"
              "Period covered: no records\n"
              "Report made: 1970-01-01 00:00 UTC\n"
              "Read: mail log c:\\waffle\\admin\\mailcnt\n"
              "\n"
              "Received mail (mail log): 0 mails, 0 B\n"
              "\n"
              "0 lines not understood\n");
}

// One failing run: the arguments, the exit status and how the error output must begin. `name`
// appears only in the messages of failed checks.
struct Failure {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;  // start of the error output
};

TEST(HubstatErrors, LogsThatCannotBeReadAndCommandLineErrors) {
    // The whole usage line is kept here once. The cases below end at "Usage: hubstat" because they
    // give just the start of the error output, and the full line is looked for separately.
    const std::string usage = "Usage: hubstat [--accounting FILE] [--maillog FILE] [--html OUT] [--help] [--version]\n";
    // Status 1 means a log could not be read, status 2 that the command line was refused. The
    // first case also names a readable mail log and a page, so it shows that one unreadable log
    // stops the whole run before a page is written.
    const Failure cases[] = {
        {"MissingAccountingLog",
         {"--accounting", "c:\\waffle\\admin\\nothere", "--maillog", CNT, "--html", "c:\\report.htm"},
         1,
         "hubstat: cannot open accounting log c:\\waffle\\admin\\nothere: No such file or directory\n"},
        {"MissingMailLog",
         {"--maillog", "c:\\nodir\\mailcnt"},
         1,
         "hubstat: cannot open mail log c:\\nodir\\mailcnt: No such file or directory\n"},
        {"UnmappedDrive",
         {"--maillog", "q:\\mailcnt"},
         1,
         "hubstat: cannot open mail log q:\\mailcnt: No such file or directory\n"},
        {"LogIsADirectory",
         {"--accounting", "c:\\waffle\\admin"},
         1,
         "hubstat: cannot open accounting log c:\\waffle\\admin: Is a directory\n"},
        {"NoLog", {}, 2, "hubstat: no log given\nUsage: hubstat"},
        {"OnlyPage", {"--html", "c:\\report.htm"}, 2, "hubstat: no log given\nUsage: hubstat"},
        {"UnknownOption", {"--accounting", ADM, "--csv"}, 2, "hubstat: unknown option --csv\nUsage: hubstat"},
        {"StrayWord", {ADM}, 2, "hubstat: unexpected argument c:\\waffle\\admin\\mailadm\nUsage: hubstat"},
        {"WordAfterDoubleDash", {"--accounting", ADM, "--", CNT}, 2,
         "hubstat: unexpected argument c:\\waffle\\admin\\mailcnt\nUsage: hubstat"},
        {"OptionAfterDoubleDashIsAWord", {"--", "--maillog", CNT}, 2, "hubstat: unexpected argument --maillog\nUsage: hubstat"},
        {"UnknownShortOption", {"-a", ADM}, 2, "hubstat: unknown option -a\nUsage: hubstat"},
        {"ValueForASwitch", {"--help=yes"}, 2, "hubstat: unknown option --help=yes\nUsage: hubstat"},
        {"MissingValue", {"--accounting"}, 2, "hubstat: --accounting needs a file name\nUsage: hubstat"},
        {"EmptyValue", {"--maillog="}, 2, "hubstat: --maillog needs a file name\nUsage: hubstat"},
        {"GivenTwice", {"--maillog", CNT, "--maillog", CNT}, 2, "hubstat: --maillog given twice\nUsage: hubstat"},
        {"PageWouldReplaceALog",
         {"--accounting", ADM, "--maillog", CNT, "--html", "C:\\Waffle\\Admin\\MAILCNT"},
         2,
         "hubstat: the HTML page C:\\Waffle\\Admin\\MAILCNT would replace a log it reports on\n"},
    };
    for (const auto& c : cases) {
        // A new tree for each case keeps anything a run might leave behind out of the next case's
        // snapshot.
        HubTree t;
        t.fixture_logs();
        const auto before = t.snapshot();
        auto r = t.hubstat(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Only as many characters as the case gives are compared, so the usage text may follow. An
        // error output that is too short simply compares unequal.
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.name << ": " << r.err;
        // Status 2 alone does not call for the usage text: the case where the page would replace a
        // log has status 2 but no usage in its expected error.
        if (c.status == 2 && std::string(c.err).find("Usage") != std::string::npos) {
            EXPECT_NE(r.err.find(usage), std::string::npos) << c.name;
        }
        EXPECT_EQ(t.snapshot(), before) << c.name;  // no page, no log touched
    }
}

TEST(HubstatErrors, HelpAndVersion) {
    // The tree holds no logs, so this also shows that both options work without one. Their text
    // goes to standard output, where an error would have gone to standard error.
    HubTree t;
    auto h = t.hubstat({"--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.substr(0, 15), "Usage: hubstat ");
    EXPECT_NE(h.out.find("--accounting FILE"), std::string::npos);
    EXPECT_EQ(h.err, "");
    auto v = t.hubstat({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "hubstat 1.41\n");
}

// --- The HTML page -------------------------------------------------------

// The tables and bar charts of the logs' sections, row by row: name, mails,
// bytes in human units, share; the totals row below.
void expect_tables(const html_check::Node& root, const std::vector<std::vector<Expected>>& tables) {
    // Tables and charts are paired by their position in the document. The search is limited to
    // sections of class "log", so tables or charts elsewhere on the page do not shift the
    // numbering.
    std::vector<const html_check::Node*> html_tables, charts;
    for (const auto* section : root.all("section", "log")) {
        for (const auto* table : section->all("table")) html_tables.push_back(table);
        for (const auto* chart : section->all("svg", "chart")) charts.push_back(chart);
    }
    // The loop below uses one index for all three lists, so the sizes must agree first. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(html_tables.size(), tables.size());
    ASSERT_EQ(charts.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        const auto rows = html_tables[i]->all("tbody")[0]->all("tr");
        const auto bars = charts[i]->all("g", "bar");
        ASSERT_EQ(rows.size(), tables[i].size()) << "table " << i;
        ASSERT_EQ(bars.size(), tables[i].size()) << "chart " << i;
        // Larger than any real bar width, so the first bar of a chart passes the comparison with
        // its predecessor. It is set anew for each table because the order holds within one chart.
        double previous = 1e300;
        for (size_t k = 0; k < rows.size(); ++k) {
            const Expected& e = tables[i][k];
            const auto cells = rows[k]->all("td");
            ASSERT_EQ(cells.size(), 4u);
            EXPECT_EQ(cells[0]->inner_text(), e.name) << "table " << i << " row " << k;
            EXPECT_EQ(cells[1]->inner_text(), std::to_string(e.mails)) << e.name;
            EXPECT_EQ(cells[2]->inner_text(), hubstat::human_bytes(e.bytes)) << e.name;
            // Only the form of the share is checked here; the figures themselves are compared in
            // the text reports.
            EXPECT_EQ(cells[3]->inner_text().back(), '%') << e.name;
            const auto title = bars[k]->all("title");
            ASSERT_EQ(title.size(), 1u);
            // The bar's title must begin with the whole name and ": ", hence the 2 extra
            // characters. The rest of the title is left open.
            EXPECT_EQ(title[0]->inner_text().substr(0, e.name.size() + 2), e.name + ": ") << e.name;
            const auto rect = bars[k]->all("rect");
            ASSERT_EQ(rect.size(), 1u);
            const double width = std::stod(rect[0]->attr("width"));
            EXPECT_LE(width, previous) << e.name;  // bars follow the byte order
            // Works both ways: a row without bytes has a bar of width 0, as for "(empty)" in the
            // fixtures, and a row with even a few bytes must have some width.
            EXPECT_EQ(width == 0, e.bytes == 0) << e.name;
            previous = width;
        }
        // The expected totals are added up from the expected rows, so a new row in the table needs
        // no second change. For the fixtures' first table this gives 7 mails and 6466 bytes.
        long long mails = 0, bytes = 0;
        for (const Expected& e : tables[i]) mails += e.mails, bytes += e.bytes;
        const auto total = html_tables[i]->all("tfoot")[0]->all("td");
        ASSERT_EQ(total.size(), 4u);
        EXPECT_EQ(total[0]->inner_text(), "Total");
        EXPECT_EQ(total[1]->inner_text(), std::to_string(mails)) << "table " << i;
        EXPECT_EQ(total[2]->inner_text(), hubstat::human_bytes(bytes)) << "table " << i;
        EXPECT_EQ(total[3]->inner_text(), "100.0%") << "table " << i;
    }
}

TEST(HubstatPage, HoldsEveryTableRowAndBar) {
    HubTree t;
    t.fixture_logs();
    auto r = t.hubstat({"--accounting", ADM, "--maillog", CNT, "--html", "c:\\waffle\\report.htm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The page comes in addition to the text report: standard output must be the same as without
    // --html.
    EXPECT_EQ(r.out, fixture("expected.txt"));
    const std::string text = t.read("c/waffle/report.htm");
    const auto page = html_check::parse(text);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(t.list("c/waffle"), (std::vector<std::string>{"admin", "report.htm"}));  // no temporary left
    expect_tables(page.root, FIXTURE_TABLES);
    // The headings are checked in document order, so moving a section of the page breaks this test
    // even if its contents stay the same.
    const auto headings = page.root.all("h2");
    ASSERT_EQ(headings.size(), 4u);
    EXPECT_EQ(headings[0]->inner_text(), "Traffic per day and site");
    EXPECT_EQ(headings[1]->inner_text(), "Sent mail (accounting log)");
    EXPECT_EQ(headings[2]->inner_text(), "Received mail (mail log)");
    EXPECT_EQ(headings[3]->inner_text(), "Top senders and recipients");
    EXPECT_EQ(page.root.all("p", "period")[0]->inner_text(), "Period covered: 1994-03-05 to 1994-03-06");
    EXPECT_EQ(page.root.all("p", "made")[0]->inner_text(), "Report made: 1970-01-01 00:00 UTC");
    // One line from each log, added together.
    EXPECT_EQ(page.root.all("p", "note")[0]->inner_text(), "2 lines not understood");
    EXPECT_EQ(text.find("http"), std::string::npos);  // loads nothing
    // The traffic chart: a line per site with a dot per day, dates on the
    // axis, a legend in the order of the lines (most bytes first).
    const auto timeline = page.root.all("svg", "timeline");
    ASSERT_EQ(timeline.size(), 1u);
    const auto series = timeline[0]->all("g", "series");
    ASSERT_EQ(series.size(), 3u);
    // Sent and received bytes together give beta 4300 + 200 = 4500, alpha 1300 + 1542 = 2842 and
    // gamma 866 + 77 = 943, which agrees with this order. The legend must follow it too, or its
    // entries would not match the lines.
    const char* sites[] = {"beta", "alpha", "gamma"};
    for (size_t i = 0; i < series.size(); ++i) {
        EXPECT_EQ(series[i]->all("title")[0]->inner_text(), sites[i]);
        EXPECT_EQ(series[i]->all("circle").size(), 2u) << sites[i];
        EXPECT_EQ(page.root.all("ul", "legend")[0]->all("li")[i]->inner_text(), sites[i]);
    }
    const auto dates = timeline[0]->all("text", "x-label");
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0]->inner_text(), "1994-03-05");
    EXPECT_EQ(dates[1]->inner_text(), "1994-03-06");
    // The dot's title gives the plain byte count, not human units. The second circle of the first
    // series is beta's second day.
    EXPECT_EQ(series[0]->all("circle")[1]->all("title")[0]->inner_text(), "beta, 1994-03-06: 4000 bytes");
    EXPECT_NE(text.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"), std::string::npos);
}

TEST(HubstatPage, EveryNameIsEscaped) {
    HubTree t;
    // The names try to close a table cell, open a comment or end a CDATA section. "a&amp;b" must
    // come back as those same characters: if it were read back as "a&b", the ampersand had not
    // been escaped. The last name holds control characters, which no escaping makes valid in the
    // page.
    const std::vector<std::string> names = {"<script>alert(1)</script>", "\"q\" & 'r'", "</td></tr><tr><td>x",
                                            "a&amp;b", "<!-- c -->", "]]><svg onload=\"x\">", "e\x1b]0;t\x07"};
    std::string log;
    // The lengths fall from 100 to 94, so sorting by bytes gives back the order of `names` and no
    // two rows tie.
    for (size_t i = 0; i < names.size(); ++i)
        log += "05-Mar-1994 14:07 Site: alpha, To: " + names[i] + ", From: x, Len: " + std::to_string(100 - i) + "\n";
    t.write("c/waffle/admin/mailcnt", crlf(log));
    auto r = t.hubstat({"--maillog", CNT, "--html", "c:\\page.htm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The strict parser is the first check: a name that broke the markup would make it fail, or
    // would change the number of rows or cells that expect_tables then finds.
    const auto page = html_check::parse(t.read("c/page.htm"));
    ASSERT_TRUE(page.ok) << page.error;
    std::vector<Expected> recipients;
    for (size_t i = 0; i < names.size(); ++i)
        recipients.push_back({names[i], 1, static_cast<long long>(100 - i)});
    recipients.back().name = "e\\x1B]0;t\\x07";  // control characters shown, not sent
    long long all = 0;
    for (const auto& e : recipients) all += e.bytes;
    // Only the mail log was given, so the page has two tables: one site with all 7 mails and 100 +
    // 99 + ... + 94 = 679 bytes, and the recipients.
    expect_tables(page.root, {{{"alpha", static_cast<long long>(names.size()), all}}, recipients});
}

TEST(HubstatPage, LongNamesStayWholeInTheTable) {
    HubTree t;
    const std::string long_name(300, 'x');
    t.write("c/waffle/admin/mailcnt", crlf("05-Mar-1994 14:07 Site: alpha, To: " + long_name + ", From: y, Len: 5\n"));
    auto r = t.hubstat({"--maillog", CNT, "--html", "c:\\page.htm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto page = html_check::parse(t.read("c/page.htm"));
    ASSERT_TRUE(page.ok) << page.error;
    // This checks the full 300 characters in the table cell and in the title of the bar as well.
    expect_tables(page.root, {{{"alpha", 1, 5}}, {{long_name, 1, 5}}});
    // Chart 1 is the one for recipients, after the one for sites, and its first text is the label
    // of the only bar. The label is 31 letters and the ellipsis character, written as its three
    // UTF-8 bytes, so 32 characters in all.
    const auto label = page.root.all("section", "log")[0]->all("svg", "chart")[1]->all("text")[0]->inner_text();
    EXPECT_EQ(label, std::string(31, 'x') + "\xE2\x80\xA6");  // shortened in the chart only
}

TEST(HubstatPage, FailureToWriteNamesThePageAndKeepsTheOldOne) {
    HubTree t;
    t.fixture_logs();
    t.mkdir("c/waffle/report.htm");  // a directory in the page's place
    auto r = t.hubstat({"--maillog", CNT, "--html", "c:\\waffle\\report.htm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hubstat: cannot write HTML page c:\\waffle\\report.htm: Is a directory\n");
    // The directory is still in place, and no temporary file lies beside it after the failed
    // attempt.
    EXPECT_EQ(t.list("c/waffle"), (std::vector<std::string>{"admin", "report.htm"}));
    // Here the page's own directory is missing. The error must still name the page as the user
    // gave it, not the temporary file.
    auto n = t.hubstat({"--maillog", CNT, "--html", "c:\\nodir\\report.htm"});
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(n.err, "hubstat: cannot write HTML page c:\\nodir\\report.htm: No such file or directory\n");
}

TEST(HubstatPage, CrashOrFullDiskLeavesTheOldPageOrTheWholeNewOne) {
    HubTree t;
    t.fixture_logs();
    const std::vector<std::string> args = {"--accounting", ADM, "--maillog", CNT, "--html", "c:\\report.htm"};
    // A first run without a fault has the test binary write its number of counted operations to
    // the file "count". It also yields the complete new page that later runs are compared with.
    auto clean = t.hubstat(args, HUBSTAT_SEAM_BIN, {{"MVK_FAULT_COUNT", t.path("count")}});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string new_page = t.read("c/report.htm");
    const int ops = std::stoi(t.read("count"));
    // Guards the loops below: with a count near zero they would try almost nothing and the test
    // would pass without showing anything.
    ASSERT_GT(ops, 3);
    for (const char* mode : {"kill", "fail", "full"}) {
        for (int k = 1; k <= ops; ++k) {
            const std::string what = std::string(mode) + " at " + std::to_string(k);
            // An earlier round may have put the new page in place, so the old one is restored
            // before each run. Otherwise a run that changed nothing would look like a success.
            t.write("c/report.htm", "OLD PAGE");
            // The variable holds the operation's number and the kind of fault, for example
            // "3:kill". With k from 1 to `ops`, each counted operation is hit once in each mode.
            auto r = t.hubstat(args, HUBSTAT_SEAM_BIN, {{"MVK_FAULT", std::to_string(k) + ":" + mode}});
            const std::string page = t.read("c/report.htm");
            // A page cut short, empty or mixed equals neither text, so this one check covers every
            // kind of half-written page.
            EXPECT_TRUE(page == "OLD PAGE" || page == new_page) << what;
            // A killed run has no exit status or message of its own to check. Its temporary is
            // removed here so that a later round does not mistake it for one of its own.
            if (std::string(mode) == "kill") {
                std::remove(t.path("c/report.htm.$$$").c_str());  // a killed run may leave its temporary
                continue;
            }
            // The status must tell the truth about the page: 0 if the new one is in place, 1 if
            // the old one remains, wherever the fault struck.
            EXPECT_EQ(r.status, page == new_page ? 0 : 1) << what;
            if (r.status == 1) {
                // The reason at the end of the message depends on the fault, so just its fixed
                // first 31 characters are compared.
                EXPECT_EQ(r.err.substr(0, 31), "hubstat: cannot write HTML page") << what;
            }
            EXPECT_FALSE(t.exists("c/report.htm.$$$")) << what;
        }
    }
    EXPECT_EQ(t.read("c/waffle/admin/mailadm"), fixture("mailadm"));
    EXPECT_EQ(t.read("c/waffle/admin/mailcnt"), fixture("mailcnt"));
}

// --- A look at the page in a real browser (in CI always) ------------------

std::string on_path(const std::string& program) {
    // getenv returns null when PATH is not set; the empty string used instead gives no
    // directories, and the result is "".
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + program;
        // Empty entries in PATH are passed over, so the current directory is not searched by way
        // of them. The first match wins, as in a shell.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string browser() {
    // The names are tried in this order and the first one found on PATH is used. An empty result
    // means that no browser is installed.
    for (const char* name : {"chromium", "chromium-headless-shell", "chromium-browser"}) {
        const std::string found = on_path(name);
        if (!found.empty()) return found;
    }
    return "";
}

// CI sets CI=true: there the browser test must run, never be skipped.
bool in_ci() {
    const char* ci = std::getenv("CI");
    // Just the exact word counts: CI=1 or CI=TRUE gives false, and the browser test may then be
    // skipped.
    return ci != nullptr && std::string(ci) == "true";
}

// Runs the browser headless on the page with a new, empty profile; its
// standard output goes to `out`.  True when it ended with status 0.
bool run_browser(const std::string& chromium, const HubTree& t, const std::string& what, const std::string& page,
                 const std::string& out) {
    // The counter lives across calls, so each run gets a directory of its own: profile1, profile2
    // and so on. The increment happens in the next line, and the mkdir after it uses the same
    // number.
    static int profiles = 0;
    const std::string profile = t.path("profile" + std::to_string(++profiles));
    t.mkdir("profile" + std::to_string(profiles));
    // A browser that hangs is stopped after 120 seconds, and timeout then returns a status other
    // than 0. The command goes through the shell, which splits `what` into its options, so one
    // string can carry both --screenshot and --window-size.
    std::string command = "timeout 120 " + chromium + " --headless --disable-gpu";
    if (::geteuid() == 0) command += " --no-sandbox";  // the sandbox refuses to run as root
    command += " --no-first-run --disable-background-networking --disable-component-update --disable-sync"
               " --disable-dev-shm-usage --user-data-dir=" + profile + " " + what + " file://" + page + " >" + out +
               " 2>/dev/null </dev/null";
    return std::system(command.c_str()) == 0;
}

// `found` keeps the colours themselves, so has() can answer for one colour after pixel_stats has
// filled it. `inked` runs from 0 to 1.
struct PixelStats {
    size_t colours = 0;      // distinct colours
    double inked = 0;        // share of pixels that are not the background white
    bool has(uint32_t rgb) const { return found.count(rgb) != 0; }
    std::set<uint32_t> found;
};

PixelStats pixel_stats(const png_check::Image& img) {
    PixelStats s;
    size_t inked = 0;
    for (uint32_t p : img.pixels) {
        s.found.insert(p);
        if (p != 0xFFFFFF) ++inked;
    }
    s.colours = s.found.size();
    // An image without pixels would divide zero by zero. It gets 0 instead, which fails the
    // caller's lower limit as a blank page does.
    s.inked = img.pixels.empty() ? 0 : static_cast<double>(inked) / static_cast<double>(img.pixels.size());
    return s;
}

// Pixels of `img` inside the rectangle (CSS pixels, the screenshot's own)
// whose colour lies near `rgb`: a line's middle, whatever its smoothing.
size_t pixels_near(const png_check::Image& img, uint32_t rgb, long x0, long y0, long x1, long y1) {
    // Takes one 8-bit channel out of 0xRRGGBB: shift 16 gives red, 8 green and 0 blue.
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    size_t n = 0;
    // The rectangle is cut to the image, so a chart that reaches past the screenshot cannot index
    // outside `pixels`. x1 and y1 are themselves not included.
    for (long y = std::max(0L, y0); y < std::min<long>(y1, img.height); ++y)
        for (long x = std::max(0L, x0); x < std::min<long>(x1, img.width); ++x) {
            const uint32_t p = img.pixels[static_cast<size_t>(y) * img.width + static_cast<size_t>(x)];
            int d = 0;
            // The distance is the sum of the differences in the three channels. A pixel off by 16
            // in each has 48 and counts. The chart's blue 0x4A78B5 and orange 0xD1603D are 135 +
            // 24 + 120 = 279 apart, so neither is taken for the other.
            for (int shift : {16, 8, 0}) d += std::abs(channel(p, shift) - channel(rgb, shift));
            if (d <= 60) ++n;
        }
    return n;
}

// A script for a copy of the page (the page itself has none): it measures
// the rendered chart and writes what it found into the document, which
// --dump-dom then prints.
const char* const PROBE =
    "<script>\n"
    "const svg = document.querySelector('svg.timeline'), vb = svg.viewBox.baseVal;\n"
    "const r = svg.getBoundingClientRect(), out = [];\n"
    "out.push('svg ' + Math.round(r.left) + ' ' + Math.round(r.top) + ' ' + Math.round(r.right) + ' ' + "
    "Math.round(r.bottom));\n"
    "out.push('viewport ' + document.documentElement.clientWidth + ' ' + document.documentElement.scrollWidth);\n"
    "for (const t of svg.querySelectorAll('text')) {\n"
    "  const b = t.getBBox();\n"
    "  if (b.x < 0 || b.y < 0 || b.x + b.width > vb.width || b.y + b.height > vb.height) out.push('outside ' + "
    "t.textContent);\n"
    "}\n"
    "const xs = svg.querySelectorAll('text.x-label'), ys = svg.querySelectorAll('text.y-label');\n"
    "out.push('last ' + xs[xs.length - 1].textContent);\n"
    "out.push('top ' + ys[ys.length - 1].textContent);\n"
    "out.push('legend ' + Math.round(document.querySelector('ul.legend').getBoundingClientRect().right));\n"
    "document.body.insertAdjacentHTML('beforeend', '<pre id=\"probe\">' + out.join('\\n') + '</pre>');\n"
    "</script>\n";

std::map<std::string, std::string> probe_lines(const std::string& dom) {
    std::map<std::string, std::string> out;
    // The last one: the script's own text holds the tag too.
    const size_t from = dom.rfind("<pre id=\"probe\">"), to = dom.find("</pre>", from);
    // If the opening tag is missing, the search for the closing one starts at npos and fails too.
    // The empty map makes the caller's check for a silent probe fail.
    if (from == std::string::npos || to == std::string::npos) return out;
    // 16 is the length of the opening tag, so the text begins right after it.
    std::istringstream lines(dom.substr(from + 16, to - from - 16));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        // The first word of a line is the key and the rest its value: "viewport 390 390" gives
        // "390 390" under "viewport". Lines with the same key are joined with "|", so several
        // labels outside the picture all show up in the message.
        std::string& v = out[line.substr(0, blank)];
        v += (v.empty() ? "" : "|") + (blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return out;
}

TEST(HubstatPage, ScreenshotInHeadlessChromium) {
    const std::string chromium = browser();
    if (chromium.empty()) {
        // FAIL and GTEST_SKIP both return from the test, so nothing below runs with an empty
        // program name.
        if (in_ci()) FAIL() << "chromium is not installed: scripts/setup.sh installs it, and CI must run this test";
        GTEST_SKIP() << "chromium is not installed";
    }
    // Two weeks of December 2026: alpha and beta with the same traffic each
    // day (their lines lie on top of each other), gamma less; the busiest
    // day is 2.8 KiB, so the value axis ends at 3 KiB.
    HubTree t;
    std::string adm;
    for (int day = 18; day <= 31; ++day) {
        const std::string stamp = std::to_string(day) + "-Dec-2026 10:00";
        // Ordinary days have 600 to 800 bytes, for example 600 + 50 * 3 = 750 on the 18th. The
        // last day has 2900, which is 2.83 KiB, and that peak sets the top of the value axis.
        const int len = day == 31 ? 2900 : 600 + 50 * (day % 5);
        adm += stamp + " U: <joe>, M: <a@x>, S: <alpha>, Len: <" + std::to_string(len) + ">\n";
        adm += stamp + " U: <ann>, M: <b@x>, S: <beta>, Len: <" + std::to_string(len) + ">\n";
        // Integer division: gamma has 966 bytes on the last day. It stays well below the other
        // two, so its line does not run along theirs.
        adm += stamp + " U: <dora>, M: <c@x>, S: <gamma>, Len: <" + std::to_string(len / 3) + ">\n";
    }
    t.write("c/waffle/admin/mailadm", testing_support::crlf(adm));
    auto r = t.hubstat({"--accounting", ADM, "--html", "c:\\report.htm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = t.path("c/report.htm");
    std::string probed = t.read("c/report.htm");
    // The script goes in just before the last closing body tag, so the chart already exists when
    // it runs. The screenshots use the untouched page; the copy serves for measuring.
    probed.insert(probed.rfind("</body>"), PROBE);
    t.write("c/probe.htm", probed);

    // On a desktop's width and on a phone's: drawn, in many colours; every
    // label inside the picture, the last day labelled, the axis topped at a
    // round figure just above the busiest day, the chart and its legend
    // within the screen's width, and both equal lines visible in the chart.
    const struct {
        const char* name;
        uint32_t width, height;
    } screens[] = {{"desktop", 1280, 1000}, {"phone", 390, 844}};
    for (const auto& screen : screens) {
        const std::string shot = t.path(std::string(screen.name) + ".png");
        const std::string size = std::to_string(screen.width) + "," + std::to_string(screen.height);
        ASSERT_TRUE(run_browser(chromium, t, "--screenshot=" + shot + " --window-size=" + size, page, "/dev/null"))
            << screen.name;
        const png_check::Image img = png_check::decode(t.read(std::string(screen.name) + ".png"));
        ASSERT_TRUE(img.ok) << screen.name << ": " << img.error;
        // The picture must have exactly the window's size. One pixel is then one CSS pixel, and
        // the rectangle measured by the probe can be used on the screenshot below.
        EXPECT_EQ(img.width, screen.width) << screen.name;
        EXPECT_EQ(img.height, screen.height) << screen.name;
        const PixelStats stats = pixel_stats(img);
        // The limits are wide on purpose, since fonts and smoothing differ between machines. They
        // rule out a blank page and one filled with a single colour.
        EXPECT_GE(stats.colours, 16u) << screen.name;  // text, rules, chart colours: no blank page
        EXPECT_GT(stats.inked, 0.02) << screen.name;
        EXPECT_LT(stats.inked, 0.9) << screen.name;
        EXPECT_TRUE(stats.has(0x4A78B5)) << screen.name;  // the first site's line and the bars
        EXPECT_TRUE(stats.has(0xD1603D)) << screen.name;  // the second site's line and legend

        const std::string dom_file = std::string(screen.name) + "-probe.html";
        // The browser runs the probe script first and then prints the document, so the file holds
        // what the script added.
        ASSERT_TRUE(run_browser(chromium, t, "--dump-dom --window-size=" + size, t.path("c/probe.htm"), t.path(dom_file)));
        auto probe = probe_lines(t.read(dom_file));
        ASSERT_FALSE(probe.empty()) << screen.name << ": the probe wrote nothing";
        // The script writes an "outside" line only for a label that sticks out. Without one,
        // operator[] gives an empty string, which is the good case; that is why the map as a whole
        // was checked first.
        EXPECT_EQ(probe["outside"], "") << screen.name << ": labels outside the picture";
        EXPECT_EQ(probe["last"], "2026-12-31") << screen.name;
        EXPECT_EQ(probe["top"], "3 KiB") << screen.name;
        long left = 0, top = 0, right = 0, bottom = 0, viewport = 0, scroll = 0;
        // The number of values read is asserted: a missing or short line stops the test here,
        // where it would otherwise go on with zeros as coordinates.
        ASSERT_EQ(std::sscanf(probe["svg"].c_str(), "%ld %ld %ld %ld", &left, &top, &right, &bottom), 4) << probe["svg"];
        ASSERT_EQ(std::sscanf(probe["viewport"].c_str(), "%ld %ld", &viewport, &scroll), 2) << probe["viewport"];
        EXPECT_LE(right, viewport) << screen.name << ": the chart runs off the screen";
        EXPECT_LE(std::atol(probe["legend"].c_str()), viewport) << screen.name << ": the legend runs off the screen";
        // scrollWidth exceeds clientWidth when something on the page is too wide, so this also
        // catches parts other than the chart and its legend.
        EXPECT_LE(scroll, viewport) << screen.name << ": the page is wider than the screen";
        // The pixel counts that follow need the whole chart on the picture; below its lower edge
        // they would find nothing and blame the lines.
        ASSERT_LT(bottom, static_cast<long>(screen.height)) << screen.name << ": the chart is not on the screenshot";
        // alpha (blue, solid) under beta (orange, dashed, drawn later): both show.
        EXPECT_GT(pixels_near(img, 0x4A78B5, left, top, right, bottom), 20u) << screen.name << ": alpha's line is hidden";
        // The rectangle is the traffic chart's own, so the same colour in the legend or the bar
        // charts does not count.
        EXPECT_GT(pixels_near(img, 0xD1603D, left, top, right, bottom), 20u) << screen.name << ": beta's line is hidden";
    }

    // The rendered document holds the chart: axes, dates, one line per site, legend.
    ASSERT_TRUE(run_browser(chromium, t, "--dump-dom", page, t.path("dom.html")));
    const std::string dom = t.read("dom.html");
    EXPECT_NE(dom.find("<svg class=\"timeline\""), std::string::npos);
    EXPECT_NE(dom.find("name=\"viewport\""), std::string::npos);
    size_t lines = 0;
    // The step by one moves past the match just found; without it find would return the same place
    // again and the loop would not end.
    for (size_t at = 0; (at = dom.find("<polyline", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u) << dom;  // alpha, beta, gamma
    EXPECT_NE(dom.find("<line class=\"axis\""), std::string::npos);
    EXPECT_NE(dom.find("<ul class=\"legend\">"), std::string::npos);
    // The first and the last day of the data must both be labelled; which days between them get a
    // label is left open.
    for (const char* date : {">2026-12-18</text>", ">2026-12-31</text>"})
        EXPECT_NE(dom.find(date), std::string::npos) << date;
    EXPECT_NE(dom.find("class=\"y-label\""), std::string::npos);
}

}  // namespace
