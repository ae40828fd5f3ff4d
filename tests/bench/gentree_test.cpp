// Tests of the benchmark's tree generator: the same seed gives the same
// tree, the tree holds what the programs read (counts, names, job lines,
// CR LF text), the lists of what a run reads, rewrites and copies match the
// tree, the refused share, the news and the large mails are what the
// options ask for, and bad arguments are refused.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;
using testing_support::RunResult;

const std::vector<std::string> SITES = {"alpha", "bravo", "charlie"};

RunResult gentree(const HostTree& tree, const std::vector<std::string>& args) {
    return tree.run(GENTREE_BIN, args, {});
}

// Builds the tree below g/ of the host tree, the one place where generated() and counts() look for
// it. Tests that need a further option, or arguments left out, pass their own list to the overload
// above.
RunResult gentree(const HostTree& tree, long sites, long jobs, long articles, long seed) {
    return gentree(tree, {"--out", tree.path("g"), "--sites", std::to_string(sites), "--jobs", std::to_string(jobs),
                          "--articles", std::to_string(articles), "--seed", std::to_string(seed)});
}

// The generated files (below g/), path -> content.
std::map<std::string, std::string> generated(const HostTree& tree) {
    std::map<std::string, std::string> out;
    // rfind with position 0 can match only at the start, so it serves as a prefix test here and in
    // the rest of the file. Entries ending in "/" are directories and hold no content. Cutting two
    // characters turns "g/c/waffle/..." into "c/waffle/...", the form in which the generated lists
    // name files.
    for (const auto& [rel, content] : tree.snapshot())
        if (rel.rfind("g/", 0) == 0 && rel.back() != '/') out[rel.substr(2)] = content;
    return out;
}

// Splits at LF and drops one CR before it: "a\r\nb\r\n" gives "a" and "b", with no empty third
// line, and an empty text gives no line at all. An empty line in the middle is kept. Text with
// bare LF splits just the same, so the line ends themselves need the separate CR LF test.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Reads the "name=number" lines of counts.txt, so "mail_jobs=60" gives 60 under "mail_jobs". The
// callers look values up with operator[], where a name that is not in the map reads as 0.
std::map<std::string, long> counts(const HostTree& tree) {
    std::map<std::string, long> out;
    for (const auto& l : lines_of(tree.read("g/lists/counts.txt"))) {
        auto eq = l.find('=');
        if (eq != std::string::npos) out[l.substr(0, eq)] = std::stol(l.substr(eq + 1));
    }
    return out;
}

// Takes the text behind the last dot, without the dot, so it works on a bare name as well as on a
// path whose directories have no dot. A name without a dot gives an empty string.
std::string extension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// Duplicates collapse here, so a list is free of them when its own size equals the size of its
// set.
std::set<std::string> set_of(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// What the generated tree says of its mail jobs, read from the files alone.
struct JobFacts {
    // Paths in the form of generated()'s keys, so that the sets compare directly with the lines of
    // the list files.
    std::set<std::string> read, rewritten, refused_data;  // expected list entries
    long mail = 0;                                         // "C rmail" jobs
};

// The sites of g/c/waffle/morvik/sites.lst with the user file of each.
std::map<std::string, std::string> site_user_files(std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& l : lines_of(files["c/waffle/morvik/sites.lst"])) {
        const std::string site = l.substr(0, l.find('#'));
        // "bravo#bravo.example.net" gives site "bravo" with "bravo.usr"; "alpha" has no "#", so
        // the whole line is the site and it shares "users.lst".
        out[site] = l.find('#') == std::string::npos ? "users.lst" : site + ".usr";
    }
    return out;
}

