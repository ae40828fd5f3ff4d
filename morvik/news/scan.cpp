// scan.cpp - news job scan of one site (not built yet: does nothing).
#include "morvik/news/news.h"

namespace morvik {

int news_work(const std::string&, const std::string&) { return 1; }

}  // namespace morvik
