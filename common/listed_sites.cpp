// listed_sites.cpp - the sites named by earlier site list lines of a run.
//
// May touch: nothing (names in memory).
// Reports: nothing.
#include "common/listed_sites.h"

#include "common/platform/dosfs.h"

namespace mvk {

bool ListedSites::named_before(const std::string& name) {
    if (name.empty()) return false;
    return !names_.insert(dosfs::upper(name)).second;
}

}  // namespace mvk