// Works out from the job files what a run must read, rewrite and refuse, without looking at the
// generator's own lists or counts, so the two can be checked against each other. The map is not
// const because operator[] is used on it: looking up an absent path adds it with empty content,
// and a later count() of that path would find it.
JobFacts job_facts(std::map<std::string, std::string>& files) {
    JobFacts f;
    const auto walled = set_of(lines_of(files["c/waffle/admin/mailwall.usr"]));
    // Kept as a list and not as a set, since each address is searched for inside the command line
    // and not compared with a whole line.
    const auto wall_addresses = lines_of(files["c/waffle/admin/mailwall.adr"]);
    for (const auto& [site, user_file] : site_user_files(files)) {
        const auto users = set_of(lines_of(files["c/waffle/admin/" + user_file]));
        const std::string dir = "c/waffle/spool/" + site + "/";
        for (const auto& [rel, content] : files) {
            if (rel.rfind(dir, 0) != 0 || extension(rel) != "xqt") continue;
            // Cuts "xqt" but keeps the dot: "0012.xqt" gives "0012.dat".
            const std::string data = rel.substr(0, rel.size() - 3) + "dat";
            // Entered before the command line is looked at, because a news job's two files belong
            // to the read files too.
            f.read.insert(rel);
            f.read.insert(data);
            const auto job = lines_of(content);
            // The sender is the word behind "U ": in "U anna alpha" the next blank is at 6, so 6 -
            // 2 = 4 characters from position 2 give "anna". This line and the next index the job
            // directly and need a file of five lines, which
            // JobNumbersAreUniqueAboveZeroAndNameTheirFiles asserts.
            const std::string user = job[0].substr(2, job[0].find(' ', 2) - 2);
            if (job[4].rfind("C rmail ", 0) != 0) continue;
            ++f.mail;
            // The user file is the one of this site, so the same sender name can count as a user
            // at one site and not at another.
            if (users.count(user)) {
                f.rewritten.insert(rel);
                f.rewritten.insert(data);
            }
            bool to_wall = false;
            for (const auto& a : wall_addresses) to_wall = to_wall || job[4].find(a) != std::string::npos;
            // Both halves are needed: a walled sender writing elsewhere is not refused, nor is
            // another sender writing to a wall address. Only the data file is noted, as the copy
            // list is expected to hold no execute file.
            if (walled.count(user) && to_wall) f.refused_data.insert(data);
        }
    }
    return f;
}

std::vector<std::string> list_file(std::map<std::string, std::string>& files, const std::string& name) {
    return lines_of(files["lists/" + name]);
}

class Gentree : public ::testing::Test {
protected:
    // Runs before each TEST_F on a fresh fixture object, so every test has its own tree and may
    // change its own `files` through operator[]. The sizes set here, 3 sites with 20 jobs and 5
    // articles each, are the source of the totals 60, 15 and 120 in the tests below. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        RunResult r = gentree(tree, 3, 20, 5, 7);
        ASSERT_EQ(r.status, 0) << r.err;
        summary = r.out;
        files = generated(tree);
    }
    HostTree tree;
    std::string summary;
    std::map<std::string, std::string> files;
};

TEST(GentreeSeed, SameSeedGivesTheSameTreeAndAnotherSeedAnotherOne) {
    HostTree a, b, c;
    ASSERT_EQ(gentree(a, 3, 20, 5, 7).status, 0);
    ASSERT_EQ(gentree(b, 3, 20, 5, 7).status, 0);
    ASSERT_EQ(gentree(c, 3, 20, 5, 8).status, 0);
    // The keys are relative to g/, so the different places of the two host trees do not matter; a
    // file content that held the output path would break the equality.
    EXPECT_EQ(generated(a), generated(b));
    EXPECT_NE(generated(a), generated(c));
}

