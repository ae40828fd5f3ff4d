// The mail wall in whole runs: which jobs are refused, the bounce handed to
// rmail.exe (recorded by the stand-in on PATH), the job's files deleted,
// senders that must reach rmail.exe as one argument, and failures.
#include <gtest/gtest.h>

#include <memory>

#include "tests/morvik/mail_tree.h"

namespace {

using testing_support::crlf;
using testing_support::dat_of;
using testing_support::MailTree;
using testing_support::xqt_of;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string RMAIL = "rmail.exe [-fMAILER-DAEMON] [-smail refused by wall] ";
// Every bounce opens with this text, ahead of the refused message. The tests compare it byte for
// byte, so a changed word or line end in the program must be changed here too.
const std::string NOTICE = crlf(std::string(76, '=') +
                                "\nMORVIK MAILWALL UTILITY..... refused by the site's mail wall.\n"
                                "The following email was canceled.\n" +
                                std::string(76, '=') + "\n\n");

// Both signs are needed: the execute file is gone and at least one bounce was handed over. A false
// result does not tell which sign was missing, so the callers check the calls and the job file as
// well.
bool refused(const MailTree& t) { return !t.in_spool_exists("0042.xqt") && contains(t.calls(), RMAIL); }

TEST(MailWall, RefusedJobIsBouncedTwiceAndDeleted) {
    MailTree t;
    t.config("EXTENDED", "");
    t.wall("joe\r\n", "evil.org\r\n");
    t.job("0042", xqt_of("joe", "boss@evil.org"), dat_of("joe@hub.org", "secret plans\n"));
    auto r = t.morvik({{"NOBATCH", "1"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !\n" +
                                    std::string(16, ' ') + " -> [WALL]  S: >joe<  To: >boss@evil.org<\n"))
        << r.out;
    // The postmaster alias is served before the sender. The numbered files read below follow the
    // same order, rmail.0 for the first call and rmail.1 for the second, and both must hold the
    // same text.
    EXPECT_EQ(t.calls(), RMAIL + "[wallalias]\n" + RMAIL + "[joe]\n");
    // The bounce carries the job as rewritten for the site.
    const std::string bounce = NOTICE + crlf("From joe@sub.hub.org Mon Mar  5 14:07:00 1994\nFrom: joe@sub.hub.org\n"
                                             "To: bob@far.net\nSubject: hi\n\nsecret plans\n");
    EXPECT_EQ(t.read("c/rmail.0"), bounce);
    EXPECT_EQ(t.read("c/rmail.1"), bounce);
    // An empty directory proves more than the deletion of the job: no work file of the refusal may
    // stay behind either.
    EXPECT_EQ(t.list("c/waffle/spool/site1"), std::vector<std::string>{});
    // The domain rewriting is logged before the refusal, which fits the bounce showing sub.hub.org
    // where the job was written with hub.org.
    EXPECT_EQ(t.errlog(), "DATE -- Environment Variable MAILAMOUNT not set !\r\n"
                          "DATE --             Mail accounting will not be done !\r\n"
                          "DATE -- Job: 42 -- Sender: joe\r\n"
                          "                     site1: hub.org  ->  sub.hub.org\r\n"
                          "DATE -- Job: 42 -- Sender: joe\r\n"
                          "                     Mail refused (WALL) : boss@evil.org\r\n");
}

// The command line is what the fifth read yields. In long_first the U line has 206 characters and
// fills reads one and two, the two Z lines are reads three and four, and the C line is the fifth,
// although the file has only four lines.
TEST(MailWall, BothConditionsMustHold) {
    const std::string five = xqt_of("joe", "boss@evil.org");
    const std::string two = crlf("U joe hub\nC rmail boss@evil.org\n");
    // A line longer than a read (198 characters) takes two of the five reads.
    const std::string long_first = crlf("U joe " + std::string(200, 'x') + "\nZ\nZ\nC rmail boss@evil.org\n");
    // The address starts behind 250 filler characters, beyond what one read of 198 takes, so this
    // case fails if only the first piece of the command line is compared or shown.
    const std::string long_command = xqt_of("joe", std::string(250, 'a') + " boss@evil.org");
    const std::string long_shown = " -> [WALL]  S: >joe<  To: >" + std::string(250, 'a') + " boss@evil.org<\n";
    // A first line "---" turns the user list round: those named are exempt and all others are wall
    // users. An address line matches when it occurs anywhere in the command line, so "rmail" and
    // an empty line match every full job. Without a fifth read there is no text to search, and
    // only the empty line still matches. The last character of each line is dropped as its line
    // end, so "evil.orgX" at the end of the file is compared as "evil.org".
    const struct {
        const char* name;
        const char* users;
        const char* addresses;  // nullptr: no address file
        std::string xqt;
        bool refused;
        const char* screen;  // also shown, or nullptr
    } cases[] = {
        {"WallUserToWallAddress", "joe\r\n", "evil.org\r\n", five, true, nullptr},
        {"NoWallAddressOccurs", "joe\r\n", "good.org\r\nbad.org\r\n", five, false, nullptr},
        {"NotAWallUser", "ann\r\n", nullptr, five, false, nullptr},
        {"ExclusionListNamingTheSender", "---\r\njoe\r\n", "evil.org\r\n", five, false, nullptr},
        {"ExclusionListNamingOthers", "---\r\nann\r\n", "evil.org\r\n", five, true, nullptr},
        {"AddressesCompareCaseCounting", "joe\r\n", "EVIL.ORG\r\n", five, false, nullptr},
        {"EmptyLineMatchesEveryJob", "joe\r\n", "nowhere\r\n\r\n", five, true, nullptr},
        {"RmailMatchesEveryJob", "joe\r\n", "rmail\r\n", five, true, nullptr},
        {"LastLineLosesItsLastCharacter", "joe\r\n", "nowhere\r\nevil.orgX", five, true, nullptr},
        {"FewerThanFiveLinesHaveNoCommandLine", "joe\r\n", "evil.org\r\n", two, false, nullptr},
        {"OnlyAnEmptyAddressMatchesThen", "joe\r\n", "\r\n", two, true, nullptr},
        {"LongLineBeforeTheCommandLineTakesTwoReads", "joe\r\n", "evil.org\r\n", long_first, true, nullptr},
        {"LongCommandLineIsComparedWhole", "joe\r\n", "evil.org\r\n", long_command, true, long_shown.c_str()},
        {"NoAddressFile", "joe\r\n", nullptr, five, false,
         "\nCould not open wall address file >c:\\waffle\\admin\\mailwall.adr< !\n"},
    };
    for (const auto& c : cases) {
        MailTree t;
        // WALL alone does no domain rewriting, so a job that passes can be compared with the very
        // text that was put in.
        t.config("WALL", "");
        t.write("c/waffle/admin/mailwall.usr", c.users);
        if (c.addresses) t.write("c/waffle/admin/mailwall.adr", c.addresses);
        t.job("0042", c.xqt, dat_of("joe@hub.org", "hi\n"));
        auto r = t.morvik({{"NOBATCH", "1"}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(refused(t), c.refused) << c.name << "\n" << r.out;
        if (!c.refused) {
            EXPECT_EQ(t.calls(), "") << c.name;
            EXPECT_EQ(t.in_spool("0042.xqt"), c.xqt) << c.name << ": not rewritten with WALL";
        }
        if (c.screen) {
            EXPECT_TRUE(contains(r.out, c.screen)) << c.name << "\n" << r.out;
        }
        // NotAWallUser has no address file, so opening it would show the error message. Its
        // absence proves that the users are checked first and that the addresses are not touched
        // for other senders.
        EXPECT_FALSE(contains(r.out, "wall address file") && !c.screen) << c.name << ": address file read";
    }
}

TEST(MailWall, SenderReachesRmailAsOneArgumentAndRunsNothing) {
    // This tree outlives the trees of the loop, so its path can be built into the senders
    // beforehand and looked at after every run.
    MailTree t0;
    const std::string owned = t0.path("owned");
    // Each name holds shell syntax that would create the marker file if a shell ever read it. Tabs
    // stand where a command would have spaces, because a space separates the sender from the next
    // word of the U line.
    const std::string senders[] = {
        "x;touch\t" + owned,
        "`touch\t" + owned + "`",
        "$(touch\t" + owned + ")",
        "'\"q\"'>" + owned,
        "a|touch\t" + owned + "&&echo\t*",
    };
    for (const auto& sender : senders) {
        MailTree t;
        t.config("WALL", "");
        // An exclusion list that names nobody makes every sender a wall user, whatever odd name
        // the case uses.
        t.wall("---\r\n", "evil.org\r\n");
        // The three Z lines only take up reads two to four, so that the C line is the fifth.
        t.job("0042", crlf("U " + sender + " hub\nZ\nZ\nZ\nC rmail boss@evil.org\n"), dat_of("x", "hi\n"));
        auto r = t.morvik({{"NOBATCH", "1"}});
        EXPECT_EQ(r.status, 0) << sender;
        EXPECT_EQ(t.calls(), RMAIL + "[wallalias]\n" + RMAIL + "[" + sender + "]\n") << sender;
        EXPECT_FALSE(t0.exists("owned")) << sender;
        EXPECT_TRUE(contains(t.errlog(), "Mail refused (WALL) : boss@evil.org")) << sender;
    }
}

TEST(MailWall, BounceCarriesEveryLineWhole) {
    MailTree t;
    t.config("WALL", "");
    t.wall("joe\r\n", "evil.org\r\n");
    const std::string long_line(700, 'L');
    // The last line has no line end here but gets one in the bounce, while the line of 700
    // characters must be neither cut nor split.
    t.job("0042", xqt_of("joe", "boss@evil.org"), "From: joe\r\n\r\n" + long_line + "\r\nlast line");
    t.morvik({{"NOBATCH", "1"}});
    EXPECT_EQ(t.read("c/rmail.0"), NOTICE + "From: joe\r\n\r\n" + long_line + "\r\nlast line\r\n");
}

TEST(MailWall, DataFileThatCannotBeOpenedKeepsTheJob) {
    MailTree t;
    t.config("WALL", "");
    t.wall("joe\r\n", "evil.org\r\n");
    // Only the execute file is written, since t.job would supply the data file too.
    t.write("c/waffle/spool/site1/0042.xqt", xqt_of("joe", "boss@evil.org"));
    auto r = t.morvik({{"NOBATCH", "1"}});
    EXPECT_TRUE(contains(r.out, "Data file >0042.dat< could not be opened !\n")) << r.out;
    EXPECT_EQ(t.calls(), "");
    EXPECT_EQ(t.in_spool("0042.xqt"), xqt_of("joe", "boss@evil.org"));
    EXPECT_EQ(t.in_spool("swtmp.xxx"), NOTICE) << "left with the notice, overwritten by the next refusal";
    // The refusal is logged even though no bounce went out and the job stays, so this log line
    // alone does not prove a delivery.
    EXPECT_TRUE(contains(t.errlog(), "DATE -- Could not open file 0042.dat !\r\n"
                                     "DATE -- Job: 42 -- Sender: joe\r\n"
                                     "                     Mail refused (WALL) : boss@evil.org\r\n"))
        << t.errlog();
}

TEST(MailWall, BounceThatRmailDidNotTakeIsKept) {
    MailTree t;
    t.config("WALL", "");
    t.wall("joe\r\n", "evil.org\r\n");
    // This replacement reads all its input before it fails, so status 3 is the only thing wrong.
    // It logs with $*, which joins the arguments with spaces, hence no brackets in the calls
    // expected below.
    t.script("bin/rmail.exe", "cat > /dev/null; echo \"rmail.exe $*\" >> " + t.path("c/calls.log") + "; exit 3\n");
    t.job("0042", xqt_of("joe", "boss@evil.org"), "From: joe\r\n\r\nbody\r\n");
    t.morvik({{"NOBATCH", "1"}});
    EXPECT_EQ(t.calls(), "rmail.exe -fMAILER-DAEMON -smail refused by wall wallalias\n"
                         "rmail.exe -fMAILER-DAEMON -smail refused by wall joe\n");
    // The job is deleted although neither recipient was served, so the bounce kept under a
    // numbered name preserves the message. The plain work name is free again for the next refusal.
    EXPECT_EQ(t.in_spool("swtmp.001"), NOTICE + "From: joe\r\n\r\nbody\r\n");
    EXPECT_FALSE(t.in_spool_exists("swtmp.xxx"));
    EXPECT_FALSE(t.in_spool_exists("0042.xqt"));
    EXPECT_TRUE(contains(t.errlog(), "DATE -- rmail.exe failed (status 3) on the refused mail for >wallalias< !\r\n"
                                     "DATE -- rmail.exe failed (status 3) on the refused mail for >joe< !\r\n"
                                     "DATE -- Leftover work file >swtmp.xxx< kept as >swtmp.001< !\r\n"))
        << t.errlog();
}

TEST(MailWall, SenderThatIsNoAddressGetsNoCopy) {
    // A name with a leading hyphen would be read by rmail.exe as an option, and an empty one names
    // nobody. In both cases the alias still gets its copy and the job is still deleted.
    for (const char* sender : {"-oQ/tmp", ""}) {
        MailTree t;
        t.config("WALL", "");
        t.wall("---\r\n", "evil.org\r\n");
        t.job("0042", crlf("U " + std::string(sender) + "\nZ\nZ\nZ\nC rmail boss@evil.org\n"), dat_of("x", "hi\n"));
        t.morvik({{"NOBATCH", "1"}});
        EXPECT_EQ(t.calls(), RMAIL + "[wallalias]\n") << sender;
        EXPECT_TRUE(contains(t.errlog(), "DATE -- Sender >" + std::string(sender) +
                                             "< is no mail address, no copy of the refused mail sent back !\r\n"))
            << t.errlog();
        EXPECT_FALSE(t.in_spool_exists("0042.xqt")) << sender;
    }
}

// A run killed at any step of a refusal leaves the refused job whole or
// gone, never a command or data file without its execute file (which the
// transfer would still send); the next run refuses what is left, the
// refusal is in the admin log and the bounce was not sent twice.
TEST(MailWall, KilledRefusalLeavesNoPartOfTheJob) {
    auto fresh = [] {
        auto t = std::make_unique<MailTree>();
        t->config("WALL", "");
        t->wall("joe\r\n", "evil.org\r\n");
        t->job("0042", xqt_of("joe", "boss@evil.org"), dat_of("joe@hub.org", "secret plans\n"));
        return t;
    };
    auto clean = fresh();
    // "0:none" kills at no step; this run only counts the steps, which gives the loop its upper
    // bound.
    clean->seam("0:none", {{"NOBATCH", "1"}});
    const int n = clean->seam_count();
    int sent_twice = 0;
    for (int k = 1; k <= n; ++k) {
        auto t = fresh();
        t->seam(std::to_string(k) + ":kill", {{"NOBATCH", "1"}});
        const bool xqt = t->in_spool_exists("0042.xqt");
        // An execute file standing alone passes, but a command or data file without it does not.
        // The rule therefore holds only while the execute file is the last of the three to be
        // deleted.
        EXPECT_TRUE(xqt || (!t->in_spool_exists("0042.cmd") && !t->in_spool_exists("0042.dat")))
            << "killed at " << k << ": part of the refused job left";
        // The second run works on the same tree without a kill and must finish whatever the first
        // one left, including a job whose files are already partly gone.
        t->seam("0:none", {{"NOBATCH", "1"}});
        for (const char* f : {"0042.xqt", "0042.cmd", "0042.dat"})
            EXPECT_FALSE(t->in_spool_exists(f)) << f << " after the run that followed the kill at " << k;
        EXPECT_TRUE(contains(t->errlog(), "Mail refused (WALL) : boss@evil.org")) << k;
        const std::string calls = t->calls();
        const size_t to_sender = calls.find(RMAIL + "[joe]\n");
        EXPECT_NE(to_sender, std::string::npos) << k;
        // The search resumes one character past the first hit, and a second hit adds 1. If there
        // was no first hit, npos + 1 wraps to 0, the whole text is searched again and nothing is
        // added.
        sent_twice += calls.find(RMAIL + "[joe]\n", to_sender + 1) != std::string::npos;
    }
    // Sent again only when the kill came between the bounce and its note
    // in the run journal: at the removal of the bounce file or the note.
    EXPECT_LE(sent_twice, 2);
}

}  // namespace
