// Whole Telvarn runs started the way an administrator's cron job starts
// them: options anywhere on the command line and the one line of --summary.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/summary_check.h"
#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::RunResult;
using testing_support::TelvarnTree;

// Runs the program with its options in varied places and checks what a caller can see: exit
// status, screen, error output and the tree. The first test drives a table in which an Outcome
// selects the checks for each command line. The summary tests read the last line of the screen
// output, whose start time cannot be pinned; they note the clock before the run and leave the
// comparison to ends_with_status_and_start(). Each case gets its own tree, so no mail log is
// carried over.
const char* const CFG = "c:\\waffle\\telvarn\\telvarn.cfg";
const char* const MAIL = "From: Ann <ann@site1.org>\r\nSubject: hi\r\n\r\nHello\r\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Decides which checks a case gets. Only ScreenText and UsageError look at the case's text, so the
// other two leave it empty.
enum class Outcome {
    RealRun,     // the mail is logged
    DryRun,      // the dry-run report, nothing changed
    ScreenText,  // `text` on the screen
    UsageError,  // `text` at the start of the error output, the usage after it, nothing on the screen
};

TEST(TelvarnOptions, FoundWhereverTheyStand) {
    // A usage error has to end with exactly these three lines. This is not the "Usage:
    // TELVARN.EXE" text that DryRunWithoutConfig expects on the screen when the configuration file
    // is missing.
    const std::string usage = "Usage: telvarn [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n"
        "       telvarn --check CONFIGFILE\n"
        "       telvarn --help | --version\n";
    // Status 1 alone does not tell a real run from a dry run, so the outcome checks the mail log
    // or the report as well. After "--" everything is a plain word: "-- CFG" is a real run, while
    // "-- CFG --dry-run" has one word too many and ends with 254.
    const struct {
        const char* name;
        std::vector<std::string> args;
        Outcome outcome;
        int status;
        const char* text;
    } cases[] = {
        // Telvarn's whole run ends with status 1.
        {"ConfigAlone", {CFG}, Outcome::RealRun, 1, ""},
        {"DryRunAfterTheConfig", {CFG, "--dry-run"}, Outcome::DryRun, 1, ""},
        {"DryRunTwice", {"--dry-run", "--dry-run", CFG}, Outcome::DryRun, 1, ""},
        {"DoubleDashBeforeTheConfig", {"--", CFG}, Outcome::RealRun, 1, ""},
        {"DryRunWithoutConfig", {"--dry-run"}, Outcome::ScreenText, 254, "Usage: TELVARN.EXE <CONFIGFILE>\n"},
        {"VersionAfterTheConfig", {CFG, "--version"}, Outcome::ScreenText, 0, "telvarn 1.41\n"},
        {"UnknownOption", {CFG, "--bogus"}, Outcome::UsageError, 254, "telvarn: unknown option --bogus\n"},
        {"UnknownShortOption", {"-q", CFG}, Outcome::UsageError, 254, "telvarn: unknown option -q\n"},
        {"SecondWord", {CFG, "extra"}, Outcome::UsageError, 254, "telvarn: unexpected argument extra"},
        {"OptionAfterDoubleDashIsAWord", {"--", CFG, "--dry-run"}, Outcome::UsageError, 254,
         "telvarn: unexpected argument --dry-run"},
    };
    for (const auto& c : cases) {
        TelvarnTree t;
        t.job("site1", "0001", "C rmail joe@hub.org", MAIL);
        // Taken with the job already in the spool, so any later difference comes from the program.
        const auto before = t.snapshot();
        RunResult r = t.run(TELVARN_BIN, c.args, t.env());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        switch (c.outcome) {
        case Outcome::RealRun:
            // The mail log is the proof of a real run; the tree is not compared because this
            // outcome is meant to change it.
            EXPECT_TRUE(contains(t.maillog(), "Site: site1, To: joe")) << c.name << "\n" << r.out;
            break;
        case Outcome::DryRun:
            EXPECT_TRUE(contains(r.out, "dry-run: nothing was changed")) << c.name << "\n" << r.out;
            EXPECT_EQ(t.snapshot(), before) << c.name;
            break;
        case Outcome::ScreenText:
            EXPECT_TRUE(contains(r.out, c.text)) << c.name << "\n" << r.out;
            EXPECT_EQ(t.snapshot(), before) << c.name;
            break;
        case Outcome::UsageError:
            EXPECT_EQ(r.out, "") << c.name;
            // rfind() with position 0 can match only at the start, so the message has to come
            // first; the check after it wants the usage last, on a line of its own.
            EXPECT_EQ(r.err.rfind(c.text, 0), 0u) << c.name << "\n" << r.err;
            EXPECT_TRUE(r.err.ends_with("\n" + usage)) << c.name << "\n" << r.err;
            EXPECT_EQ(t.snapshot(), before) << c.name;
            break;
        }
    }
}

