// users.h - site users and senders: user files, the sender of a job, the
// real sender of routed mail.
//
// May touch: nothing itself (declarations; see users.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace morvik {

// What a user file says of a name.  Unreadable: the file is not there;
// Failed: it is there and could not be read, so nothing is known.
enum class UserAnswer { Accepted, Refused, Unreadable, Failed };

// subuser: whether the user file `path` accepts `search` (Unreadable when
// it cannot be opened, Failed when it is there and cannot be read; both
// reported).
// `site_own`: the file is the site's own user file, kept only for the site.
UserAnswer subuser(const std::string& search, const std::string& path, bool site_own = false);

// find_username: the sender of the job whose execute file is `xqt`, or
// "rnews" for a news job or an execute file that cannot be read.  With
// accounting on it writes the sender half of the job's accounting record
// (a record of `site` left without its length is ended first);
// `not_charged` is set for a sender that is an address (no accounting).
void find_username(const std::string& xqt, const std::string& site, std::string& sender, bool& not_charged);

// find_sender_dat: the real sender of routed mail from the job's data file
// (the "From:" header, else the last envelope "From " line) into
// `real_sender`; returns the length to charge (0 when the file cannot be read).
long find_sender_dat(const std::string& xqt_file, std::string& real_sender);

}  // namespace morvik
