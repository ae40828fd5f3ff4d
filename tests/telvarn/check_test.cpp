// --check of Telvarn: a table of hosts with one fault each gives exactly its
// problem line and status 1, a sound host none and status 0, and no check
// changes anything on disk (contents, names, modes and times compared).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/telvarn/telvarn_tree.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Starts the real program with --check on temporary host trees and compares its screen output,
// exit status and effect on disk. A CheckedHost starts out sound; a table entry then spoils one
// thing in the tree or in the environment, and the run has to report that and nothing more. The
// order inside a test matters: prepare the tree, take disk_state(), run, compare. A state taken
// before the preparation would blame the check for the test's own changes.
const char* const CFG = "c:\\waffle\\telvarn\\telvarn.cfg";

// The directory "d" gives drive D: of drives() something to stand on, so the unspoiled host has no
// problem of its own.
struct CheckedHost : TelvarnTree {
    CheckedHost() { mkdir("d"); }
};

const struct {
    const char* name;
    // Changes the tree, the environment or both; the map is passed by reference because the run is
    // started with it afterwards.
    std::function<void(CheckedHost&, std::map<std::string, std::string>&)> make;
    const char* line;  // "@" stands for the tree's root
} FAULTS[] = {
    {"NoStaticFile", [](CheckedHost&, auto& e) { e.erase("WAFFLE"); },
     "telvarn: WAFFLE: not set (the static file, which names the spool directory)"},
    {"DriveMapEntryUnusable", [](CheckedHost& t, auto& e) { e["DOS_DRIVES"] = t.drives() + ";E=relative"; },
     "telvarn: DOS_DRIVES: entry >E=relative< is ignored (use X=/absolute/dir)"},
    {"StaticWithoutWaffle",
     [](CheckedHost& t, auto&) { t.statics("node   : hub\r\nspool  : c:\\waffle\\spool\r\n"); },
     "C:\\WAFFLE\\SYSTEM\\STATIC [@/c/waffle/system/static]: no \"waffle\" line: a run has no admin directory for "
     "its error log"},
    {"SpoolMissing",
     [](CheckedHost& t, auto&) {
         // The spool line is the second one here, hence the ":2" in the expected text. The waffle
         // line has to stay, since its absence is a problem of its own and would spoil the count
         // of one.
         t.statics("node   : hub\r\nspool  : c:\\waffle\\nospool\r\nwaffle : c:\\waffle\r\n");
     },
     "C:\\WAFFLE\\SYSTEM\\STATIC [@/c/waffle/system/static]:2: spool directory c:\\waffle\\nospool "
     "[@/c/waffle/nospool] does not exist"},
    {"SpoolWithoutDrive",
     [](CheckedHost& t, auto&) { t.statics("node   : hub\r\nspool  : waffle\\spool\r\nwaffle : c:\\waffle\r\n"); },
     "C:\\WAFFLE\\SYSTEM\\STATIC [@/c/waffle/system/static]:2: spool directory >waffle\\spool< has no drive"},
    {"ConfigMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/telvarn/telvarn.cfg")); },
     "telvarn: CONFIGFILE: c:\\waffle\\telvarn\\telvarn.cfg [@/c/waffle/telvarn/telvarn.cfg] cannot be opened"},
    {"ConfigLineMissing",
     [](CheckedHost& t, auto&) { t.write("c/waffle/telvarn/telvarn.cfg", "c:\\waffle\\telvarn\\sites.lst\r\n"); },
     "c:\\waffle\\telvarn\\telvarn.cfg [@/c/waffle/telvarn/telvarn.cfg]:2: missing line: the mail log"},
    {"MailLogWithoutDrive", [](CheckedHost& t, auto&) { t.config("", "waffle\\admin\\mailcnt"); },
     "c:\\waffle\\telvarn\\telvarn.cfg [@/c/waffle/telvarn/telvarn.cfg]:2: mail log >waffle\\admin\\mailcnt< has no "
     "drive"},
    {"MailLogDirectoryMissing", [](CheckedHost& t, auto&) { t.config("", "c:\\counts\\mailcnt"); },
     "c:\\waffle\\telvarn\\telvarn.cfg [@/c/waffle/telvarn/telvarn.cfg]:2: mail log: directory c:\\counts "
     "[@/c/counts] does not exist"},
    {"SiteListMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/telvarn/sites.lst")); },
     "c:\\waffle\\telvarn\\telvarn.cfg [@/c/waffle/telvarn/telvarn.cfg]:1: site list file "
     "c:\\waffle\\telvarn\\sites.lst [@/c/waffle/telvarn/sites.lst] cannot be opened"},
    {"SiteWithoutSpoolDirectory", [](CheckedHost& t, auto&) { t.sites("# counted\r\nsite1\r\nsite2\r\n"); },
     "c:\\waffle\\telvarn\\sites.lst [@/c/waffle/telvarn/sites.lst]:3: site >site2< has no spool directory "
     "c:\\waffle\\spool\\site2 [@/c/waffle/spool/site2]"},
    {"SiteNameNamesNoDirectory", [](CheckedHost& t, auto&) { t.sites("site1\r\n..\r\n"); },
     "c:\\waffle\\telvarn\\sites.lst [@/c/waffle/telvarn/sites.lst]:2: site name >..< cannot name a directory"},
    {"SiteListedTwice", [](CheckedHost& t, auto&) { t.sites("site1\r\nSite1 again\r\n"); },
     "c:\\waffle\\telvarn\\sites.lst [@/c/waffle/telvarn/sites.lst]:2: site >Site1< is listed twice (first on line "
     "1)"},
    {"JournalLeft",
     [](CheckedHost& t, auto&) {
         // journal_text() puts the line "MVKJNL 2" in front of the note. The next entry writes a
         // bare note without that line, which the check has to take for an older version's
         // journal.
         t.write("c/waffle/admin/telvarn.jnl", testing_support::journal_text({{"site1", "0042.XQT", "", ""}}));
     },
     "c:\\waffle\\admin\\telvarn.jnl [@/c/waffle/admin/telvarn.jnl]: left by an interrupted run: the next run "
     "completes that run first"},
    {"JournalOfAnOlderVersion", [](CheckedHost& t, auto&) { t.write("c/waffle/admin/telvarn.jnl", "site1\t0042.XQT\r\n"); },
     "c:\\waffle\\admin\\telvarn.jnl [@/c/waffle/admin/telvarn.jnl]: left by an older version's interrupted run: no run "
     "starts until that version finishes it or it is removed"},
};

