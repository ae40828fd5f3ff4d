// tmpspool.cpp - clean-up of one site's directory in the temporary news
// spool "mvkspool".
//
// Works from the spool directory and returns to it.  Deletes the ordinary
// files of mvkspool\SITE (copies of articles), or makes the directory when
// it is not there yet.  Copies that a batch file still names can be passed
// over.  Reports on the screen and in the error log; never stops the run.
//
// May touch: the site's directory of the temporary news spool "mvkspool\SITE":
// made when missing, its ordinary files (article copies) removed.
// Reports: the screen and the error log.
#include <string>

#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/news/news.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::write_errlog;

void delete_copies(const std::string& site_name, const std::set<std::string>& keep) {
    bool announced = false;
    size_t kept = 0;
    for (const std::string& name : dosfs::find_files("*.*")) {
        if (keep.count(name) != 0) {
            ++kept;
            continue;
        }
        if (!announced) {
            say("\nDeleting temporary spooled news for site: >%s<", site_name.c_str());
            announced = true;
        }
        if (dosfs::remove_file(name)) say("\nRemoved File: >%s<", name.c_str());
    }
    if (kept != 0)
        write_errlog(mvk::strf("[RNEWS] Copies still named by a batch file kept in >mvkspool\\%s<: %zu",
                               site_name.c_str(), kept));
}

}  // namespace

int del_old_spoolfiles(const std::string& site_name) { return del_old_spoolfiles(site_name, {}); }

int del_old_spoolfiles(const std::string& site_name, const std::set<std::string>& keep) {
    // A name like ".." or "a\b" would empty some other directory; one with a
    // control character names none.
    if (!site_name.empty() && !dosfs::is_clean_name(site_name)) {
        write_errlog("[RNEWS] Site name >" + site_name + "< names no directory of the temporary news spool !");
        return 0;
    }
    if (!dosfs::change_dir("mvkspool")) {
        write_errlog("[RNEWS] Cannot change to directory >mvkspool< !");
        return 0;
    }
    // An empty name (an empty site name) can be neither entered nor made.
    if (site_name.empty() || !dosfs::change_dir(site_name)) {
        if (!site_name.empty()) dosfs::make_dir(site_name);
        write_errlog("[RNEWS] REWRITING-NEWS-SPOOL-DIRECTORY >" + site_name + "< CREATED !");
        dosfs::change_dir("..");
        return 0;
    }
    delete_copies(site_name, keep);
    dosfs::change_dir("..");
    dosfs::change_dir("..");
    return 0;
}

}  // namespace morvik
