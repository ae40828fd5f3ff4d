// --check of Morvik: a table of hosts with one fault each gives exactly its
// problem line and status 1, the bundled example tree gives no problems and
// status 0, and no check changes anything on disk (contents, names, modes
// and modification times compared before and after).  The dry run counts
// the programs it would start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/morvik/mail_tree.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const char* const CFG = "c:\\waffle\\morvik\\morvik.cfg";

// A host where every check has something to look at: the mail wall with
// an alias file, news with a batch directory, accounting, drive D: there.
struct CheckedHost : MailTree {
    CheckedHost() {
        mkdir("d");
        config("EXTENDED", "");
        wall("joe\r\n", "evil.org\r\n");
        write("c/waffle/system/feeds", "site1 /batch\r\n");
        mkdir("c/waffle/spool/batch");
        write("aliases", "# the hub's users\nwallalias: postmaster@hub.org\njoe: joe@hub.org\n");
    }
    std::map<std::string, std::string> check_env() const {
        auto e = env();
        e["MAILAMOUNT"] = AMOUNT_LOG;
        e["MVK_MAIL_ALIASES"] = path("aliases");
        return e;
    }
};

struct Fault {
    const char* name;
    std::function<void(CheckedHost&, std::map<std::string, std::string>&)> make;
    const char* line;  // the one problem line; "@" stands for the tree's root
};

void unset(std::map<std::string, std::string>& env, const char* name) { env.erase(name); }