TEST(TelvarnCheck, SoundHostHasNoProblems) {
    CheckedHost t;
    const auto before = disk_state(t);
    RunResult r = t.run(TELVARN_BIN, {"--check", CFG}, t.env());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "telvarn: no problems\n");
    EXPECT_EQ(disk_state(t), before);
}

TEST(TelvarnCheck, EachFaultGivesItsLineAndStatus1) {
    for (const auto& f : FAULTS) {
        CheckedHost t;
        auto env = t.env();
        // A fresh tree for each entry keeps faults from adding up; the state is taken only after
        // make has done its damage.
        f.make(t, env);
        const auto before = disk_state(t);
        // The option stands after the configuration file here and before it in the other tests, so
        // both orders are covered.
        RunResult r = t.run(TELVARN_BIN, {CFG, "--check"}, env);
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.out;
        // Comparing the whole output also proves that one fault has no followers: a missing
        // configuration file, for example, must not bring a second line about the site list it
        // would have named.
        EXPECT_EQ(r.out, rooted(f.line, t.root()) + "\ntelvarn: 1 problem\n") << f.name;
        EXPECT_EQ(disk_state(t), before) << f.name;
    }
}

TEST(TelvarnCheck, LockOfARunningRunIsAProblem) {
    CheckedHost t;
    // The test itself plays the running run. Its lock belongs to this open file, so the program,
    // which opens the file anew, finds it taken until the descriptor is closed after the run.
    const int fd = ::open(t.path("c/waffle/admin/telvarn.lck").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::flock(fd, LOCK_EX);
    // Taken after the lock file was created, so that its creation does not count as a change made
    // by the check.
    const auto before = disk_state(t);
    RunResult r = t.run(TELVARN_BIN, {"--check", CFG}, t.env());
    ::close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, rooted("c:\\waffle\\admin\\telvarn.lck [@/c/waffle/admin/telvarn.lck]: is held by a running "
                            "run\ntelvarn: 1 problem\n",
                            t.root()));
    EXPECT_EQ(disk_state(t), before);
}

}  // namespace
