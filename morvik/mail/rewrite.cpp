// rewrite.cpp - domain rewriting of lines and of a job's files.
#include "morvik/mail/rewrite.h"

#include "morvik/run/settings.h"

namespace morvik {

int convert_line(const std::string& line, std::string& line2) {
    const std::string& de = g().de;
    const std::string& sub = g().sub;
    // An empty first domain occurs nowhere: nothing to replace.
    if (de.empty()) return 0;
    size_t at = line.find(de);
    if (at == std::string::npos) return 0;
    size_t from = 0;
    while (at != std::string::npos) {
        line2.append(line, from, at - from);
        line2 += sub;
        from = at + de.size();
        at = line.find(de, from);
    }
    line2.append(line, from, std::string::npos);
    return 1;
}

}  // namespace morvik
