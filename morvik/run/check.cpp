// check.cpp - Morvik's --check: everything a run reads and the places it
// writes, every problem reported, nothing run and nothing changed.
//
// Follows a run's order: the drive map, the environment, the static file
// and the spool directory, the accounting log, the configuration file and
// the files it names, the programs a run starts, every line of the site
// list, the feeds file and the wall files, the bridge's alias file, and the
// lock and journal of another run.  The platform layer's dry run is on all
// the while (the command line switched it on).
//
// May touch: nothing: the configuration file, the static and feeds files,
// the site list, the counter, the user and wall files and the bridge's alias
// file are read; directories are tested; lock files are tested read-only.
// Reports: the screen (check_report.cpp: the problems, the closing line) and
// the status (0: no problems, 1: problems).
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/hostaccess.h"

#include "common/check_report.h"
#include "common/services.h"

#include "morvik/news/news_scan.h"
#include "morvik/run/run.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::Problems;
using mvk::shown;

// What the checks learn on their way and the later ones use.
struct Host {
    std::string spool;          // the spool directory (empty: none usable)
    std::string user_file;      // configuration line 1
    std::string user_dir;       // its directory part with the separator (empty: none)
    WorktypeLine asked;         // configuration line 4
    bool batching = true;       // NOBATCH is not "1"
    std::string config;         // the configuration file
    bool config_read = false;
};

const char* env(const char* name) { return std::getenv(name); }

bool has_drive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

// The error log's directory, its lock and the journal of an interrupted run.
void check_error_log(Problems& p) {
    const char* admin = env(mvk::host::ENV_ADMIN);
    if (admin == nullptr) {
        p.of(mvk::host::ENV_ADMIN, "not set (the error log)");
        return;
    }
    if (!mvk::check_writable_dir(p, mvk::directory_of(admin), mvk::host::ENV_ADMIN)) return;
    mvk::check_writable_file(p, admin, mvk::host::ENV_ADMIN);
    mvk::check_lock(p, mvk::beside(admin, "morvik.lck"));
    mvk::check_journal(p, mvk::beside(admin, "morvik.jnl"));
}

void check_domains(Problems& p) {
    if (env(mvk::host::ENV_DOMAIN) == nullptr) p.of(mvk::host::ENV_DOMAIN, "not set (the host's first domain)");
    if (env(mvk::host::ENV_SUBDOMAIN) == nullptr)
        p.of(mvk::host::ENV_SUBDOMAIN, "not set (the default second domain)");
}

// The line of the static file that gives the spool directory (0: none),
// by the reader's rule: it begins with "spool", a colon after it.
long spool_line(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string low = dosfs::lower(lines[i]);
        if (low.compare(0, 5, "spool") == 0 && low.find(':', 5) != std::string::npos) return static_cast<long>(i + 1);
    }
    return 0;
}

void check_static(Problems& p, Host& h) {
    const char* waffle = env(mvk::host::ENV_STATIC);
    if (waffle == nullptr) {
        p.of(mvk::host::ENV_STATIC, "not set (the static file, which names the spool directory)");
        return;
    }
    std::vector<std::string> lines;
    if (!mvk::read_lines(waffle, lines)) {
        p.of(mvk::host::ENV_STATIC, "static file " + shown(waffle) + " cannot be opened");
        return;
    }
    const long at = spool_line(lines);
    if (at == 0) {
        p.at(waffle, 0, "no \"spool\" line: a run has no spool directory");
        return;
    }
    mvk::StaticValues values;
    const char* domain = env(mvk::host::ENV_DOMAIN);
    mvk::morvik_static(mvk::STATIC_SPOOL, values, domain != nullptr ? domain : "");
    const std::string& spool = values.spooldir;
    if (!has_drive(spool)) {
        p.at(waffle, at, "spool directory >" + spool + "< has no drive");
        return;
    }
    if (!mvk::check_writable_dir(p, spool, "spool directory", waffle, at)) return;
    h.spool = spool;
    mvk::check_lock(p, mvk::inside(spool, "morvik.lck"));
    const std::string tmp_spool = mvk::inside(spool, "mvkspool");
    if (dosfs::is_dir(tmp_spool) && !dosfs::dir_writable(tmp_spool))
        p.at(waffle, at, "temporary news spool " + shown(tmp_spool) + " is not writable");
}

// The accounting log's drive and directory, as the run's first checks
// test them.
void check_accounting_log(Problems& p) {
    const char* amount = env(mvk::host::ENV_AMOUNT);
    if (amount == nullptr) return;  // accounting off: no problem
    if (!has_drive(amount)) {
        p.of(mvk::host::ENV_AMOUNT, std::string(">").append(amount).append("< has no drive"));
        return;
    }
    if (!mvk::check_writable_dir(p, mvk::directory_of(amount), mvk::host::ENV_AMOUNT)) return;
    mvk::check_writable_file(p, amount, mvk::host::ENV_AMOUNT);
}

