// Whole Morvik runs with news: the messages under each worktype, copies of
// runs without batching, a failing batcher, the clean-up of the batching
// phase, and the batch file rewrite under failures and crashes at every
// counted step (fault seam).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/morvik/news_tree.h"

namespace {

using testing_support::crlf;
using testing_support::NewsTree;
using testing_support::RunResult;

const std::map<std::string, std::string> ACCOUNTING = {{"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"}};
const std::map<std::string, std::string> NO_BATCHING = {{"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"},
                                                        {"NOBATCH", "1"}};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A site whose user carl sent a/1, with a/2 and a/3 from others; the site
// gets every path rewritten ("sub1"), and a/3 carries that path already.
struct Site1 : NewsTree {
    Site1() {
        sites("site1#site1.org##sub1\r\n");
        write("c/waffle/admin/site1.usr", "carl\r\n");
        article("a/1", "Path: hub!carl\nFrom: carl@hub.org\nOrganization: Hub\n\nbody-1 carl@hub.org\n");
        article("a/2", "Path: hub!news.net!bob\nFrom: bob@other.net\nOrganization: Other\n\nbody-2\n");
        article("a/3", "Path: sub1!hub!eve\nFrom: eve@other.net\nOrganization: Other\n\nbody-3\n");
        batch("c:/news/a/1\nc:/news/a/2\nc:/news/a/3\n");
    }
    // The host file that a batch line names.
    std::string named(const std::string& line) const {
        if (line.size() < 3 || (line[0] != 'c' && line[0] != 'C') || line[1] != ':') return std::string();
        std::string rel = "c" + line.substr(2);
        for (char& ch : rel)
            if (ch == '\\') ch = '/';
        return exists(rel) ? read(rel) : std::string();
    }
};

TEST(NewsRun, WorktypeBothPutsNewsMessagesUnderTheSite) {
    Site1 t;
    auto r = t.morvik(ACCOUNTING);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nSite: site1      -> [RMAIL] No email found !\n"
                         "                 -> [RNEWS] Working on batch file..... !\n"
                         "SUB-Sender: carl News: c:/news/a/1\n"
                         "Changing newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/0 .\n"
                         "Changing newspath in file: /WAFFLE/SPOOL/MVKSPOOL/SITE1/1 .\n"
                         "Newsjob c:/news/a/3, Path allready changed !\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nc:/waffle/spool/mvkspool/site1/1\n"
                                   "c:/news/a/3\n"));

    Site1 u;
    u.config("NEWS", "");
    r = u.morvik(ACCOUNTING);
    EXPECT_NE(r.out.find("\nSite: site1      -> [RMAIL] No email found ! -> [RNEWS] Working on batch file..... !"),
              std::string::npos)
        << r.out;
}

TEST(NewsRun, BatcherSeesTheCopiesAndTheyAreClearedAfterwards) {
    Site1 t;
    t.script("bin/batch.exe", "cat " + t.path("c/waffle/spool/mvkspool/site1/0") + " > " + t.path("c/sent") + "\n");
    auto r = t.morvik(ACCOUNTING);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.read("c/sent"), crlf("Path: sub1!carl\nFrom: carl@site1.org\nOrganization: Hub\n\nbody-1 carl@hub.org\n"));
    EXPECT_TRUE(t.list(t.copy_dir()).empty());
    EXPECT_NE(r.out.find("\nDeleting temporary spooled news for site: >site1<\nRemoved File: >0<\nRemoved File: >1<"),
              std::string::npos);
}

TEST(NewsRun, CopiesOfRunsWithoutBatchingAreNotLost) {
    Site1 t;
    t.morvik(NO_BATCHING);
    const std::string first = t.batch_file();
    const std::string copy0 = t.copy("0"), copy1 = t.copy("1");
    // Another article comes in before the next run.
    t.article("a/4", "Path: hub!x!y\nFrom: bob@other.net\nOrganization: Other\n\nbody-4\n");
    t.write("c/waffle/spool/batch/site1", first + "c:/news/a/4\r\n");

    auto r = t.morvik(NO_BATCHING);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.batch_file(), first + "c:/waffle/spool/mvkspool/site1/2\r\n");
    EXPECT_EQ(t.copy("0"), copy0);
    EXPECT_EQ(t.copy("1"), copy1);
    EXPECT_NE(t.copy("2").find("body-4"), std::string::npos);
}

// The summary line counts the copies the run made: carl's article and the
// path article; a/3 already carries the path.
TEST(NewsRun, SummaryCountsTheArticleCopies) {
    Site1 t;
    auto env = t.env();
    for (const auto& [k, v] : ACCOUNTING) env[k] = v;
    auto r = t.run(MORVIK_BIN, {"--summary", "c:\\waffle\\morvik\\morvik.cfg"}, env);
    EXPECT_EQ(r.status, 0);
    const std::string wanted =
        "\nMorvik summary: sites 1, new jobs 0, charged 0, rewritten 0, refused 0, article copies 2, batcher 0, "
        "seconds ";
    const size_t last = r.out.rfind("\nMorvik summary: ");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(last, wanted.size()), wanted);
    EXPECT_EQ(r.out.find('\n', last + 1), r.out.size() - 1) << "the very last line";
}

