// Whole Morvik runs as an administrator on a Linux host starts them: site
// lists written by a Unix editor, options anywhere on the command line, a
// failed news batcher and the one line of --summary.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/platform/dosfs.h"

#include "tests/morvik/mail_tree.h"
#include "tests/support/summary_check.h"

namespace {

using testing_support::dat_of;
using testing_support::MailTree;
using testing_support::RunResult;
using testing_support::xqt_of;

const char* const CFG = "c:\\waffle\\morvik\\morvik.cfg";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line of a screen output.
std::string last_line(const std::string& out) {
    if (out.empty() || out.back() != '\n') return std::string();
    const size_t start = out.rfind('\n', out.size() - 2);
    return out.substr(start == std::string::npos ? 0 : start + 1);
}

// Two sites, each with one new mail job: site1's 0042 and site2's 0043.
struct TwoSites : MailTree {
    TwoSites() {
        mkdir("c/waffle/spool/site2");
        mkdir("c/waffle/spool/mvkspool/site2");
        job("0042", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "one\n"), "site1");
        job("0043", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "two\n"), "site2");
    }
};

// --- Site list line ends ------------------------------------------------------

TEST(SiteListLineEnds, UnixDosAndMixedFilesWalkEverySite) {
    const std::vector<std::string> both = {"site1", "site2"};
    const struct {
        const char* name;
        const char* list;
        std::vector<std::string> news_spool;  // directories of the temporary news spool afterwards
    } cases[] = {
        {"CarriageReturnLineFeed", "site1\r\nsite2\r\n", both},
        {"LineFeedOnly", "site1\nsite2\n", both},
        {"MixedLineFeedFirst", "site1\nsite2\r\n", both},
        {"MixedCarriageReturnFirst", "site1\r\nsite2\n", both},
        // The batching phase reads its lines as text, each without its last
        // character: there a last line without an end names "site".
        {"LastLineWithoutEnd", "site1\nsite2", {"site", "site1", "site2"}},
    };
    for (const auto& c : cases) {
        TwoSites t;
        t.sites(c.list);
        RunResult r = t.charged();
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "\nSite: site1      -> [RMAIL] Queued email found, Index: 42")) << c.name << r.out;
        EXPECT_TRUE(contains(r.out, "\nSite: site2      -> [RMAIL] Queued email found, Index: 43")) << c.name << r.out;
        EXPECT_TRUE(contains(t.amounts(), "U: <zed>")) << c.name;
        EXPECT_EQ(t.counter(), "43\r\n") << c.name;
        // Only the sites' own directories: none whose name holds a line end.
        EXPECT_EQ(t.list("c/waffle/spool/mvkspool"), c.news_spool) << c.name;
        EXPECT_EQ(t.list("c/waffle/spool"),
                  (std::vector<std::string>{"mvkspool", "site1", "site2"}))
            << c.name;
        EXPECT_FALSE(contains(t.errlog(), "No spool directory")) << c.name << "\n" << t.errlog();
    }
}

// A name that still holds a control character names no directory: its
// spool directory is not entered (even when one of that name exists), the
// temporary news spool gets none, and the sites around it are walked.
TEST(SiteListLineEnds, NameWithAControlCharacterIsReportedAndSkipped) {
    const std::string bad = "bad\x01name";
    TwoSites t;
    t.mkdir("c/waffle/spool/" + bad);
    t.job("0044", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "three\n"), bad);
    t.sites("site1\n" + bad + "\nsite2\n");
    RunResult r = t.charged();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\nMail: No spool directory for site >" + bad + "< !\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nNews: Site name >" + bad + "< cannot name a batch file !\n")) << r.out;
    EXPECT_TRUE(contains(t.errlog(), "DATE -- Mail: No spool directory for site >" + bad + "< !\r\n"));
    EXPECT_TRUE(contains(t.errlog(),
                         "DATE -- [RNEWS] Site name >" + bad + "< names no directory of the temporary news spool !\r\n"))
        << t.errlog();
    EXPECT_EQ(t.list("c/waffle/spool/mvkspool"), (std::vector<std::string>{"site1", "site2"}));
    EXPECT_TRUE(t.in_spool_exists("0044.xqt", bad)) << "its job is left alone";
    EXPECT_FALSE(contains(t.amounts(), "three"));
    EXPECT_EQ(t.counter(), "43\r\n");
}

TEST(SiteListLineEnds, CleanNamesHoldNoSeparatorAndNoControlCharacter) {
    const struct {
        const char* name;
        std::string site;
        bool clean;
    } cases[] = {
        {"Plain", "site1", true},          {"DashAndDot", "my-site.x", true}, {"Blank", "q b", true},
        {"Empty", "", false},              {"DotDot", "..", false},           {"Backslash", "a\\b", false},
        {"Tab", "a\tb", false},            {"LineFeed", "a\nb", false},       {"CarriageReturn", "a\r", false},
        {"Escape", "\x1b[2J", false},      {"Delete", "a\x7f", false},        {"HighBytes", "\xe4\xf6", true},
    };
    for (const auto& c : cases) EXPECT_EQ(dosfs::is_clean_name(c.site), c.clean) << c.name;
}

