// news.h - Morvik's news work on one site and the temporary news spool.
#pragma once

#include <string>

namespace morvik {

// news_work: rewrites the site's batch file so that articles for the site
// go out as rewritten copies from the temporary news spool.  Called with the
// spool directory current; leaves it current.
int news_work(const std::string& box, const std::string& userfile);

// del_old_spoolfiles: empties (or makes) the site's directory in the
// temporary news spool "mvkspool".  Always 0.
int del_old_spoolfiles(const std::string& box);

}  // namespace morvik