// A failed batcher: reported, the copies kept, the rest of the run done
// (the accounting summary) and the run ends with status 1.
TEST(NewsRun, FailingBatcherIsReportedAndKeepsTheCopies) {
    Site1 t;
    t.script("bin/batch.exe", "exit 3\n");
    auto r = t.morvik(ACCOUNTING);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nNews batcher >batch.exe< ended with status 3 ! Temporary news spool kept.\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(t.errlog().find("DATE -- News batcher >batch.exe< ended with status 3 ! Temporary news spool kept.\r\n"),
              std::string::npos);
    for (const std::string& line : lines_of(t.batch_file())) EXPECT_FALSE(t.named(line).empty()) << line;

    // The next run, with a batcher that works, sends and then clears them.
    t.script("bin/batch.exe", "exit 0\n");
    r = t.morvik(ACCOUNTING);
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nc:/waffle/spool/mvkspool/site1/1\n"
                                   "c:/news/a/3\n"));
    EXPECT_TRUE(t.list(t.copy_dir()).empty());
}

// The batching phase takes each site's name as the walk does: the text
// before the first "#", or the whole line.
TEST(NewsRun, BatchingPhaseClearsTheDirectoriesTheWalkNamed) {
    NewsTree t;
    t.config("mail", "");  // no work in the walk: every directory is made by the batching phase
    t.sites("site1\r\nmy-site\r\nhub_1#d.org##news\r\n\r\n#comment\r\nx.y 2#d.org\r\n");
    const auto r = t.morvik();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string created;
    for (const std::string& line : lines_of(t.errlog()))
        if (line.find("CREATED") != std::string::npos) created += line + "\n";
    EXPECT_EQ(created, "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >site1< CREATED !\n"
                       "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >my-site< CREATED !\n"
                       "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >hub_1< CREATED !\n"
                       "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >< CREATED !\n"
                       "DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >x.y 2< CREATED !\n");
    for (const char* dir : {"site1", "my-site", "hub_1", "x.y 2"}) EXPECT_TRUE(t.is_dir(t.copy_dir(dir))) << dir;
}

// An empty site list line is a site without a name: its news part runs and
// finds no batch file.
// A batch line too long to hold names no article the host could open: the
// run treats it as a line whose article cannot be opened, names it by its
// first characters and writes it whole into the new batch file.
TEST(NewsRun, BatchLineTooLongToHoldIsKeptWhole) {
    const std::string long_line = "c:/news/" + std::string(100 * 1024, 'q') + "/9", short_line = "c:/news/q/9";
    const std::string shown = long_line.substr(0, 64) + "...";
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    Site1 whole, cut;
    whole.batch("c:/news/a/1\n" + short_line + "\nc:/news/a/2\n");
    cut.batch("c:/news/a/1\n" + long_line + "\nc:/news/a/2\n");
    const RunResult a = whole.morvik(ACCOUNTING), b = cut.morvik(ACCOUNTING);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, with(a.out, short_line, shown));
    EXPECT_EQ(cut.errlog(), with(whole.errlog(), short_line, shown));
    EXPECT_TRUE(cut.batch_file() == with(whole.batch_file(), short_line, long_line));
    EXPECT_NE(whole.errlog().find("Could not open file >c:/news/q/9< for reading !"), std::string::npos);
    EXPECT_NE(whole.errlog().find("[RNEWS] Error rewriting batchline !"), std::string::npos);
}

TEST(NewsRun, EmptySiteLineFindsNoSpooledArticles) {
    Site1 t;
    t.sites("\r\nsite1#site1.org##sub1\r\n");
    t.config("NEWS", "");
    const auto r = t.morvik();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nSite:            -> [RNEWS] No spooled articles !"
                         "\nSite: site1      -> [RNEWS] Working on batch file..... !"),
              std::string::npos)
        << r.out;
    EXPECT_NE(t.errlog().find("DATE -- [RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >< CREATED !\r\n"), std::string::npos)
        << t.errlog();
    EXPECT_EQ(t.batch_file(), crlf("c:/waffle/spool/mvkspool/site1/0\nc:/waffle/spool/mvkspool/site1/1\n"
                                   "c:/news/a/3\n"));
}

// ---- failures and crashes at every counted step

struct Outcome {
    std::string batch, work, kept;  // site1, morvik.tmp, morvik.001
};

Outcome outcome_of(const Site1& t) {
    const std::string dir = "c/waffle/spool/batch/";
    auto get = [&](const char* name) { return t.exists(dir + name) ? t.read(dir + name) : std::string("<none>"); };
    return {get("site1"), get("morvik.tmp"), get("morvik.001")};
}