// The counter file: readable, a number of 32 bits, replaceable.
void check_counter(Problems& p, const std::string& config, const std::string& counter) {
    std::vector<std::string> lines;
    if (!mvk::read_lines(counter, lines)) {
        p.at(config, 3, "counter file " + shown(counter) + " cannot be opened (it must exist)");
        return;
    }
    const std::string text = lines.empty() ? std::string() : lines.front();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    long long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 2147483648LL) n = n * 10 + (text[i++] - '0');
    if (n > 2147483647LL)
        p.at(counter, 1, "holds a number beyond 32 bits");
    else if (i == digits)
        p.at(counter, 1, "holds no job number (a run starts from 0)");
    mvk::check_writable_dir(p, mvk::directory_of(counter), "counter file", config, 3);
    mvk::check_writable_file(p, counter, "counter file", config, 3);
}

void check_config(Problems& p, Host& h) {
    std::vector<std::string> lines;
    if (!mvk::read_lines(h.config, lines)) {
        p.of("CONFIGFILE", shown(h.config) + " cannot be opened");
        return;
    }
    h.config_read = true;
    static const char* const WHAT[] = {"the general user file", "the site list file", "the counter file",
                                       "the worktype"};
    for (size_t i = lines.size(); i < 4; ++i)
        p.at(h.config, static_cast<long>(i + 1), std::string("missing line: ") + WHAT[i]);
    const size_t given = lines.size();
    lines.resize(5);

    h.user_file = lines[0];
    h.asked = read_worktype(lines[3]);
    const size_t backslash = h.user_file.find_last_of('\\');
    if (!h.user_file.empty() && (backslash == std::string::npos || backslash == 0))
        p.at(h.config, 1, "user file >" + h.user_file + "< has no directory (the site user files and the wall " +
                              "files lie beside it)");
    else if (backslash != std::string::npos)
        h.user_dir = h.user_file.substr(0, backslash + 1);
    if (!h.user_file.empty() && h.asked.mail && !dosfs::is_file(h.user_file))
        p.at(h.config, 1, "user file " + shown(h.user_file) + " cannot be opened");
    if (!lines[1].empty() && !dosfs::is_file(lines[1]))
        p.at(h.config, 2, "site list file " + shown(lines[1]) + " cannot be opened");
    if (!lines[2].empty()) check_counter(p, h.config, lines[2]);
    if (h.asked.type == Worktype::None && given > 3)
        p.at(h.config, 4, "worktype >" + lines[3] + "< names none of MAIL, NEWS, BOTH, WALL, EXTENDED");
}

// The programs a run starts, and those the bridges start for it.
void check_programs(Problems& p, const Host& h) {
    if (h.batching) {
        const char* cmd = env(mvk::host::ENV_BATCHCMD);
        mvk::check_program(p, cmd != nullptr ? mvk::host::ENV_BATCHCMD : mvk::host::BATCHER,
                           cmd != nullptr ? cmd : mvk::host::BATCHER, true);
        if (const char* news = env("MVK_NEWS_BATCH"); news != nullptr && *news != '\0')
            mvk::check_program(p, "MVK_NEWS_BATCH", news, false);
    }
    if (h.asked.wall) {
        mvk::check_program(p, mvk::host::RMAIL, mvk::host::RMAIL, false);
        if (const char* mailer = env("MVK_SENDMAIL"); mailer != nullptr && *mailer != '\0')
            mvk::check_program(p, "MVK_SENDMAIL", mailer, false);
    }
}

// Every line of the site list: a name that names a directory, listed
// once, with its spool directory; the site user file of an own domain.
void check_site_list(Problems& p, const Host& h, const std::string& list) {
    std::vector<std::string> lines;
    if (list.empty() || !mvk::read_lines(list, lines)) return;
    mvk::SiteNames names;
    for (size_t i = 0; i < lines.size(); ++i) {
        const long at = static_cast<long>(i + 1);
        const std::string& line = lines[i];
        const std::string name = batch_site_name(line);
        if (!names.accept(p, list, at, name)) continue;
        const bool own_domain = line.find('#') != std::string::npos;
        if (own_domain && line.size() == name.size() + 1)
            p.at(list, at, "site >" + name + "< has no domain after \"#\"");
        if (h.spool.empty()) continue;
        const std::string dir = mvk::inside(h.spool, name.c_str());
        if (!dosfs::is_dir(dir)) {
            p.at(list, at, "site >" + name + "< has no spool directory " + shown(dir));
            continue;
        }
        if (!dosfs::dir_writable(dir)) p.at(list, at, "site >" + name + "<'s spool directory " + shown(dir) + " is not writable");
        if (own_domain && h.asked.mail && !h.asked.wall_only && !h.user_dir.empty()) {
            const std::string users = h.user_dir + name + ".usr";
            if (!dosfs::is_file(users)) p.at(list, at, "site user file " + shown(users) + " cannot be opened");
        }
    }
}