TEST_F(Gentree, WritesTheHostFilesTheProgramsRead) {
    EXPECT_EQ(files["c/waffle/system/static"],
              "spool      : c:\\waffle\\spool\r\nuucpname   : bighub\r\nnode       : bighub\r\n"
              "alias      : bighub.org bighub.uucp\r\nwaffle     : c:\\waffle\r\n");
    EXPECT_EQ(files["c/waffle/system/feeds"], "alpha /batch\r\nbravo /batch\r\ncharlie /batch\r\n");
    EXPECT_EQ(files["c/waffle/morvik/morvik.cfg"],
              "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\nc:\\waffle\\morvik\\counter\r\n"
              "EXTENDED\r\nwhole\r\n");
    // A plain site, an own-domain site and one with a new news path.
    EXPECT_EQ(files["c/waffle/morvik/sites.lst"],
              "alpha\r\nbravo#bravo.example.net\r\ncharlie#charlie.example.net##charlie\r\n");
    EXPECT_EQ(files["c/waffle/morvik/counter"], "0\r\n");
    EXPECT_EQ(files["c/waffle/telvarn/telvarn.cfg"],
              "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\admin\\mailcnt\r\nbody\r\n");
    EXPECT_EQ(files["c/waffle/telvarn/sites.lst"], "# sites whose incoming mail is counted\r\nalpha\r\nbravo\r\ncharlie\r\n");
    for (const char* user_file : {"users.lst", "bravo.usr", "charlie.usr", "mailwall.usr", "mailwall.adr"}) {
        const auto entries = lines_of(files["c/waffle/admin/" + std::string(user_file)]);
        EXPECT_FALSE(entries.empty()) << user_file;
        for (const auto& e : entries) {
            EXPECT_FALSE(e.empty()) << user_file;  // an empty wall address would match every job
            // The eight-character limit is for user names; wall addresses may be longer.
            if (extension(user_file) != "adr") {
                EXPECT_LE(e.size(), 8u) << user_file << ": " << e;
            }
        }
    }
}

TEST_F(Gentree, WritesTheJobsAndArticlesOfEverySite) {
    for (const auto& site : SITES) {
        std::map<std::string, int> per_extension;
        for (const auto& name : tree.list("g/c/waffle/spool/" + site)) ++per_extension[extension(name)];
        // The whole map is compared, so a file with any other extension fails the test as well as
        // a wrong number does.
        EXPECT_EQ(per_extension, (std::map<std::string, int>{{"xqt", 20}, {"dat", 20}, {"cmd", 20}, {"x", 20}, {"d", 20}}))
            << site;
        const auto batch = lines_of(files["c/waffle/spool/batch/" + site]);
        ASSERT_EQ(batch.size(), 5u) << site;
        for (const auto& l : batch) {
            ASSERT_EQ(l.rfind("c:/waffle/news/", 0), 0u) << l;
            // A batch line names the article in drive form: "c:/waffle/news/x" loses "c:/" and
            // gets "c/" in front, which gives the key "c/waffle/news/x". The ASSERT before it ends
            // the test if the line does not have that form.
            EXPECT_TRUE(files.count("c/" + l.substr(3))) << l;
        }
    }
    auto c = counts(tree);
    EXPECT_EQ(c["mail_jobs"], 60);
    EXPECT_EQ(c["telvarn_jobs"], 60);
    EXPECT_EQ(c["articles"], 15);
    // The seven kinds of job must add up to the 3 * 20 mail jobs; a new kind has to be added to
    // this sum.
    EXPECT_EQ(c["rewritten_jobs"] + c["routed_jobs"] + c["hub_user_jobs"] + c["address_sender_jobs"] +
                  c["morvik_news_jobs"] + c["wall_refused_jobs"] + c["wall_passed_jobs"],
              60);
    EXPECT_EQ(c["wall_refused_jobs"], 3);  // one per site from 4 jobs on
    EXPECT_GT(c["rewritten_jobs"], 0);
    EXPECT_GT(c["routed_jobs"], 0);
    EXPECT_GT(c["copied_articles"], 0);
}

TEST_F(Gentree, SummaryAndCountsMatchTheTreeOnDriveC) {
    long n = 0, bytes = 0;
    for (const auto& [rel, content] : files) {
        // The totals cover drive C only. The lists, among them counts.txt with these very numbers,
        // lie outside it.
        if (rel.rfind("c/", 0) != 0) continue;
        ++n;
        bytes += static_cast<long>(content.size());
    }
    auto c = counts(tree);
    EXPECT_EQ(c["files"], n);
    EXPECT_EQ(c["bytes"], bytes);
    EXPECT_EQ(summary.rfind("gentree: " + std::to_string(n) + " files, " + std::to_string(bytes) + " bytes", 0), 0u)
        << summary;
}

