// walk.cpp - the site walk: each listed site's spool directory entered,
// scanned and left again with "..".
//
// Reads the site list file; changes the current directory.  Reports a site
// list that cannot be read and a site directory that cannot be entered on
// the screen and in the error log; a site directory that cannot be left
// ends the program.  A line naming a site that an earlier line named
// (case-blind) is reported and skipped: each site is scanned once.
//
// May touch: the site list (read only); enters and leaves each site's spool
// directory.
// Reports: the screen and the error log; a site directory that cannot be left
// ends the program.
#include "telvarn/walk.h"

#include <cerrno>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "telvarn/settings.h"
#include "telvarn/spool_scan.h"

namespace telvarn {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

constexpr size_t SITE_LIST_READ = 199;

// Changes into the site's directory; an entry that would lead anywhere but
// one level below the spool directory fails like a missing directory.
bool enter_site(const std::string& entry) {
    if (!dosfs::is_plain_name(entry)) return dosfs::set_error(ENOENT);
    return dosfs::change_dir(entry);
}

void report_unentered(const std::string& entry) {
    const int err = dosfs::last_error();
    say("Could not change to directory: >%s<\n", entry.c_str());
    write_errlog("WORK: Could not change directory to <" + entry + ">.");
    dosfs::set_error(err);
    dosfs::report_error("chdir()");
}

void scan_site(const std::string& entry) {
    if (!enter_site(entry)) {
        report_unentered(entry);
        return;
    }
    if (g().enhanced_logging) {
        say("Changing to spool directory: <%s>\n", entry.c_str());
        write_errlog("WORK: Changing to spool directory <" + entry + ">.");
    }
    work_in_spooldir(entry);
    if (!dosfs::change_dir("..")) {
        say_text("Could not return to spool directory...\n");
        say_text("Fatal error....\n");
        write_errlog("WORK: Fatal error: cannot change back to main spool.");
        end_program(-1);
    }
}

// A later line naming a site already walked: its mail was logged once, and
// a second scan would log every mail of it again.
void skip_listed_twice(const std::string& entry) {
    say("Site >%s< is listed twice, its later line is skipped !\n", entry.c_str());
    write_errlog("WORK: Site <" + entry + "> is listed twice, its later line is skipped.");
}

}  // namespace

std::string site_entry(const std::string& line) {
    if (!line.empty() && line[0] == '#') return std::string();
    std::string entry = line.substr(0, line.find('#'));
    return entry.substr(0, entry.find(' '));
}

void work(const std::string& site_list_path) {
    dosfs::File list(site_list_path, dosfs::Mode::ReadText);
    if (!list) {
        say("Cound not open sitefile <%s>.\n", site_list_path.c_str());
        write_errlog("WORK: Cannot open sitefile <" + site_list_path + "> for reading.");
        return;
    }
    mvk::LineReader in(list, SITE_LIST_READ);
    mvk::ListedSites listed;
    std::string line;
    while (in.next(line)) {
        if (!line.empty() && line[0] == '#') continue;
        const std::string entry = site_entry(line);
        if (listed.named_before(entry)) {
            skip_listed_twice(entry);
            continue;
        }
        ++g().sites_walked;
        scan_site(entry);
    }
}

}  // namespace telvarn
