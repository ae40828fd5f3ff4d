// users.cpp - user files and the senders of jobs.
//
// A user file holds one name of at most 8 characters per line, read 9
// characters per read; a first line holding "---" makes it an exclusion
// list.  An entry accepts a name when it begins with it.
#include "morvik/mail/users.h"

#include "common/platform/dosfile.h"

#include "common/services.h"

#include "morvik/run/settings.h"

namespace morvik {

int subuser(const std::string& search, const std::string& userfile) {
    const Settings& s = g();
    const std::string& path = s.enhanced ? s.boxuserext : userfile;
    dosfs::File f(path, dosfs::Mode::ReadText);
    if (!f) {
        mvk::say("Could not open file %s !\n", path.c_str());
        mvk::write_errlog("Could not open file " + path + " !");
        return -1;
    }
    int work = 1, nowork = 0;
    mvk::LineReader in(f, 9);
    std::string piece;
    bool first = true;
    while (in.next(piece)) {
        if (first) {
            first = false;
            if (mvk::has(piece, "---")) {
                work = 0;
                nowork = 1;
                continue;
            }
        }
        if (piece.compare(0, search.size(), search) == 0) return work;
    }
    return nowork;
}

}  // namespace morvik