TEST_F(Gentree, EveryTextFileHasCrLfLineEnds) {
    for (const auto& [rel, content] : files) {
        if (rel.rfind("c/", 0) != 0) continue;
        // ASSERT and not EXPECT, because size() - 2 on a shorter text would wrap around and make
        // substr throw.
        ASSERT_GE(content.size(), 2u) << rel;
        EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << rel;
        // Each LF needs a CR before it and each CR an LF behind it. Checking both ways catches
        // "\r\r\n" too, where the first CR is followed by another CR.
        for (size_t i = 0; i < content.size(); ++i) {
            const bool lf = content[i] == '\n', cr = content[i] == '\r';
            ASSERT_FALSE(lf && (i == 0 || content[i - 1] != '\r')) << rel << ": bare LF at " << i;
            ASSERT_FALSE(cr && (i + 1 == content.size() || content[i + 1] != '\n')) << rel << ": lone CR at " << i;
        }
    }
}

TEST_F(Gentree, JobNumbersAreUniqueAboveZeroAndNameTheirFiles) {
    // One set for all sites and both kinds of execute file, so a number may not come back in
    // another site or as both "xqt" and "x". That makes 3 * (20 + 20) = 120 numbers at the end.
    std::set<long> numbers;
    for (const auto& site : SITES) {
        const std::string dir = "c/waffle/spool/" + site + "/";
        for (const auto& name : tree.list("g/" + dir)) {
            const std::string ext = extension(name), num = name.substr(0, name.find('.'));
            // Data and command files carry the number of their job, so they are left out here and
            // looked for from the execute file below.
            if (ext != "xqt" && ext != "x") continue;
            const long n = std::stol(num);
            EXPECT_GT(n, 0);
            EXPECT_EQ(num.size(), 4u) << name;  // one width: no data file name holds another
            EXPECT_TRUE(numbers.insert(n).second) << name;
            const auto job = lines_of(files[dir + name]);
            ASSERT_GE(job.size(), 4u) << name;
            EXPECT_EQ(job[0].rfind("U ", 0), 0u) << name;
            if (ext == "xqt") {
                // Morvik reads the fifth line as the command line.
                ASSERT_EQ(job.size(), 5u) << name;
                EXPECT_TRUE(job[4].rfind("C rmail ", 0) == 0 || job[4] == "C rnews") << name << ": " << job[4];
                EXPECT_TRUE(files.count(dir + num + ".dat") && files.count(dir + num + ".cmd")) << name;
            } else {
                // Job 0012.x of site alpha must say "F D.alpha0012", while its data file on disk
                // is 0012.d.
                EXPECT_EQ(job[1], "F D." + site + num) << name;
                EXPECT_TRUE(files.count(dir + num + ".d")) << name;
            }
        }
    }
    EXPECT_EQ(numbers.size(), 120u);
}

TEST_F(Gentree, ListsNameFilesOfTheTree) {
    for (const char* list : {"morvik-read.lst", "morvik-sync.lst", "morvik-copy.lst", "telvarn-read.lst"}) {
        const auto names = lines_of(files[std::string("lists/") + list]);
        EXPECT_FALSE(names.empty()) << list;
        for (const auto& n : names) EXPECT_TRUE(files.count(n)) << list << ": " << n;
    }
    // Every rewritten job is synced with its execute and its data file.
    long xqt = 0;
    // The comparison adds 1 for an execute file and 0 for others, so the data file of the same job
    // is not counted a second time.
    for (const auto& n : lines_of(files["lists/morvik-sync.lst"])) xqt += extension(n) == "xqt";
    EXPECT_EQ(xqt, counts(tree)["rewritten_jobs"]);
}