const Fault FAULTS[] = {
    // The environment and the drive map.
    {"NoErrorLog", [](CheckedHost&, auto& e) { unset(e, "WAFADMIN"); }, "morvik: WAFADMIN: not set (the error log)"},
    {"NoFirstDomain", [](CheckedHost&, auto& e) { unset(e, "WAFDOMAIN"); },
     "morvik: WAFDOMAIN: not set (the host's first domain)"},
    {"NoSecondDomain", [](CheckedHost&, auto& e) { unset(e, "WAFSUBDOMAIN"); },
     "morvik: WAFSUBDOMAIN: not set (the default second domain)"},
    {"NoStaticFile", [](CheckedHost&, auto& e) { unset(e, "WAFFLE"); },
     "morvik: WAFFLE: not set (the static file, which names the spool directory)"},
    {"ErrorLogDirectoryMissing", [](CheckedHost&, auto& e) { e["WAFADMIN"] = "c:\\waffle\\gone\\morvik.log"; },
     "morvik: WAFADMIN: directory c:\\waffle\\gone [@/c/waffle/gone] does not exist"},
    {"DriveMapEntryUnusable", [](CheckedHost& t, auto& e) { e["DOS_DRIVES"] = t.drives() + ";E=relative"; },
     "morvik: DOS_DRIVES: entry >E=relative< is ignored (use X=/absolute/dir)"},
    {"DriveMapDirectoryMissing", [](CheckedHost& t, auto& e) { e["DOS_DRIVES"] = t.drives() + ";E=" + t.path("e"); },
     "morvik: DOS_DRIVES: drive E: maps >@/e<, which is no directory"},
    // The static file and the accounting log.
    {"StaticWithoutSpool",
     [](CheckedHost& t, auto&) { t.write("c/waffle/system/static", "uucpname   : hub\r\n"); },
     "C:\\WAFFLE\\SYSTEM\\STATIC [@/c/waffle/system/static]: no \"spool\" line: a run has no spool directory"},
    {"SpoolMissing",
     [](CheckedHost& t, auto&) {
         t.write("c/waffle/system/static", "uucpname   : hub\r\nspool      : c:\\waffle\\nospool\r\n");
     },
     "C:\\WAFFLE\\SYSTEM\\STATIC [@/c/waffle/system/static]:2: spool directory: directory c:\\waffle\\nospool "
     "[@/c/waffle/nospool] does not exist"},
    {"AccountingLogWithoutDrive", [](CheckedHost&, auto& e) { e["MAILAMOUNT"] = "waffle\\admin\\mailadm"; },
     "morvik: MAILAMOUNT: >waffle\\admin\\mailadm< has no drive"},
    {"AccountingLogDirectoryMissing", [](CheckedHost&, auto& e) { e["MAILAMOUNT"] = "c:\\acct\\mailadm"; },
     "morvik: MAILAMOUNT: directory c:\\acct [@/c/acct] does not exist"},
    // The configuration file and the files it names.
    {"ConfigMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/morvik/morvik.cfg")); },
     "morvik: CONFIGFILE: c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg] cannot be opened"},
    {"ConfigLineMissing",
     [](CheckedHost& t, auto&) {
         t.write("c/waffle/morvik/morvik.cfg",
                 "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\nc:\\waffle\\morvik\\counter\r\n");
     },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:4: missing line: the worktype"},
    {"WorktypeUnknown", [](CheckedHost& t, auto&) { t.config("EVERYTHING", ""); },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:4: worktype >EVERYTHING< names none of MAIL, "
     "NEWS, BOTH, WALL, EXTENDED"},
    {"UserFileMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/admin/users.lst")); },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:1: user file c:\\waffle\\admin\\users.lst "
     "[@/c/waffle/admin/users.lst] cannot be opened"},
    {"SiteListMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/morvik/sites.lst")); },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:2: site list file c:\\waffle\\morvik\\sites.lst "
     "[@/c/waffle/morvik/sites.lst] cannot be opened"},
    {"CounterMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/morvik/counter")); },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:3: counter file c:\\waffle\\morvik\\counter "
     "[@/c/waffle/morvik/counter] cannot be opened (it must exist)"},
    {"CounterWithoutNumber", [](CheckedHost& t, auto&) { t.write("c/waffle/morvik/counter", "none\r\n"); },
     "c:\\waffle\\morvik\\counter [@/c/waffle/morvik/counter]:1: holds no job number (a run starts from 0)"},
    {"CounterBeyond32Bits", [](CheckedHost& t, auto&) { t.write("c/waffle/morvik/counter", "4294967296\r\n"); },
     "c:\\waffle\\morvik\\counter [@/c/waffle/morvik/counter]:1: holds a number beyond 32 bits"},
    // Every line of the site list.
    {"SiteWithoutSpoolDirectory", [](CheckedHost& t, auto&) { t.sites("site1\r\nsite2\r\n"); },
     "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:2: site >site2< has no spool directory "
     "c:\\waffle\\spool\\site2 [@/c/waffle/spool/site2]"},
    {"SiteNameNamesNoDirectory", [](CheckedHost& t, auto&) { t.sites("site1\r\n..\r\n"); },
     "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:2: site name >..< cannot name a directory"},
    {"SiteListedTwice", [](CheckedHost& t, auto&) { t.sites("site1\r\nSITE1#other.org\r\n"); },
     "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:2: site >SITE1< is listed twice (first on line 1)"},
    {"EmptySiteLine", [](CheckedHost& t, auto&) { t.sites("site1\r\n\r\n"); },
     "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:2: no site name"},
    {"SiteUserFileMissing", [](CheckedHost& t, auto&) { t.sites("site1#site1.org\r\n"); },
     "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:1: site user file c:\\waffle\\admin\\site1.usr "
     "[@/c/waffle/admin/site1.usr] cannot be opened"},
    // The feeds file.
    {"FeedWithoutBatchDirectory",
     [](CheckedHost& t, auto&) { t.write("c/waffle/system/feeds", "site1 /batch\r\nfar /batch=outgo\r\n"); },
     "c:\\waffle\\system\\feeds [@/c/waffle/system/feeds]:2: site >far< has no batch directory "
     "c:\\waffle\\spool\\outgo [@/c/waffle/spool/outgo]"},
    {"FeedsMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/system/feeds")); },
     "morvik: WAFFLE: feeds file c:\\waffle\\system\\feeds [@/c/waffle/system/feeds] cannot be opened (news work "
     "needs it)"},
    // The wall files and the bridge's aliases.
    {"WallUserFileMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("c/waffle/admin/mailwall.usr")); },
     "c:\\waffle\\morvik\\morvik.cfg [@/c/waffle/morvik/morvik.cfg]:1: wall user file c:\\waffle\\admin\\mailwall.usr "
     "[@/c/waffle/admin/mailwall.usr] cannot be opened"},
    {"EmptyWallAddress", [](CheckedHost& t, auto&) { t.write("c/waffle/admin/mailwall.adr", "evil.org\r\n\r\n"); },
     "c:\\waffle\\admin\\mailwall.adr [@/c/waffle/admin/mailwall.adr]:2: empty wall address: it matches every mail"},
    {"WallAddressWithoutLineEnd", [](CheckedHost& t, auto&) { t.write("c/waffle/admin/mailwall.adr", "evil.org"); },
     "c:\\waffle\\admin\\mailwall.adr [@/c/waffle/admin/mailwall.adr]:1: last line has no line end: its last "
     "character is not compared"},
    {"WallUserWithoutAlias", [](CheckedHost& t, auto&) { t.write("c/waffle/admin/mailwall.usr", "joe\r\nann\r\n"); },
     "c:\\waffle\\admin\\mailwall.usr [@/c/waffle/admin/mailwall.usr]:2: wall user >ann< has no alias in @/aliases: "
     "its notices would bounce"},
    {"NoAliasForWallalias", [](CheckedHost& t, auto&) { t.write("aliases", "joe: joe@hub.org\n"); },
     "@/aliases: no alias for >wallalias<, who gets every mail wall notice"},
    {"AliasWithoutAddress", [](CheckedHost& t, auto&) { t.write("aliases", "wallalias: pm@hub.org\njoe: joe@hub.org\nann:\n"); },
     "@/aliases:3: alias >ann< gives no usable address ><"},
    {"AliasFileMissing", [](CheckedHost&, auto& e) { e["MVK_MAIL_ALIASES"] = "/nonexistent/aliases"; },
     "morvik: MVK_MAIL_ALIASES: alias file >/nonexistent/aliases< cannot be read"},
    // The programs a run starts, and those the bridges start.
    {"MailerBridgeMissing", [](CheckedHost& t, auto&) { fs::remove(t.path("bin/rmail.exe")); },
     "morvik: rmail.exe: not found on PATH"},
    {"BatcherNotExecutable", [](CheckedHost& t, auto&) { fs::permissions(t.path("bin/batch.exe"), fs::perms::owner_read | fs::perms::owner_write); },
     "morvik: batch.exe: >@/bin/batch.exe< is not executable"},
    {"BatchCommandMissing", [](CheckedHost&, auto& e) { e["BATCHCMD"] = "nobatcher -v"; },
     "morvik: BATCHCMD: >nobatcher< is not found on PATH"},
    {"MailerMissing", [](CheckedHost&, auto& e) { e["MVK_SENDMAIL"] = "/nonexistent/sendmail -t"; },
     "morvik: MVK_SENDMAIL: >/nonexistent/sendmail< does not exist"},
    {"NewsCommandMissing", [](CheckedHost&, auto& e) { e["MVK_NEWS_BATCH"] = "nornews -h %s"; },
     "morvik: MVK_NEWS_BATCH: >nornews< is not found on PATH"},
    // Another run: its journal, its lock.
    {"JournalLeft",
     [](CheckedHost& t, auto&) {
         t.write("c/waffle/admin/morvik.jnl", testing_support::journal_text({{"site1", "0042.XQT", "", ""}}));
     },
     "c:\\waffle\\admin\\morvik.jnl [@/c/waffle/admin/morvik.jnl]: left by an interrupted run: the next run "
     "completes that run first"},
    {"JournalOfAnOlderVersion", [](CheckedHost& t, auto&) { t.write("c/waffle/admin/morvik.jnl", "site1\t0042.XQT\r\n"); },
     "c:\\waffle\\admin\\morvik.jnl [@/c/waffle/admin/morvik.jnl]: left by an older version's interrupted run: no run "
     "starts until that version finishes it or it is removed"},
};

