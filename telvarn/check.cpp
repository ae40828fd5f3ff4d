// check.cpp - Telvarn's --check: everything a run reads and the places it
// writes, every problem reported, nothing run and nothing changed.
//
// Follows a run's order: the drive map, the static file (spool and waffle
// directories, the error log's directory), the configuration file, the mail
// log's drive and directory, every line of the site list, and the lock and
// journal of another run.  The platform layer's dry run is on all the while
// (the command line switched it on).
//
// May touch: nothing: the static file, the configuration file and the site
// list are read; directories are tested; lock files are tested read-only.
// Reports: the screen (check_report.cpp: the problems, the closing line) and
// the status (0: no problems, 1: problems).
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform/dosfs.h"
#include "common/platform/hostaccess.h"

#include "common/check_report.h"
#include "common/services.h"

#include "telvarn/check.h"
#include "telvarn/walk.h"

namespace telvarn {
namespace {

using mvk::Problems;
using mvk::shown;

bool has_drive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

// The number of the static file's line that Telvarn takes `key` from (0: none).
long key_line(const std::vector<std::string>& lines, const std::string& key) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string low = dosfs::lower(lines[i]);
        if (low.compare(0, key.size(), key) == 0 && low.find(':', key.size()) != std::string::npos)
            return static_cast<long>(i + 1);
    }
    return 0;
}

// The spool directory (empty when none is usable).
std::string check_static(Problems& p) {
    const char* waffle = std::getenv(mvk::host::ENV_STATIC);
    if (waffle == nullptr) {
        p.of(mvk::host::ENV_STATIC, "not set (the static file, which names the spool directory)");
        return std::string();
    }
    std::vector<std::string> lines;
    if (!mvk::read_lines(waffle, lines)) {
        p.of(mvk::host::ENV_STATIC, "static file " + shown(waffle) + " cannot be opened");
        return std::string();
    }
    std::string spool, waffle_dir;
    const long spool_at = key_line(lines, "spool"), waffle_at = key_line(lines, "waffle");
    if (spool_at == 0) p.at(waffle, 0, "no \"spool\" line: a run has no spool directory");
    if (waffle_at == 0) p.at(waffle, 0, "no \"waffle\" line: a run has no admin directory for its error log");
    if (spool_at == 0 || waffle_at == 0) return std::string();
    mvk::telvarn_static("spool", spool);
    mvk::telvarn_static("waffle", waffle_dir);
    mvk::check_writable_dir(p, waffle_dir + "\\admin", "admin directory (the error log)", waffle, waffle_at);
    if (!has_drive(spool)) {
        p.at(waffle, spool_at, "spool directory >" + spool + "< has no drive");
        return std::string();
    }
    if (!dosfs::is_dir(spool)) {
        p.at(waffle, spool_at, "spool directory " + shown(spool) + " does not exist");
        return std::string();
    }
    mvk::check_lock(p, mvk::inside(spool, "telvarn.lck"));
    return spool;
}

void check_mail_log(Problems& p, const std::string& config, const std::string& log) {
    if (!has_drive(log)) {
        p.at(config, 2, "mail log >" + log + "< has no drive");
        return;
    }
    if (!mvk::check_writable_dir(p, mvk::directory_of(log), "mail log", config, 2)) return;
    mvk::check_writable_file(p, log, "mail log", config, 2);
    mvk::check_lock(p, mvk::beside(log, "telvarn.lck"));
    mvk::check_journal(p, mvk::beside(log, "telvarn.jnl"));
}

// The site list as the walk opens it: a relative path from the spool.
std::string site_list_of(const std::string& path, const std::string& spool) {
    if (has_drive(path) || spool.empty()) return path;
    if (path[0] == '\\' || path[0] == '/') return spool.substr(0, 2) + path;
    return mvk::inside(spool, path.c_str());
}

// Every line of the site list: a name that names a directory, listed
// once, with its spool directory.
void check_site_list(Problems& p, const std::string& config, const std::string& path, const std::string& spool) {
    const std::string list = site_list_of(path, spool);
    std::vector<std::string> lines;
    if (!mvk::read_lines(list, lines)) {
        p.at(config, 1, "site list file " + shown(list) + " cannot be opened");
        return;
    }
    mvk::SiteNames names;
    for (size_t i = 0; i < lines.size(); ++i) {
        const long at = static_cast<long>(i + 1);
        if (!lines[i].empty() && lines[i][0] == '#') continue;
        const std::string name = site_entry(lines[i]);
        if (!names.accept(p, list, at, name)) continue;
        if (spool.empty()) continue;
        const std::string dir = mvk::inside(spool, name.c_str());
        if (!dosfs::is_dir(dir)) p.at(list, at, "site >" + name + "< has no spool directory " + shown(dir));
    }
}

}  // namespace

int check_host(const std::string& config) {
    Problems p("telvarn");
    mvk::check_drive_map(p);
    const std::string spool = check_static(p);
    std::vector<std::string> lines;
    if (!mvk::read_lines(config, lines)) {
        p.of("CONFIGFILE", shown(config) + " cannot be opened");
        return p.finish();
    }
    static const char* const WHAT[] = {"the site list file", "the mail log"};
    for (size_t i = lines.size(); i < 2; ++i)
        p.at(config, static_cast<long>(i + 1), std::string("missing line: ") + WHAT[i]);
    lines.resize(3);
    if (!lines[1].empty()) check_mail_log(p, config, lines[1]);
    if (!lines[0].empty()) check_site_list(p, config, lines[0], spool);
    return p.finish();
}

}  // namespace telvarn