// Every line names a file that holds one of the articles, and together the
// lists name every article.
void expect_nothing_lost(const Site1& t, const std::vector<std::string>& lists, const std::string& what) {
    bool found[4] = {false, false, false, false};
    for (const std::string& list : lists) {
        if (list == "<none>") continue;
        for (const std::string& line : lines_of(list)) {
            const std::string content = t.named(line);
            bool known = false;
            for (int n = 1; n <= 3; ++n) {
                if (content.find("body-" + std::to_string(n)) == std::string::npos) continue;
                found[n] = known = true;
            }
            EXPECT_TRUE(known) << what << ": line " << line << " names no article";
        }
    }
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(found[n]) << what << ": article a/" << n << " lost";
}

bool same_inode(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

RunResult seam_run(const Site1& t, const std::string& fault, const std::string& count_file = "") {
    auto e = t.env();
    e.insert(NO_BATCHING.begin(), NO_BATCHING.end());
    if (!fault.empty()) e["MVK_FAULT"] = fault;
    if (!count_file.empty()) e["MVK_FAULT_COUNT"] = count_file;
    return t.run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, e);
}

// The number of steps that the fault seam counts in a run without faults.
int counted_steps() {
    Site1 t;
    seam_run(t, "", t.path("count"));
    return std::stoi(t.read("count"));
}

TEST(NewsRunFaults, FailedStepLeavesACompleteBatchFile) {
    const int steps = counted_steps();
    ASSERT_GT(steps, 20);
    for (const char* mode : {"fail", "full"}) {
        for (int k = 1; k <= steps; ++k) {
            Site1 t;
            const std::string what = std::to_string(k) + ":" + mode;
            RunResult r = seam_run(t, what);
            // A refused write (no room, or any other cause) makes the run
            // incomplete: it names the file and ends with status 1.
            const bool no_room = r.out.find("could not be written (No space left on device)") != std::string::npos;
            const bool refused = r.out.find("could not be written (") != std::string::npos;
            EXPECT_EQ(r.status, refused ? 1 : 0) << what << r.err;
            if (std::string(mode) == "fail") {
                EXPECT_FALSE(no_room) << what;
            }
            const Outcome o = outcome_of(t);
            // The batch file alone names every article; a work file is left
            // only when its deletion was the step that failed.
            expect_nothing_lost(t, {o.batch}, what);
            if (o.work != "<none>") {
                EXPECT_NE(t.errlog().find("[RNEWS] Could not delete >"), std::string::npos) << what;
                expect_nothing_lost(t, {o.work}, what + " (morvik.tmp)");
            }
        }
    }
}

TEST(NewsRunFaults, CrashAtAnyStepLosesNothing) {
    const int steps = counted_steps();
    for (int k = 1; k <= steps; ++k) {
        Site1 t;
        const std::string what = std::to_string(k) + ":kill";
        seam_run(t, what);
        const Outcome crashed = outcome_of(t);
        expect_nothing_lost(t, {crashed.batch, crashed.work}, what);
        // The batch file is whole at every moment: a work file that is only
        // a second name of it is no copy and is dropped by the next run.
        expect_nothing_lost(t, {crashed.batch}, what + " (batch file alone)");
        const bool second_name = crashed.work != "<none>" && same_inode(t.path("c/waffle/spool/batch/morvik.tmp"),
                                                                        t.path("c/waffle/spool/batch/site1"));
        // Killed after the new batch file was in place (the journal names
        // the work file as the batch file's, noted before it was made): the
        // work file holds only the superseded list.
        const std::string journal = t.exists("c/waffle/admin/morvik.jnl") ? t.read("c/waffle/admin/morvik.jnl") : "";
        std::string state;
        for (const auto& n : testing_support::journal_notes(journal)) {
            std::string name = n.name;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (n.step == "state" && name.size() >= 10 && name.compare(name.size() - 10, 10, "morvik.tmp") == 0)
                state = n.value;
        }
        const bool superseded = state.starts_with("committed ") || state.starts_with("linking ");

        // The next run keeps a leftover list and works on what it finds.
        RunResult r = seam_run(t, "");
        EXPECT_EQ(r.status, 0) << what;
        const Outcome after = outcome_of(t);
        EXPECT_EQ(after.work, "<none>") << what;
        if (second_name) {
            EXPECT_EQ(after.kept, "<none>") << what;
        } else if (superseded && crashed.work != "<none>") {
            EXPECT_EQ(after.kept, "<none>") << what;
            EXPECT_NE(t.errlog().find("Leftover work file >morvik.tmp< of the finished rewrite of >"),
                      std::string::npos)
                << what;
        } else if (crashed.work != "<none>") {
            EXPECT_EQ(after.kept, crashed.work) << what;
            EXPECT_NE(t.errlog().find("Leftover work file >morvik.tmp< kept as >morvik.001< !"),
                      std::string::npos)
                << what;
        }
        expect_nothing_lost(t, {after.batch, after.kept}, what + " then rerun");
    }
}

}  // namespace
