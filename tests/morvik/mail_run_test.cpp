// Whole Morvik runs of the mail work, pinned byte for byte: the complete
// screen of the run, the error and admin log, the accounting log after its
// summary, the counter, the rewritten, kept and deleted job files, the
// bounces and the programs started.  One table of runs per worktype and
// accounting setting, and two runs in a row for the cumulative totals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/morvik/mail_tree.h"

namespace {

using testing_support::crlf;
using testing_support::MailTree;
using testing_support::undate;
using testing_support::xqt_of;

const std::string PAD(16, ' ');
const std::string ABSENT = "<absent>";

// The screen up to the job index: banner, settings, old news path.
std::string head(bool accounting, const std::string& index) {
    return std::string("Morvik V1.41 for Waffle 1.65. Mail and news distribution for sub-sites.\n"
                       "Waffle spool directory     : >c:\\waffle\\spool<\n"
                       "Logfile for Morvik         : >c:\\waffle\\admin\\morvik.log<\n"
                       "First domain for this site : >hub.org<\n"
                       "Default second domain      : >sub.hub.org<\n") +
           (accounting ? "User maillogfile           : >c:\\waffle\\admin\\mailadm<\n" : "") +
           "Old Newspath from STATIC   : >hub<\n" + "Waffle job index: " + index + "\n";
}

const std::string NO_ACCOUNTING_LOG =
    "DATE -- Environment Variable MAILAMOUNT not set !\r\n"
    "DATE --             Mail accounting will not be done !\r\n";
const std::string BATCHED = "\n\n";  // end of the batching phase
const std::string SUMMARY = "Extendet Maillog started....... \n\n";
const std::string RMAIL = "rmail.exe [-fMAILER-DAEMON] [-smail refused by wall] ";
const std::string BATCH = "batch.exe in ROOT/c/waffle/spool\n";

// A local user's mail as Waffle queues it: CR LF, the first domain in the
// envelope, the header and the body.
std::string mail_dat(const std::string& user, const std::string& to) {
    return crlf("From " + user + "@hub.org Mon Mar  5 14:07:00 1994\nFrom: " + user + "@hub.org\nTo: " + to +
                "\nSubject: hi\n\nbody names hub.org\n");
}
// The same mail rewritten for a site: bare line feeds, the header converted.
std::string mail_dat_for(const std::string& user, const std::string& to, const std::string& domain) {
    return "From " + user + "@" + domain + " Mon Mar  5 14:07:00 1994\nFrom: " + user + "@" + domain + "\nTo: " + to +
           "\nSubject: hi\n\nbody names hub.org\n";
}
std::string xqt_for(const std::string& user, const std::string& recipients) {
    return "U " + user + " hub\nF D.0001\nI D.0001\nZ\nC rmail " + recipients + "\n";
}
const std::string BODY_LEN = "20";  // "body names hub.org" CR LF
const std::string CMD = crlf("S D.0001 X.0001 joe - D.0001 0666\n");

std::string len(const std::string& text) { return std::to_string(text.size()); }
std::string sum(const std::string& a, const std::string& b) { return std::to_string(a.size() + b.size()); }

std::string rewritten_entry(const std::string& job, const std::string& sender, const std::string& site,
                            const std::string& domain) {
    return "DATE -- Job: " + job + " -- Sender: " + sender + "\r\n                     " + site + ": hub.org  ->  " +
           domain + "\r\n";
}
std::string refused_entry(const std::string& job, const std::string& sender, const std::string& to) {
    return "DATE -- Job: " + job + " -- Sender: " + sender + "\r\n                     Mail refused (WALL) : " + to +
           "\r\n";
}

const std::string NOTICE = crlf(std::string(76, '=') +
                                "\nMORVIK MAILWALL UTILITY..... refused by the site's mail wall.\n"
                                "The following email was canceled.\n" +
                                std::string(76, '=') + "\n\n");

// Data files of routed mail (queued by the host's UUCP user).
const std::string ROUTED_HEADER =
    crlf("From far!mary Tue Mar  8 10:00:00 1994\nFrom: Mary <mary@far.net>\nSubject: x\n\nhello hub.org\n");
const std::string ROUTED_ENVELOPE = crlf("From far!bob Wed Mar  9 11:00:00 1994\nSubject: y\n\nbody\n");
const std::string NEWS_XQT = crlf("U news hub\nF D.0012\nI D.0012\nZ\nC rnews\n");

using Files = std::vector<std::pair<std::string, std::string>>;

// A case names what it is about; the rest keeps the defaults of one site
// with an old counter of 0, no accounting log and the news batcher run.
struct MailRun {
    const char* name;
    const char* worktype;
    const char* counttype = "";
    const char* sites = "site1\r\n";
    const char* counter = "0\r\n";
    std::vector<std::string> dirs = {};  // made below the tree's root
    Files files;                         // below c/waffle/: user, wall and job files
    std::map<std::string, std::string> env = {};
    int status = 0;
    std::string screen;
    std::string errlog = "";
    std::string amounts = ABSENT;  // ABSENT: no accounting log
    const char* counter_after;
    Files after;  // below the tree's root; ABSENT: the file must be gone
    std::string calls = BATCH;
};

const std::string AMOUNT = MailTree::AMOUNT_LOG;

std::vector<MailRun> mail_runs() {
    const std::string d42 = mail_dat("joe", "bob@hub.org"), d1234 = mail_dat("carl", "ann@far.net"),
                      d50 = mail_dat("ann", "x@hub.org"), d51 = mail_dat("joe", "y@hub.org"),
                      d14 = mail_dat("ann", "bob@hub.org"), evil = mail_dat("joe", "boss@evil.org");
    const std::string leftovers[] = {"xqt.ok", "morvik.dat", "swtmp.xxx"};
    std::vector<MailRun> runs;

    // A plain site and an own-domain site; the general user file and the
    // site user file decide the rewriting; an old job is left alone.
    runs.push_back(MailRun{
        .name = "MailTwoSitesCharged",
        .worktype = "MAIL",
        .sites = "site1\r\nsite2#site2.org\r\n",
        .counter = "40\r\n",
        .dirs = {"c/waffle/spool/mvkspool/site2"},
        .files = {{"admin/site2.usr", "ann\r\n"},
                  {"spool/site1/0039.xqt", xqt_of("joe", "old@hub.org")},
                  {"spool/site1/0039.dat", mail_dat("joe", "old@hub.org")},
                  {"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"spool/site1/0042.dat", d42},
                  {"spool/site1/0042.cmd", CMD},
                  {"spool/site1/1234.xqt", xqt_of("carl", "ann@far.net")},
                  {"spool/site1/1234.dat", d1234},
                  {"spool/site2/0050.xqt", xqt_of("ann", "x@hub.org")},
                  {"spool/site2/0050.dat", d50},
                  {"spool/site2/0051.xqt", xqt_of("joe", "y@hub.org")},
                  {"spool/site2/0051.dat", d51}},
        .env = {{"MAILAMOUNT", AMOUNT}},
        .screen =
            head(true, "40") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !\n" + PAD +
            " -> [RMAIL] Queued email found, Index: 1234\nSite: site2      -> [RMAIL] Queued email found, Index: 50 "
            "...OK !\n" +
            PAD + " -> [RMAIL] Queued email found, Index: 51\n" + BATCHED + SUMMARY,
        .errlog =
            rewritten_entry("42", "joe", "site1", "sub.hub.org") + rewritten_entry("50", "ann", "site2", "site2.org"),
        .amounts = "DATE U: <joe>, M: <bob@hub.org>, S: <site1>, Len: <" + len(d42) + ">\r\n" +
                   "DATE U: <carl>, M: <ann@far.net>, S: <site1>, Len: <" + len(d1234) + ">\r\n" +
                   "DATE U: <ann>, M: <x@hub.org>, S: <site2>, Len: <" + len(d50) + ">\r\n" +
                   "DATE U: <joe>, M: <y@hub.org>, S: <site2>, Len: <" + len(d51) + ">\r\n" +
                   "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <" + sum(d42, d51) +
                   ">\r\nTotal:   U: <carl> , Sum: <" + len(d1234) + ">\r\nTotal:   U: <ann> , Sum: <" + len(d50) +
                   ">\r\n\r\n",
        .counter_after = "1234\r\n",
        .after = {{"c/waffle/spool/site1/0039.xqt", xqt_of("joe", "old@hub.org")},
                  {"c/waffle/spool/site1/0042.xqt", xqt_for("joe", "bob@sub.hub.org")},
                  {"c/waffle/spool/site1/0042.dat", mail_dat_for("joe", "bob@sub.hub.org", "sub.hub.org")},
                  {"c/waffle/spool/site1/0042.cmd", CMD},
                  {"c/waffle/spool/site1/1234.xqt", xqt_of("carl", "ann@far.net")},
                  {"c/waffle/spool/site1/1234.dat", d1234},
                  {"c/waffle/spool/site2/0050.xqt", xqt_for("ann", "x@site2.org")},
                  {"c/waffle/spool/site2/0050.dat", mail_dat_for("ann", "x@site2.org", "site2.org")},
                  {"c/waffle/spool/site2/0051.xqt", xqt_of("joe", "y@hub.org")},
                  {"c/waffle/spool/site2/0051.dat", d51}},
    });

    // A site named again by a later line (in other case, with a domain of
    // its own) is walked once, with the values of its first line: each of
    // its jobs is charged and rewritten once.
    runs.push_back(MailRun{
        .name = "SiteListedTwiceIsWalkedOnce",
        .worktype = "MAIL",
        .sites = "site1\r\nsite2#site2.org\r\nSITE1#other.org##othernews\r\nsite2\r\n",
        .counter = "40\r\n",
        .dirs = {"c/waffle/spool/mvkspool/site2"},
        .files = {{"admin/site2.usr", "ann\r\n"},
                  {"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"spool/site1/0042.dat", d42},
                  {"spool/site2/0050.xqt", xqt_of("ann", "x@hub.org")},
                  {"spool/site2/0050.dat", d50}},
        .env = {{"MAILAMOUNT", AMOUNT}},
        .screen = head(true, "40") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !" +
                  "\nSite: site2      -> [RMAIL] Queued email found, Index: 50 ...OK !" +
                  "\nSite: SITE1     \nSite >SITE1< is listed twice, its later line is skipped !\n" +
                  "\nSite: site2     \nSite >site2< is listed twice, its later line is skipped !\n" + "\n" +
                  BATCHED + SUMMARY,
        .errlog = rewritten_entry("42", "joe", "site1", "sub.hub.org") +
                  rewritten_entry("50", "ann", "site2", "site2.org") +
                  "DATE -- Site >SITE1< is listed twice, its later line is skipped !\r\n" +
                  "DATE -- Site >site2< is listed twice, its later line is skipped !\r\n",
        .amounts = "DATE U: <joe>, M: <bob@hub.org>, S: <site1>, Len: <" + len(d42) + ">\r\n" +
                   "DATE U: <ann>, M: <x@hub.org>, S: <site2>, Len: <" + len(d50) + ">\r\n" +
                   "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <" + len(d42) +
                   ">\r\nTotal:   U: <ann> , Sum: <" + len(d50) + ">\r\n\r\n",
        .counter_after = "50\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", xqt_for("joe", "bob@sub.hub.org")},
                  {"c/waffle/spool/site1/0042.dat", mail_dat_for("joe", "bob@sub.hub.org", "sub.hub.org")},
                  {"c/waffle/spool/site2/0050.xqt", xqt_for("ann", "x@site2.org")},
                  {"c/waffle/spool/site2/0050.dat", mail_dat_for("ann", "x@site2.org", "site2.org")}},
    });

    // Body lengths; routed mail charged to the data file's sender; an
    // address sender, and a news job, get no record.
    runs.push_back(MailRun{
        .name = "BothBodyCountRoutedAddressAndNews",
        .worktype = "BOTH",
        .counttype = "body",
        .files = {{"spool/site1/0010.xqt", xqt_of("uucp", "ann")},
                  {"spool/site1/0010.dat", ROUTED_HEADER},
                  {"spool/site1/0011.xqt", xqt_of("joe@far.net", "ann@hub.org")},
                  {"spool/site1/0011.dat", mail_dat("joe", "ann@hub.org")},
                  {"spool/site1/0012.xqt", NEWS_XQT},
                  {"spool/site1/0012.dat", "#! rnews 10\n"},
                  {"spool/site1/0013.xqt", xqt_of("uucp", "amy")},
                  {"spool/site1/0013.dat", ROUTED_ENVELOPE},
                  {"spool/site1/0014.xqt", xqt_of("ann", "bob@hub.org")},
                  {"spool/site1/0014.dat", d14}},
        .env = {{"MAILAMOUNT", AMOUNT}},
        .screen = head(true, "0") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 10\n" + PAD +
                  " -> [RMAIL] Queued email found, Index: 11\n" + PAD + " -> [RMAIL] Queued email found, Index: 12\n" +
                  PAD + " -> [RMAIL] Queued email found, Index: 13\n" + PAD +
                  " -> [RMAIL] Queued email found, Index: 14 ...OK !\n" + BATCHED + SUMMARY,
        .errlog = rewritten_entry("14", "ann", "site1", "sub.hub.org"),
        // A "From:" header ends the routed sender's search before the
        // body: full size; without one the body's length.
        .amounts = "DATE From: <Mary <mary@far.net>>, To: <ann>, Laenge: <" + len(ROUTED_HEADER) + ">\r\n" +
                   "DATE From: <far!bob Wed Mar  9 11:00:00 1994>, To: <amy>, Laenge: <6>\r\n" +
                   "DATE U: <ann>, M: <bob@hub.org>, S: <site1>, Len: <" + BODY_LEN + ">\r\n" +
                   "\r\nAmount:________DATE\r\nTotal:   U: <ann> , Sum: <" + BODY_LEN + ">\r\n\r\n",
        .counter_after = "14\r\n",
        .after = {{"c/waffle/spool/site1/0010.xqt", xqt_of("uucp", "ann")},
                  {"c/waffle/spool/site1/0010.dat", ROUTED_HEADER},
                  {"c/waffle/spool/site1/0011.xqt", xqt_of("joe@far.net", "ann@hub.org")},
                  {"c/waffle/spool/site1/0012.xqt", NEWS_XQT},
                  {"c/waffle/spool/site1/0014.xqt", xqt_for("ann", "bob@sub.hub.org")},
                  {"c/waffle/spool/site1/0014.dat", mail_dat_for("ann", "bob@sub.hub.org", "sub.hub.org")}},
    });

    // The wall alone: an exclusion list of wall users; only a wall user's
    // mail to a wall address is refused; nothing is rewritten.
    runs.push_back(MailRun{
        .name = "WallWithoutAccounting",
        .worktype = "WALL",
        .files = {{"admin/mailwall.usr", "---\r\ncarl\r\n"},
                  {"admin/mailwall.adr", "competitor\r\nevil.org\r\n"},
                  {"spool/site1/0042.xqt", xqt_of("joe", "boss@evil.org")},
                  {"spool/site1/0042.dat", evil},
                  {"spool/site1/0042.cmd", CMD},
                  {"spool/site1/0043.xqt", xqt_of("carl", "boss@evil.org")},
                  {"spool/site1/0043.dat", mail_dat("carl", "boss@evil.org")},
                  {"spool/site1/0044.xqt", xqt_of("ann", "friend@hub.org")},
                  {"spool/site1/0044.dat", mail_dat("ann", "friend@hub.org")}},
        .screen = head(false, "0") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42\n" + PAD +
                  " -> [WALL]  S: >joe<  To: >boss@evil.org<\n" + PAD + " -> [RMAIL] Queued email found, Index: 43\n" +
                  PAD + " -> [RMAIL] Queued email found, Index: 44\n" + BATCHED,
        .errlog = NO_ACCOUNTING_LOG + refused_entry("42", "joe", "boss@evil.org"),
        .counter_after = "44\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", ABSENT},
                  {"c/waffle/spool/site1/0042.dat", ABSENT},
                  {"c/waffle/spool/site1/0042.cmd", ABSENT},
                  {"c/waffle/spool/site1/0043.xqt", xqt_of("carl", "boss@evil.org")},
                  {"c/waffle/spool/site1/0044.xqt", xqt_of("ann", "friend@hub.org")},
                  {"c/waffle/spool/site1/0044.dat", mail_dat("ann", "friend@hub.org")},
                  {"c/rmail.0", NOTICE + evil},
                  {"c/rmail.1", NOTICE + evil}},
        .calls = RMAIL + "[wallalias]\n" + RMAIL + "[joe]\n" + BATCH,
    });

    // An own-domain site with rewriting and the wall, body lengths and
    // enhanced logging: every trace of the mail work in its order.  Spool
    // names of jobs up to 999 are traced, those from 1000 on are not.
    const std::string rewritten42 = mail_dat_for("joe", "boss@evil.org", "site1.org");
    const std::string zeros = "DATE -- ADD_ZEROS_TO_FILENAME (next 2 lines)....\r\n";
    auto named = [&](const char* ext) { return zeros + "DATE -- 42" + ext + "\r\nDATE -- 0042" + ext + "\r\n"; };
    auto length_charged = [](const std::string& length) {
        return "DATE -- Only mail body length was logged.\r\nDATE -- Function: write_useramount(site1,none," + length +
               ",2);\r\nDATE -- Data file opend for mail lenght check.\r\n";
    };
    // A routed job's sender search, its two pieces and the five traces.
    auto routed = [](const std::string& job, bool body_only, const std::string& from, const std::string& to,
                     const std::string& length, const std::string& run) {
        return "DATE -- MAILLOG !! XQTFILE in FIND_SENDER_DAT : (next line)...\r\nDATE -- " + job +
               ".XQT\r\nDATE -- MAILLOG !! DATFILE in FIND_SENDER_DAT : (next line)...\r\nDATE -- " + job + ".dat\r\n" +
               (body_only ? "DATE -- Only mailbody has been logged .....\r\n" : "") +
               "DATE -- Function: write_useramount(" + from + "," + to + ",0,6);\r\n" +
               "DATE -- Function: write_useramount(none,none," + length + ",7);\r\nDATE -- " + run +
               "\r\nDATE -- Routed mail found, external sender...\r\nDATE -- " + from + "\r\nDATE -- " + to +
               "\r\nDATE -- " + length + "\r\n";
    };
    const std::string bob = "far!bob Wed Mar  9 11:00:00 1994";
    runs.push_back(MailRun{
        .name = "ExtendedOwnDomainSiteTraced",
        .worktype = "EXTENDED",
        .counttype = "body",
        .sites = "site1#site1.org\r\n",
        .files = {{"admin/site1.usr", "joe\r\n"},
                  {"admin/mailwall.usr", "joe\r\n"},
                  {"admin/mailwall.adr", "evil.org\r\n"},
                  {"spool/site1/0042.xqt", xqt_of("joe", "boss@evil.org")},
                  {"spool/site1/0042.dat", evil},
                  {"spool/site1/0042.cmd", CMD},
                  {"spool/site1/1043.xqt", xqt_of("uucp", "ann")},
                  {"spool/site1/1043.dat", ROUTED_HEADER},
                  {"spool/site1/1044.xqt", xqt_of("uucp", "amy")},
                  {"spool/site1/1044.dat", ROUTED_ENVELOPE}},
        .env = {{"MAILAMOUNT", AMOUNT}, {"MVKDEBUG", "1"}, {"NOBATCH", "1"}},
        .screen = head(true, "0") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !\n" + PAD +
                  " -> [WALL]  S: >joe<  To: >boss@evil.org<\n" + PAD +
                  " -> [RMAIL] Queued email found, Index: 1043\n" + PAD +
                  " -> [RMAIL] Queued email found, Index: 1044\n" + "No batching will be done...\n\n" + SUMMARY,
        .errlog =
            "DATE -- Enhanced Logging started -> ENV-Variable MVKDEBUG !\r\n"
            "DATE -- Worktype (next line).....\r\nDATE -- EXTENDED\r\n"
            "DATE -- Old Newspath (next line).....\r\nDATE -- hub\r\n"
            "DATE -- Function MAIL_WORK started with parameters (next 2 lines) !\r\n"
            "DATE -- c:\\waffle\\admin\\users.lst\r\nDATE -- site1\r\n"
            "DATE -- Function: write_useramount(joe,boss@evil.org,0,1);\r\n"
            "DATE -- 100\r\nDATE -- Mail from internal sender found...\r\nDATE -- joe\r\nDATE -- boss@evil.org\r\n"
            "DATE -- 0\r\n" +
            named(".dat") + length_charged(BODY_LEN) + named(".xqt") + named(".dat") +
            rewritten_entry("42", "joe", "site1", "site1.org") + named(".xqt") + named(".dat") + named(".xqt") +
            named(".cmd") + named(".dat") + refused_entry("42", "joe", "boss@evil.org") +
            // A "From:" header ends the search before the body: full size.
            routed("1043", false, "Mary <mary@far.net>", "ann", len(ROUTED_HEADER), "101") + length_charged("15") +
            routed("1044", true, bob, "amy", "6", "102") + length_charged("6") +
            "DATE -- Function: write_useramount(none,none,0,3);\r\n"
            "DATE -- Function: write_useramount(joe,none," +
            BODY_LEN + ",4);\r\nDATE -- Function: write_useramount(none,none,0,5);\r\n",
        .amounts = "DATE U: <joe>, M: <boss@evil.org>, S: <site1>, Len: <" + BODY_LEN + ">\r\n" +
                   "DATE From: <Mary <mary@far.net>>, To: <ann>, Laenge: <" + len(ROUTED_HEADER) + ">\r\n" +
                   "DATE From: <" + bob + ">, To: <amy>, Laenge: <6>\r\n" +
                   "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <" + BODY_LEN + ">\r\n\r\n",
        .counter_after = "1044\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", ABSENT},
                  {"c/waffle/spool/site1/0042.dat", ABSENT},
                  {"c/waffle/spool/site1/0042.cmd", ABSENT},
                  {"c/waffle/spool/site1/1043.xqt", xqt_of("uucp", "ann")},
                  {"c/waffle/spool/site1/1043.dat", ROUTED_HEADER},
                  {"c/waffle/spool/site1/1044.xqt", xqt_of("uucp", "amy")},
                  // The bounce carries the job as rewritten for the site.
                  {"c/rmail.0", NOTICE + crlf(rewritten42)},
                  {"c/rmail.1", NOTICE + crlf(rewritten42)}},
        .calls = RMAIL + "[wallalias]\n" + RMAIL + "[joe]\n",
    });

    // No worktype keyword: with accounting the mail part still runs for
    // every site, charging only; a site without spool directory is reported.
    runs.push_back(MailRun{
        .name = "NoWorktypeChargesOnly",
        .worktype = "mail",
        .sites = "site9\r\nsite1\r\n",
        .dirs = {"c/waffle/spool/mvkspool/site9"},
        .files = {{"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")}, {"spool/site1/0042.dat", d42}},
        .env = {{"MAILAMOUNT", AMOUNT}},
        .screen = head(true, "0") + "\nSite: site9     \nMail: No spool directory for site >site9< !\n" +
                  "\nSite: site1      -> [RMAIL] Queued email found, Index: 42\n" + BATCHED + SUMMARY,
        .errlog = "DATE -- Mail: No spool directory for site >site9< !\r\n",
        .amounts = "DATE U: <joe>, M: <bob@hub.org>, S: <site1>, Len: <" + len(d42) +
                   ">\r\n\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <" + len(d42) + ">\r\n\r\n",
        .counter_after = "42\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"c/waffle/spool/site1/0042.dat", d42}},
    });

    // No worktype keyword and no accounting: no mail work at all.
    runs.push_back(MailRun{
        .name = "NoWorktypeNoAccounting",
        .worktype = "",
        .files = {{"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")}, {"spool/site1/0042.dat", d42}},
        .screen = head(false, "0") + "\nSite: site1     \nNo type of work specified !\n\n" + BATCHED,
        .errlog = NO_ACCOUNTING_LOG,
        .counter_after = "0\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")}},
    });

    // A job whose files are not named by its padded spool name: the scan
    // finds and reads "42.xqt", but the data file, the rewriting and the
    // wall address its spool name "0042": each reports, nothing changes.
    runs.push_back(MailRun{
        .name = "JobFilesWithoutPaddedNames",
        .worktype = "EXTENDED",
        .files = {{"admin/mailwall.usr", "joe\r\n"},
                  {"admin/mailwall.adr", "evil.org\r\n"},
                  {"spool/site1/42.xqt", xqt_of("joe", "boss@evil.org")},
                  {"spool/site1/42.dat", evil}},
        .env = {{"MAILAMOUNT", AMOUNT}, {"NOBATCH", "1"}},
        .screen = head(true, "0") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42" +
                  "[MAIL XQT] Could not rename >0042.xqt< into MORVIK.DAT ! :-(\n\n ...OK !\n" +
                  "Could not open file >0042.xqt< !\n" + "\nNo batching will be done...\n\n",
        .errlog = "DATE -- Could not open data file for mail length check.\r\nDATE -- 0042.dat\r\n"
                  "DATE -- [MAIL XQT] Could not rename file >0042.xqt< into MORVIK.DAT !\r\n" +
                  rewritten_entry("42", "joe", "site1", "sub.hub.org") +
                  "DATE -- Could not open mail data file 0042.xqt !\r\n",
        // No length was taken from a data file: no summary.
        .amounts = "DATE U: <joe>, M: <boss@evil.org>, S: <site1>, Len: <0>\r\n",
        .counter_after = "42\r\n",
        .after = {{"c/waffle/spool/site1/42.xqt", xqt_of("joe", "boss@evil.org")},
                  {"c/waffle/spool/site1/42.dat", evil}},
        .calls = "",
    });

    // Identifiers are not addresses: the identifier fields of the header
    // and their continuation lines, case-blind, go out unchanged, also one
    // too long to hold; every other line is rewritten as before.
    const std::string long_id = "<" + std::string(70 * 1024, 'r') + "@hub.org>";
    const std::string ids = "Message-ID: <42.joe@hub.org>\nin-reply-to: <7@hub.org>\nReferences: <6@hub.org>\n"
                            " <7@hub.org>\n\t" +
                            long_id + "\nRESENT-MESSAGE-ID: <r@hub.org>\nSupersedes: <41.joe@hub.org>\n";
    runs.push_back(MailRun{
        .name = "MailIdentifierFieldsKept",
        .worktype = "MAIL",
        .files = {{"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"spool/site1/0042.dat",
                   crlf("From joe@hub.org Mon Mar  5 14:07:00 1994\nFrom: joe@hub.org\n" + ids +
                        "X-Message-ID: <42.joe@hub.org>\n <7@hub.org>\nTo: bob@hub.org\n\nsee <6@hub.org>\n")}},
        .screen = head(false, "0") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 42 ...OK !\n" + BATCHED,
        .errlog = NO_ACCOUNTING_LOG + rewritten_entry("42", "joe", "site1", "sub.hub.org"),
        .counter_after = "42\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", xqt_for("joe", "bob@sub.hub.org")},
                  {"c/waffle/spool/site1/0042.dat",
                   "From joe@sub.hub.org Mon Mar  5 14:07:00 1994\nFrom: joe@sub.hub.org\n" + ids +
                       "X-Message-ID: <42.joe@sub.hub.org>\n <7@sub.hub.org>\nTo: bob@sub.hub.org\n\nsee <6@hub.org>\n"}},
    });

    // Nothing new: old jobs are entered and left; a site without execute
    // files keeps the walk's value; no summary runs.
    runs.push_back(MailRun{
        .name = "NothingNew",
        .worktype = "MAIL",
        .sites = "site1\r\nsite2\r\n",
        .counter = "50\r\n",
        .dirs = {"c/waffle/spool/site2", "c/waffle/spool/mvkspool/site2"},
        .files = {{"spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"spool/site1/0042.dat", d42},
                  {"spool/site1/0050.xqt", xqt_of("joe", "bob@hub.org")},
                  {"spool/site1/0050.dat", d42}},
        .env = {{"MAILAMOUNT", AMOUNT}},
        .screen = head(true, "50") +
                  "\nSite: site1      -> [RMAIL] No NEW email found !\nSite: site2      -> [RMAIL] No email "
                  "found !\n" +
                  BATCHED,
        .counter_after = "50\r\n",
        .after = {{"c/waffle/spool/site1/0042.xqt", xqt_of("joe", "bob@hub.org")},
                  {"c/waffle/spool/site1/0050.xqt", xqt_of("joe", "bob@hub.org")},
                  {"c/waffle/spool/site1/0050.dat", d42}},
    });

    for (MailRun& r : runs) {
        for (const char* site : {"site1", "site2"})
            for (const std::string& f : leftovers)
                r.after.push_back({"c/waffle/spool/" + std::string(site) + "/" + f, ABSENT});
    }
    return runs;
}

