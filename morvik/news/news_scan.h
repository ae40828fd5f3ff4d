// news_scan.h - parts of the news scan: the feeds file, the batch file and the
// header check of one article.
//
// May touch: nothing itself (declarations; see scan.cpp and batchfile.cpp).
// Reports: nothing itself.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "common/platform/dosfile.h"

#include "morvik/run/site.h"

namespace morvik {

// The feeds file beside the static file named by `waffle` (lower case, cut
// at the first "static"); none when the value holds no "static".
std::optional<std::string> feeds_path(const std::string& waffle);

// The batch directory that one feeds line gives ("/batch=DIR" or "/batch");
// none when the line carries neither option.
std::optional<std::string> batch_option(const std::string& line);

// The batch directory of site `site_name`: the last of the site's feeds lines that
// carries an option decides.  Reads `feeds` to its end.
std::optional<std::string> batch_directory(dosfs::File& feeds, const std::string& site_name);

// The user name of a "From:" line: the word before the first at sign; empty
// when the line holds no at sign.
std::string sender_name(const std::string& line);

// subuser2: whether the article GROUP/FILE was sent by a user of `site`
// with an address in the first domain.  Sets news_flags().path_carries_news_path.
bool subuser2(const std::string& file, const std::string& group, const std::string& userfile, const Site& site);
// The same, reading the article through `article`, which it opens (and
// leaves open for the article's copy) unless it is open already.
bool subuser2(dosfs::File& article, const std::string& file, const std::string& group, const std::string& userfile,
              const Site& site);

// Batch file lines are split at their last "/" that is not the first
// character; false when there is none.
bool split_batch_line(const std::string& line, std::string& group, std::string& file);

// The copies of site `site_name` in the temporary news spool that the batch file
// BATCHDIR\BOX, or a leftover BATCHDIR\morvik.tmp, still names: upper-case
// copy names.
std::set<std::string> copies_named_by_batch(const std::string& batchdir, const std::string& site_name);

// Rewrites the batch file of `site` in the current directory (the batch
// directory) through "morvik.tmp", copying the articles that the site gets
// rewritten.  Copy numbers in `in_use` are passed over.
void rewrite_batch_file(const Site& site, const std::string& userfile, const std::set<std::string>& in_use);

}  // namespace morvik