TEST(TelvarnSummary, LastLineSaysWhatTheRunDid) {
    TelvarnTree t;
    t.mkdir("c/waffle/spool/site2");
    t.sites("site1\r\nsite2\r\n");
    t.job("site1", "0001", "C rmail joe@hub.org", MAIL);
    t.job("site1", "0002", "C rmail ann@hub.org", MAIL);
    t.job("site2", "0003", "C rmail bob@hub.org", nullptr);  // no data file: analysed, not logged
    // Must be read before the program starts, because a start time earlier than this value fails
    // the check.
    const std::time_t before = testsupport::clock_now();
    RunResult r = t.run(TELVARN_BIN, {CFG, "--summary"}, t.env());
    // Telvarn ends with status 1 after a complete run too: the line tells them apart.
    const std::regex line(
        "\nTelvarn summary: sites 2, mail jobs 3, mail log lines 2, seconds [0-9]+\\.[0-9][0-9], complete, status 1, "
        "started [^\n]*\n$");
    EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
    std::string why;
    // The pattern above accepts any start time; this call checks that it lies between `before` and
    // now.
    EXPECT_TRUE(testsupport::ends_with_status_and_start(r.out, 1, before, why)) << why;

    // The plain telvarn() run on a second tree must print no summary line.
    TelvarnTree u;
    r = u.telvarn();
    EXPECT_FALSE(contains(r.out, "summary:")) << r.out;
}

// A run that ends before its end says why, whatever its status.
TEST(TelvarnSummary, FailedRunNamesItsCause) {
    // Two of the three failures end with status 1, the same as a complete run, so only the words
    // in the summary line tell them apart. Only a spool directory that cannot be entered has its
    // own status, 245.
    const struct {
        const char* name;
        std::string spool, log;  // the static file's spool line, the configured mail log
        int status;
        const char* outcome;
    } cases[] = {
        {"SpoolNotEntered", "c:\\waffle\\nospool", "c:\\waffle\\admin\\mailcnt", 245,
         "failed (spool directory not entered)"},
        {"MailLogNotOpened", "c:\\waffle\\spool", "c:\\waffle\\nodir\\mailcnt", 1, "failed (mail log not opened)"},
        {"SpoolWithoutDrive", "waffle\\spool", "c:\\waffle\\admin\\mailcnt", 1,
         "failed (spool directory without a drive)"},
    };
    for (const auto& c : cases) {
        TelvarnTree t;
        // Each case replaces both the spool line and the mail log, but only one of the two is
        // unusable, so the cause named in the line is unambiguous.
        t.statics("node   : hub\r\nalias  : hub.org\r\nspool  : " + c.spool + "\r\nwaffle : c:\\waffle\r\n");
        t.config("", c.log);
        const std::time_t before = testsupport::clock_now();
        RunResult r = t.run(TELVARN_BIN, {"--summary", CFG}, t.env());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        // The first case, for example, looks for ", failed (spool directory not entered), status
        // 245, started ". The time after it is left to the helper below.
        const std::string wanted = std::string(", ") + c.outcome + ", status " + std::to_string(c.status) + ", started ";
        EXPECT_NE(r.out.find(wanted), std::string::npos) << c.name << "\n" << r.out;
        std::string why;
        // The call fills `why` before the message is put together, so a failure shows the part
        // that did not fit.
        EXPECT_TRUE(testsupport::ends_with_status_and_start(r.out, c.status, before, why))
            << c.name << ": " << why;
    }
}

}  // namespace