// Holds the lock file `host` as a running run would (flock), until it goes.
struct HeldLock {
    explicit HeldLock(const std::string& host) : fd(::open(host.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~HeldLock() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

TEST(MorvikCheck, SoundHostHasNoProblems) {
    CheckedHost t;
    const auto before = disk_state(t);
    RunResult r = t.run(MORVIK_BIN, {"--check", CFG}, t.check_env());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "morvik: no problems\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(disk_state(t), before);
}

TEST(MorvikCheck, EachFaultGivesItsLineAndStatus1) {
    for (const Fault& f : FAULTS) {
        CheckedHost t;
        auto env = t.check_env();
        f.make(t, env);
        const auto before = disk_state(t);
        RunResult r = t.run(MORVIK_BIN, {CFG, "--check"}, env);
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.out;
        EXPECT_EQ(r.out, rooted(f.line, t.root()) + "\nmorvik: 1 problem\n") << f.name;
        EXPECT_EQ(disk_state(t), before) << f.name;
    }
}

// The lock of a running run, and several faults at once: every one is
// reported, not just the first.
TEST(MorvikCheck, HeldLockAndEveryProblemOfAHost) {
    CheckedHost t;
    {
        const HeldLock lock(t.path("c/waffle/admin/morvik.lck"));
        const auto before = disk_state(t);
        RunResult r = t.run(MORVIK_BIN, {"--check", CFG}, t.check_env());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, rooted("c:\\waffle\\admin\\morvik.lck [@/c/waffle/admin/morvik.lck]: is held by a running "
                                "run\nmorvik: 1 problem\n",
                                t.root()));
        EXPECT_EQ(disk_state(t), before);
    }
    t.sites("site1\r\nsite2\r\nsite1\r\n");
    fs::remove(t.path("bin/rmail.exe"));
    auto env = t.check_env();
    env.erase("WAFDOMAIN");
    RunResult r = t.run(MORVIK_BIN, {"--check", CFG}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, rooted("morvik: WAFDOMAIN: not set (the host's first domain)\n"
                            "morvik: rmail.exe: not found on PATH\n"
                            "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:2: site >site2< has no spool "
                            "directory c:\\waffle\\spool\\site2 [@/c/waffle/spool/site2]\n"
                            "c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:3: site >site1< is listed "
                            "twice (first on line 1)\n"
                            "morvik: 4 problems\n",
                            t.root()));
}

// A directory the run writes that refuses it (not as root: root may write
// everywhere).
TEST(MorvikCheck, UnwritablePlaceIsAProblem) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write to any directory";
    CheckedHost t;
    fs::permissions(t.path("c/waffle/spool/site1"), fs::perms::owner_read | fs::perms::owner_exec);
    RunResult r = t.run(MORVIK_BIN, {"--check", CFG}, t.check_env());
    fs::permissions(t.path("c/waffle/spool/site1"), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, rooted("c:\\waffle\\morvik\\sites.lst [@/c/waffle/morvik/sites.lst]:1: site >site1<'s spool "
                            "directory c:\\waffle\\spool\\site1 [@/c/waffle/spool/site1] is not writable\n"
                            "morvik: 1 problem\n",
                            t.root()));
}

// The bundled example tree, with the demo's environment, for both programs.
TEST(MorvikCheck, ExampleTreeHasNoProblems) {
    HostTree t;
    fs::copy(EXAMPLES_DIR, t.root(), fs::copy_options::recursive);
    const std::map<std::string, std::string> env = {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                                                    {"WAFADMIN", "c:\\waffle\\admin\\morvik.log"},
                                                    {"WAFDOMAIN", "bighub.org"},
                                                    {"WAFSUBDOMAIN", "sites.bighub.org"},
                                                    {"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"},
                                                    {"DOS_DRIVES", "C=" + t.path("c")}};
    const auto before = disk_state(t);
    RunResult r = t.run(MORVIK_BIN, {"--check", CFG}, env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "morvik: no problems\n");
    r = t.run(TELVARN_BIN, {"--check", "c:\\waffle\\telvarn\\telvarn.cfg"}, env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "telvarn: no problems\n");
    EXPECT_EQ(disk_state(t), before);
}

// --- The dry run counts the programs it would start ---------------------------------

TEST(MorvikDryRun, ProgramsNotFoundMakeTheStatusOfTheRealRun) {
    const struct {
        const char* name;
        const char* removed;  // the stand-in taken away
        std::map<std::string, std::string> env;
        const char* line;
    } cases[] = {
        {"NoMailer", "bin/rmail.exe", {}, "dry-run: >rmail.exe< is not found on PATH, a real run gets status 127 here\n"},
        {"NoBatcher", "bin/batch.exe", {}, "dry-run: >batch.exe< is not found on PATH, a real run gets status 127 here\n"},
        {"NoBatchCommand", nullptr, {{"BATCHCMD", "nobatcher -v"}},
         "dry-run: >nobatcher< is not found on PATH, a real run gets status 127 here\n"},
        // What the bridges would start: the stand-ins here do not, the
        // bridges on a host do, and fail without it.
        {"NoMailerBehindTheBridge", nullptr, {{"MVK_SENDMAIL", "/nonexistent/sendmail"}},
         "dry-run: morvik: MVK_SENDMAIL: >/nonexistent/sendmail< does not exist\n"},
        {"NoNewsCommandBehindTheBridge", nullptr, {{"MVK_NEWS_BATCH", "nornews -h %s"}},
         "dry-run: morvik: MVK_NEWS_BATCH: >nornews< is not found on PATH\n"},
    };
    for (const auto& c : cases) {
        MailTree t;
        t.config("EXTENDED", "");
        t.wall("joe\r\n", "evil.org\r\n");
        t.job("0042", xqt_of("joe", "boss@evil.org"), dat_of("joe@hub.org", "secret plans\n"));
        if (c.removed != nullptr) fs::remove(t.path(c.removed));
        auto env = t.env();
        for (const auto& [k, v] : c.env) env[k] = v;
        const auto before = disk_state(t);
        RunResult dry = t.run(MORVIK_BIN, {"--dry-run", CFG}, env);
        EXPECT_EQ(dry.status, 1) << c.name << "\n" << dry.out;
        EXPECT_NE(dry.out.find(c.line), std::string::npos) << c.name << "\n" << dry.out;
        EXPECT_TRUE(dry.out.ends_with("dry-run: nothing was changed; a real run would end with status 1\n"))
            << c.name << "\n" << dry.out;
        EXPECT_EQ(disk_state(t), before) << c.name;
        if (c.removed == nullptr && c.env.count("BATCHCMD") == 0) continue;  // the stand-ins start nothing
        RunResult real = t.run(MORVIK_BIN, {CFG}, env);
        EXPECT_EQ(real.status, 1) << c.name << "\n" << real.out;
    }
}

}  // namespace