std::string calls_of(const MailTree& t) {
    std::string calls = t.exists("c/calls.log") ? t.calls() : "";
    for (size_t at; (at = calls.find(t.root())) != std::string::npos;) calls.replace(at, t.root().size(), "ROOT");
    return calls;
}

TEST(MailRuns, WholeRunsByteForByte) {
    for (const MailRun& c : mail_runs()) {
        MailTree t;
        t.config(c.worktype, c.counttype);
        t.sites(c.sites);
        t.write("c/waffle/morvik/counter", c.counter);
        for (const std::string& dir : c.dirs) t.mkdir(dir);
        for (const auto& [rel, content] : c.files) t.write("c/waffle/" + rel, content);
        auto r = t.morvik(c.env);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.screen) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(t.exists("c/waffle/admin/morvik.log") ? t.errlog() : "", c.errlog) << c.name;
        if (c.amounts == ABSENT) {
            EXPECT_FALSE(t.exists("c/waffle/admin/mailadm")) << c.name;
        } else {
            EXPECT_EQ(t.amounts(), c.amounts) << c.name;
        }
        EXPECT_EQ(t.counter(), c.counter_after) << c.name;
        for (const auto& [rel, content] : c.after) {
            if (content == ABSENT) {
                EXPECT_FALSE(t.exists(rel)) << c.name << ": " << rel;
            } else {
                EXPECT_EQ(t.read(rel), content) << c.name << ": " << rel;
            }
        }
        EXPECT_EQ(calls_of(t), c.calls) << c.name;
    }
}