// --- Options anywhere -----------------------------------------------------------

enum class Outcome {
    RealRun,     // the job is handled, the counter moves on
    DryRun,      // the dry-run report, nothing changed
    ScreenText,  // `text` on the screen (the missing-argument usage, help)
    UsageError,  // `text` at the start of the error output, the usage after it, nothing on the screen
};

struct OrderCase {
    const char* name;
    std::vector<std::string> args;
    Outcome outcome;
    int status;
    const char* text;
};

TEST(MorvikOptions, FoundWhereverTheyStand) {
    const std::string usage = "Usage: morvik [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n"
        "       morvik --check CONFIGFILE\n"
        "       morvik --help | --version\n";
    const OrderCase cases[] = {
        {"ConfigAlone", {CFG}, Outcome::RealRun, 0, ""},
        {"DryRunFirst", {"--dry-run", CFG}, Outcome::DryRun, 0, ""},
        {"DryRunAfterTheConfig", {CFG, "--dry-run"}, Outcome::DryRun, 0, ""},
        {"DryRunTwice", {"--dry-run", "--dry-run", CFG}, Outcome::DryRun, 0, ""},
        {"DoubleDashBeforeTheConfig", {"--", CFG}, Outcome::RealRun, 0, ""},
        {"DryRunThenDoubleDash", {"--dry-run", "--", CFG}, Outcome::DryRun, 0, ""},
        {"LoneDashIsAFileName", {"-"}, Outcome::ScreenText, 1, "\nSorry, cannot open config file !\n\n"},
        {"DryRunWithoutConfig", {"--dry-run"}, Outcome::ScreenText, 1, "\nCommand line error....\n"},
        {"HelpAfterTheConfig", {CFG, "--help"}, Outcome::ScreenText, 0, "Usage: morvik [--dry-run] [--summary]"},
        {"VersionAfterTheConfig", {CFG, "--version"}, Outcome::ScreenText, 0, "morvik 1.41\n"},
        {"UnknownOption", {"--bogus", CFG}, Outcome::UsageError, 1, "morvik: unknown option --bogus\n"},
        {"UnknownOptionAfterTheConfig", {CFG, "--bogus"}, Outcome::UsageError, 1, "morvik: unknown option --bogus\n"},
        {"UnknownShortOption", {CFG, "-x"}, Outcome::UsageError, 1, "morvik: unknown option -x\n"},
        {"ValueForASwitch", {"--dry-run=yes", CFG}, Outcome::UsageError, 1, "morvik: unknown option --dry-run=yes\n"},
        {"MetricsWithoutAFile", {CFG, "--metrics"}, Outcome::UsageError, 1, "morvik: --metrics needs a file name\n"},
        {"SecondWord", {CFG, CFG}, Outcome::UsageError, 1, "morvik: unexpected argument c:\\waffle\\morvik\\morvik.cfg"},
        {"OptionAfterDoubleDashIsAWord",
         {CFG, "--", "--dry-run"},
         Outcome::UsageError,
         1,
         "morvik: unexpected argument --dry-run"},
        {"UnknownOptionBeatsHelp", {"--help", "--bogus"}, Outcome::UsageError, 1, "morvik: unknown option --bogus\n"},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.job("0042", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "one\n"));
        const auto before = t.snapshot();
        auto env = t.env();
        env["MAILAMOUNT"] = MailTree::AMOUNT_LOG;
        RunResult r = t.run(MORVIK_BIN, c.args, env);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        switch (c.outcome) {
        case Outcome::RealRun:
            EXPECT_EQ(t.counter(), "42\r\n") << c.name;
            EXPECT_FALSE(contains(r.out, "dry-run:")) << c.name;
            break;
        case Outcome::DryRun:
            EXPECT_TRUE(contains(r.out, "dry-run: nothing was changed; a real run would end with status 0\n"))
                << c.name << "\n" << r.out;
            EXPECT_EQ(t.snapshot(), before) << c.name;
            break;
        case Outcome::ScreenText:
            EXPECT_TRUE(contains(r.out, c.text)) << c.name << "\n" << r.out;
            EXPECT_EQ(t.counter(), "0\r\n") << c.name;
            break;
        case Outcome::UsageError:
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_EQ(r.err.rfind(c.text, 0), 0u) << c.name << "\n" << r.err;
            EXPECT_TRUE(r.err.ends_with("\n" + usage)) << c.name << "\n" << r.err;
            EXPECT_EQ(t.snapshot(), before) << c.name;
            break;
        }
    }
}

