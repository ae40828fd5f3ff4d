// article.h - copies of articles in the temporary news spool and the
// rewriting of a copy's header.
//
// May touch: nothing itself (declarations; see article.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "common/platform/dosfile.h"

#include "morvik/run/site.h"

namespace morvik {

// What the news scan found out about the article in hand; read while its
// copy is made and rewritten.
struct NewsFlags {
    bool from_site_user = false;          // sent by a user of the site: addresses rewritten
    bool path_carries_news_path = false;  // its path already carries the site's news path
    long next_copy_number = 0;            // number of the next copy of the site
};
NewsFlags& news_flags();

// copy_and_rewrite_line: copies the article `line` to
// SPOOL_DIR\mvkspool\SITE\<next_copy_number>, every line ended by CR LF.
// The copy's path goes to `copy_path` also on failure.  True when the copy is
// complete (a failure is reported).
bool copy_and_rewrite_line(const std::string& line, std::string& copy_path, const std::string& spool_dir,
                          const std::string& site);
// The same, reading the article through `article` from its start where it
// is open without a failure (as the sender check left it), else opened
// anew; it is closed afterwards.
bool copy_and_rewrite_line(dosfs::File& article, const std::string& line, std::string& copy_path,
                          const std::string& spool_dir, const std::string& site);

// work_on_newsfile: rewrites the header of the copy `file` ("X:/dir/name")
// of an article for `site` in place through "morvik.dat" beside it.  The
// current drive and its directory are the same on return (true); false
// when `file` has no drive or the way back failed.
bool work_on_newsfile(const std::string& file, const Site& site);
// Flushes the copies made since the last call to disk, their names with
// them: one flush of their file system where it tells of a failed write,
// else fdatasync of each (issued after all were written) and a flush of
// their directory.  False when one failed.  Before a batch file that names
// them takes its place.
bool sync_article_copies();

// The path rewrite of one "Path:" line: the line in lower case with the new
// news path in place of the host's own news name.
struct PathRewrite {
    std::string text;      // the line to write (lower case)
    bool changed = false;  // the news path was put in
    bool carried = false;  // the line already carries the new news path
};
PathRewrite rewrite_path_line(const std::string& line, const std::string& oldpath, const std::string& newpath);

}  // namespace morvik
