// users.h - site users and senders: user files, the sender of a job, the
// real sender of routed mail.
#pragma once

#include <string>

namespace morvik {

// subuser: 1 when the user file accepts `search`, 0 when not, -1 when it
// cannot be opened.  While the site is an own-domain site (g().enhanced) the
// site user file g().boxuserext is read instead of `userfile`.
int subuser(const std::string& search, const std::string& userfile);

}  // namespace morvik