// Two runs in a row: the second takes only the newer jobs, never rewrites a
// job twice, and its summary adds the new lengths to the old totals.
TEST(MailRuns, SecondRunAddsNewJobsToTheTotals) {
    MailTree t;
    t.config("MAIL", "");
    const std::string d42 = mail_dat("joe", "bob@hub.org"), d43 = mail_dat("ann", "amy@far.net"),
                      d44 = mail_dat("joe", "amy@hub.org"), d45 = mail_dat("carl", "bob@far.net");
    t.job("0042", xqt_of("joe", "bob@hub.org"), d42);
    t.job("0043", xqt_of("ann", "amy@far.net"), d43);
    auto first = t.charged();
    EXPECT_EQ(first.status, 0);
    const std::string rewritten42 = t.in_spool("0042.xqt");
    EXPECT_EQ(rewritten42, xqt_for("joe", "bob@sub.hub.org"));

    t.job("0044", xqt_of("joe", "amy@hub.org"), d44);
    t.job("0045", xqt_of("carl", "bob@far.net"), d45);
    auto second = t.charged();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, head(true, "43") + "\nSite: site1      -> [RMAIL] Queued email found, Index: 44 ...OK !\n" +
                              PAD + " -> [RMAIL] Queued email found, Index: 45\n" + BATCHED + SUMMARY);
    EXPECT_EQ(t.counter(), "45\r\n");
    EXPECT_EQ(t.in_spool("0042.xqt"), rewritten42) << "a job is rewritten once";
    EXPECT_EQ(t.in_spool("0044.xqt"), xqt_for("joe", "amy@sub.hub.org"));
    EXPECT_EQ(t.amounts(), "DATE U: <joe>, M: <bob@hub.org>, S: <site1>, Len: <" + len(d42) + ">\r\n" +
                               "DATE U: <ann>, M: <amy@far.net>, S: <site1>, Len: <" + len(d43) + ">\r\n" +
                               "DATE U: <joe>, M: <amy@hub.org>, S: <site1>, Len: <" + len(d44) + ">\r\n" +
                               "DATE U: <carl>, M: <bob@far.net>, S: <site1>, Len: <" + len(d45) + ">\r\n" +
                               "\r\nAmount:________DATE\r\nTotal:   U: <joe> , Sum: <" + sum(d42, d44) +
                               ">\r\nTotal:   U: <ann> , Sum: <" + len(d43) + ">\r\nTotal:   U: <carl> , Sum: <" +
                               len(d45) + ">\r\n\r\n");
    EXPECT_EQ(t.errlog(), rewritten_entry("42", "joe", "site1", "sub.hub.org") +
                              rewritten_entry("43", "ann", "site1", "sub.hub.org") +
                              rewritten_entry("44", "joe", "site1", "sub.hub.org"));
}

}  // namespace
