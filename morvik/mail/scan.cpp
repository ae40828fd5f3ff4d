// scan.cpp - mail job scan of one site (not built yet: does nothing).
#include "morvik/mail/mail.h"

namespace morvik {

long mail_work(const std::string&, long, long mem, const std::string&) { return mem; }

}  // namespace morvik
