// news.h - Morvik's news work on one site and the temporary news spool.
//
// news_work rewrites a site's news batch file so that the site's articles
// that need it go out as rewritten copies from the temporary news spool
// "mvkspool" below the spool directory; del_old_spoolfiles empties a site's
// directory there.  Both are called with the spool directory current and
// leave it current.
//
// May touch: nothing itself (declarations; see scan.cpp, batchfile.cpp,
// tmpspool.cpp).
// Reports: nothing itself.
#pragma once

#include <set>
#include <string>

#include "morvik/run/site.h"

namespace morvik {

// news_work: finds the site's batch file through the host's feeds file and
// rewrites it line by line.  False when the feeds file cannot be read or
// the batch directory is missing.
bool news_work(const Site& site, const std::string& userfile);

// del_old_spoolfiles: empties (or makes) the site's directory in the
// temporary news spool.  Always 0.
int del_old_spoolfiles(const std::string& site_name);
// The same, passing over the copies named in `keep` (upper-case names):
// copies that a batch file still names and that were never batched.
int del_old_spoolfiles(const std::string& site_name, const std::set<std::string>& keep);

}  // namespace morvik