TEST_F(Gentree, ListsSayWhatARunReadsRewritesAndCopies) {
    const JobFacts facts = job_facts(files);
    const auto read = list_file(files, "morvik-read.lst");
    const auto read_set = set_of(read);
    EXPECT_EQ(read.size(), read_set.size()) << "every file read once";
    std::set<std::string> expected_read = facts.read, batches;
    for (const auto& [rel, content] : files) {
        if (rel.rfind("c/waffle/news/", 0) == 0) expected_read.insert(rel);
        if (rel.rfind("c/waffle/spool/batch/", 0) == 0) batches.insert(rel);
    }
    expected_read.insert(batches.begin(), batches.end());
    for (const char* f : {"c/waffle/morvik/morvik.cfg", "c/waffle/system/static", "c/waffle/morvik/counter",
                          "c/waffle/morvik/sites.lst", "c/waffle/admin/users.lst", "c/waffle/admin/bravo.usr",
                          "c/waffle/admin/mailwall.usr", "c/waffle/admin/mailwall.adr"})
        EXPECT_TRUE(read_set.count(f)) << f;
    // Only job, batch and article files are checked for surplus entries; settings files outside
    // those directories may be in the list without being named here. With the loop after it, which
    // looks for missing entries, the two sides must agree exactly in the spool and news
    // directories.
    for (const auto& r : read_set)
        if (r.find("/spool/") != std::string::npos || r.find("/news/") != std::string::npos) {
            EXPECT_TRUE(expected_read.count(r)) << "read but no job, batch or article file: " << r;
        }
    for (const auto& r : expected_read) EXPECT_TRUE(read_set.count(r)) << "not read: " << r;

    std::set<std::string> expected_rewrite = facts.rewritten;
    // Besides the rewritten jobs, a run also rewrites every site's batch file and the counter.
    expected_rewrite.insert(batches.begin(), batches.end());
    expected_rewrite.insert("c/waffle/morvik/counter");
    EXPECT_EQ(set_of(list_file(files, "morvik-sync.lst")), expected_rewrite);

    const auto copy = list_file(files, "morvik-copy.lst");
    std::set<std::string> copied_data, copied_articles;
    // Sorted by extension alone: "dat" is the data file of a refused mail, and whatever else is
    // listed must prove to be an article below news/.
    for (const auto& c : copy) (extension(c) == "dat" ? copied_data : copied_articles).insert(c);
    EXPECT_EQ(copied_data, facts.refused_data);
    for (const auto& a : copied_articles) EXPECT_EQ(a.rfind("c/waffle/news/", 0), 0u) << a;
    auto c = counts(tree);
    EXPECT_EQ(static_cast<long>(copied_articles.size()), c["copied_articles"]);
    EXPECT_EQ(c["charged_jobs"], facts.mail);
    // Each refused mail is expected to start rmail twice.
    EXPECT_EQ(c["rmail_starts"], 2 * static_cast<long>(facts.refused_data.size()));
    EXPECT_EQ(set_of(list_file(files, "telvarn-read.lst")).count("c/waffle/telvarn/telvarn.cfg"), 1u);
}

TEST(GentreeOptions, RefusedShareAndNewsMakeWhatTheySay) {
    // Two sites with 20 jobs each make 40, so the shares give 0, 4 and 20 refused jobs, all
    // without rounding. With the share given, no job may be of the kind that passes the wall.
    for (long percent : {0L, 10L, 50L}) {
        HostTree tree;
        RunResult r = gentree(tree, {"--out", tree.path("g"), "--sites", "2", "--jobs", "20", "--articles", "30",
                                     "--refused", std::to_string(percent)});
        ASSERT_EQ(r.status, 0) << r.err;
        auto files = generated(tree);
        const JobFacts facts = job_facts(files);
        EXPECT_EQ(static_cast<long>(facts.refused_data.size()), 40 * percent / 100) << percent;
        auto c = counts(tree);
        EXPECT_EQ(c["wall_refused_jobs"], 40 * percent / 100) << percent;
        EXPECT_EQ(c["wall_passed_jobs"], 0) << percent;
        EXPECT_EQ(c["articles"], 60) << percent;
        for (const char* site : {"alpha", "bravo"})
            EXPECT_EQ(lines_of(files["c/waffle/spool/batch/" + std::string(site)]).size(), 30u) << site;
    }
}