// The order does not depend on the environment: POSIXLY_CORRECT would stop
// a plain getopt at the first word that is no option.
TEST(MorvikOptions, OrderHoldsUnderPosixlyCorrect) {
    MailTree t;
    const auto before = t.snapshot();
    auto env = t.env();
    env["POSIXLY_CORRECT"] = "1";
    RunResult r = t.run(MORVIK_BIN, {CFG, "--dry-run"}, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "dry-run: nothing was changed")) << r.out;
    EXPECT_EQ(t.snapshot(), before);
}

// --- A failed news batcher ----------------------------------------------------------

// The batcher fails or cannot be started: the run still clears nothing of
// the temporary news spool, summarises the accounting log and ends with 1.
TEST(MorvikBatcher, FailureEndsTheRunWithOneAfterTheRestOfTheRun) {
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
        int status;
        const char* screen;
    } cases[] = {
        {"Works", {}, 0, nullptr},
        {"EndsWithThree", {{"BATCHCMD", "exit 3"}}, 1, "\nNews batcher >exit 3< ended with status 3 ! Temporary news spool kept.\n\n"},
        {"CannotBeStarted",
         {{"BATCHCMD", "/nonexistent/batch.exe"}},
         1,
         "\nNews batcher >/nonexistent/batch.exe< ended with status 127 ! Temporary news spool kept.\n\n"},
        {"NotAskedFor", {{"NOBATCH", "1"}}, 0, "No batching will be done...\n\n"},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("MAIL", "");  // only the batching phase clears the temporary news spool
        t.job("0042", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "one\n"));
        t.write("c/waffle/spool/mvkspool/site1/7", "an older copy");
        RunResult r = t.charged(c.env);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        if (c.screen != nullptr) {
            EXPECT_TRUE(contains(r.out, c.screen)) << c.name << "\n" << r.out;
        }
        // The accounting phase ran after the batcher: the log is summarised.
        EXPECT_TRUE(contains(t.amounts(), "Total:   U: <zed>")) << c.name << "\n" << t.amounts();
        EXPECT_EQ(t.counter(), "42\r\n") << c.name;
        const bool cleared = c.status == 0 && c.env.empty();
        EXPECT_EQ(t.exists("c/waffle/spool/mvkspool/site1/7"), !cleared) << c.name;
    }
}

// --- The line of --summary ------------------------------------------------------------

TEST(MorvikSummary, LastLineSaysWhatTheRunDid) {
    const std::regex seconds(", seconds [0-9]+\\.[0-9][0-9], status ");
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
        bool dry;
        int status;
        const char* line;  // without ", seconds N.NN\n"
    } cases[] = {
        {"Run", {}, false, 0,
         "Morvik summary: sites 1, new jobs 2, charged 2, rewritten 1, refused 1, article copies 0, batcher 0"},
        {"NoBatching", {{"NOBATCH", "1"}}, false, 0,
         "Morvik summary: sites 1, new jobs 2, charged 2, rewritten 1, refused 1, article copies 0, batcher not run"},
        {"FailedBatcher", {{"BATCHCMD", "exit 4"}}, false, 1,
         "Morvik summary: sites 1, new jobs 2, charged 2, rewritten 1, refused 1, article copies 0, batcher 4"},
        {"DryRun", {}, true, 0,
         "Morvik summary: sites 1, new jobs 2, charged 2, rewritten 1, refused 1, article copies 0, batcher 0"},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("EXTENDED", "");
        t.wall("joe\r\n", "evil.org\r\n");
        t.job("0042", xqt_of("joe", "boss@evil.org"), dat_of("joe@hub.org", "secret plans\n"));  // rewritten, refused
        t.job("0043", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "hi\n"));            // charged only
        auto env = t.env();
        env["MAILAMOUNT"] = MailTree::AMOUNT_LOG;
        for (const auto& [k, v] : c.env) env[k] = v;
        std::vector<std::string> args = {CFG, "--summary"};
        if (c.dry) args.insert(args.begin(), "--dry-run");
        const std::time_t before = testsupport::clock_now();
        RunResult r = t.run(MORVIK_BIN, args, env);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        const std::string last = last_line(r.out);
        EXPECT_EQ(last.rfind(c.line, 0), 0u) << c.name << "\n" << r.out;
        EXPECT_TRUE(std::regex_search(last, seconds)) << c.name << ": " << last;
        std::string why;
        EXPECT_TRUE(testsupport::ends_with_status_and_start(last, c.status, before, why)) << c.name << ": " << why;
    }
    // Without the option the screen holds no such line.
    MailTree t;
    RunResult r = t.charged();
    EXPECT_FALSE(contains(r.out, "summary:")) << r.out;
}

}  // namespace