// Every line of the feeds file that asks for batched news: its batch
// directory below the spool, where the batch files are rewritten.
void check_feeds(Problems& p, const Host& h) {
    const char* waffle = env(mvk::host::ENV_STATIC);
    if (!h.asked.news || waffle == nullptr) return;
    const std::optional<std::string> feeds = feeds_path(waffle);
    std::vector<std::string> lines;
    if (!feeds || !mvk::read_lines(*feeds, lines)) {
        p.of(mvk::host::ENV_STATIC, "feeds file " + (feeds ? shown(*feeds) : std::string("beside it")) +
                                        " cannot be opened (news work needs it)");
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const long at = static_cast<long>(i + 1);
        const std::optional<std::string> dir = batch_option(lines[i]);
        if (!dir) continue;
        const std::string site = mvk::first_word(lines[i]);
        if (!dosfs::is_plain_name(*dir)) {
            p.at(*feeds, at, "batch directory >" + *dir + "< of site >" + site + "< is no subdirectory of the spool");
            continue;
        }
        if (h.spool.empty()) continue;
        const std::string path = mvk::inside(h.spool, dir->c_str());
        if (!dosfs::is_dir(path))
            p.at(*feeds, at, "site >" + site + "< has no batch directory " + shown(path));
        else if (!dosfs::dir_writable(path))
            p.at(*feeds, at, "batch directory " + shown(path) + " is not writable");
    }
}

// The wall files beside the general user file, and the names the mailer
// bridge must map to an address: every wall user (a notice goes back to
// it) and "wallalias".
void check_wall(Problems& p, const Host& h) {
    if (!h.asked.wall) return;
    const mvk::AliasFile aliases = mvk::check_alias_file(p);
    if (h.user_dir.empty()) return;
    const std::string users = h.user_dir + "mailwall.usr";
    const std::string addresses = h.user_dir + "mailwall.adr";
    std::vector<std::string> lines;
    if (!mvk::read_lines(users, lines)) {
        p.at(h.config, 1, "wall user file " + shown(users) + " cannot be opened");
    } else if (!aliases.host.empty()) {
        const bool exclusion = !lines.empty() && mvk::has(lines.front(), "---");
        for (size_t i = exclusion ? lines.size() : 0; i < lines.size(); ++i) {
            const std::string& user = lines[i];
            if (user.empty() || user.find('@') != std::string::npos || aliases.maps(user)) continue;
            p.at(users, static_cast<long>(i + 1),
                 "wall user >" + user + "< has no alias in " + aliases.host + ": its notices would bounce");
        }
    }
    if (!aliases.host.empty() && !aliases.maps("wallalias"))
        p.at_host(aliases.host, 0, "no alias for >wallalias<, who gets every mail wall notice");

    dosfs::File adr(addresses, dosfs::Mode::ReadRaw);
    if (!adr || !mvk::read_lines(addresses, lines)) {
        p.at(h.config, 1, "wall address file " + shown(addresses) + " cannot be opened");
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty()) p.at(addresses, static_cast<long>(i + 1), "empty wall address: it matches every mail");
    const long long size = adr.size();
    if (size > 0 && adr.seek(size - 1) && adr.get() != '\n')
        p.at(addresses, static_cast<long>(lines.size()),
             "last line has no line end: its last character is not compared");
}

}  // namespace

int check_host(const std::string& config) {
    Problems p("morvik");
    Host h;
    h.config = config;
    const char* nobatch = env(mvk::host::ENV_NOBATCH);
    h.batching = nobatch == nullptr || !mvk::has(nobatch, "1");
    mvk::check_drive_map(p);
    check_error_log(p);
    check_domains(p);
    check_static(p, h);
    check_accounting_log(p);
    check_config(p, h);
    if (h.config_read) {
        check_programs(p, h);
        std::vector<std::string> lines;
        mvk::read_lines(config, lines);
        check_site_list(p, h, lines.size() > 1 ? lines[1] : std::string());
        check_feeds(p, h);
        check_wall(p, h);
    }
    return p.finish();
}

}  // namespace morvik
