// mail.h - Morvik's mail work on one site's spool directory.
#pragma once

#include <string>

namespace morvik {

// mail_work: scans the current directory (a site's spool) for new mail jobs,
// charges, rewrites and walls them.  Returns `mem` when the directory holds
// no execute file, else the highest new job number (0 when none was new).
long mail_work(const std::string& userfile, long high, long mem, const std::string& boxname);

}  // namespace morvik