TEST(GentreeOptions, LargeGivesEveryMailItsAttachment) {
    HostTree tree;
    RunResult r = gentree(tree, {"--out", tree.path("g"), "--sites", "1", "--jobs", "10", "--articles", "0",
                                 "--large", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    long mails = 0;
    for (const auto& [rel, content] : generated(tree)) {
        // Both kinds of data file are looked at, "dat" and "d", so 10 jobs of each kind make the
        // 20 from which the news jobs are taken off below.
        if (extension(rel) != "dat" && extension(rel) != "d") continue;
        if (content.rfind("#! rnews", 0) == 0) continue;  // a news job's batch
        ++mails;
        EXPECT_GE(content.size(), 6u * 1024) << rel;
        // "begin 644" is the head line of a uuencoded file; the CR LF in the pattern makes sure
        // that it starts a line of its own.
        EXPECT_NE(content.find("\r\nbegin 644 "), std::string::npos) << rel;
    }
    EXPECT_EQ(mails, 20 - counts(tree)["morvik_news_jobs"]);
}

TEST(GentreeOptions, AThousandSitesHaveDistinctDosNames) {
    HostTree tree;
    RunResult r = gentree(tree, {"--out", tree.path("g"), "--sites", "1000", "--jobs", "0", "--articles", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = tree.list("g/c/waffle/spool");
    // Sites with equal names would share one directory and lower this number, so it also proves
    // the names distinct.
    EXPECT_EQ(names.size(), 1001u);  // and batch/
    for (const auto& n : names) {
        EXPECT_LE(n.size(), 8u) << n;
        // npos means that no character outside a to z was found, so digits, dots and capitals fail
        // as well.
        EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << n;
    }
}

TEST(GentreeArguments, RefusesWhatItCannotDo) {
    // `err` is a piece of the expected message, not the whole of it, so the wording around it may
    // change.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"no output directory", {"--sites", "1", "--jobs", "1", "--articles", "1"}, 2, "usage:"},
        {"no sites", {"--out", "OUT", "--sites", "0", "--jobs", "1", "--articles", "1"}, 2, "--sites wants"},
        {"negative jobs", {"--out", "OUT", "--sites", "1", "--jobs", "-1", "--articles", "1"}, 2, "--jobs wants"},
        {"not a number", {"--out", "OUT", "--sites", "1", "--jobs", "1x", "--articles", "1"}, 2, ">1x<"},
        {"unknown option", {"--out", "OUT", "--sites", "1", "--jobs", "1", "--articles", "1", "--fast", "1"}, 2,
         "unknown option --fast"},
        {"missing value", {"--out", "OUT", "--sites"}, 2, "missing value after --sites"},
        {"refused share", {"--out", "OUT", "--sites", "1", "--jobs", "1", "--articles", "1", "--refused", "101"}, 2,
         "--refused wants a number from 0 to 100"},
    };
    for (const auto& c : cases) {
        HostTree tree;
        std::vector<std::string> args = c.args;
        // The tree's path is known only once the HostTree exists, so the table holds the word OUT
        // in its place. The first case has no such word, as it tests the missing option itself.
        for (auto& a : args)
            if (a == "OUT") a = tree.path("g");
        RunResult r = gentree(tree, args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        // Bad arguments must be refused before anything is written to drive C.
        EXPECT_FALSE(tree.exists("g/c")) << c.name;
    }
}

TEST(GentreeArguments, LeavesAnExistingTreeAlone) {
    HostTree tree;
    ASSERT_EQ(gentree(tree, 1, 2, 1, 1).status, 0);
    const auto before = generated(tree);
    // Other job and seed values than the first run, so that a tree written over would show in the
    // comparison. The status is 1 here, against 2 for bad arguments.
    RunResult r = gentree(tree, 1, 5, 1, 2);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(tree.path("g") + "/c exists already"), std::string::npos) << r.err;
    EXPECT_EQ(generated(tree), before);
}

TEST(GentreeArguments, AnEmptySpoolIsATreeToo) {
    HostTree tree;
    // Zero is a valid number of jobs and articles, whereas zero sites is refused above.
    RunResult r = gentree(tree, 2, 0, 0, 1);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tree.list("g/c/waffle/spool/alpha").empty());
    EXPECT_EQ(tree.read("g/c/waffle/spool/batch/bravo"), "");
    EXPECT_EQ(counts(tree)["mail_jobs"], 0);
}

}  // namespace
