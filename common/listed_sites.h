// listed_sites.h - the sites that earlier lines of a site list named in
// this run, so that a site named on two lines is walked once.
//
// A site's name is its spool directory's name, and directory names are
// case-blind: "alpha" and "ALPHA" name one site.  Walking a site twice
// would hand its new jobs to the mail work twice (its processed-job list
// is removed at the end of each visit, and the job index rises only after
// the walk), so the later line is skipped.  An empty name names no
// directory and never counts as named before.
//
// May touch: nothing (names in memory).
// Reports: nothing.
#pragma once

#include <set>
#include <string>

namespace mvk {

class ListedSites {
public:
    // True when an earlier call named `name` (case-blind); the name counts
    // as named from now on.
    bool named_before(const std::string& name);

private:
    std::set<std::string> names_;  // upper case
};

}  // namespace mvk
