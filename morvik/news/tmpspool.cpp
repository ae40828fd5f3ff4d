// tmpspool.cpp - temporary news spool clean-up (not built yet: does nothing).
#include "morvik/news/news.h"

namespace morvik {

int del_old_spoolfiles(const std::string&) { return 0; }

}  // namespace morvik
