// static_file.cpp - the two readers of the host's static file.
//
// Reports problems on the screen (Morvik) or on the screen and in the error
// log (Telvarn); never ends the program itself.
//
// May touch: the host's static file named by WAFFLE (read only).
// Reports: the screen (Morvik and Telvarn) and the error log (Telvarn): WAFFLE
// unset, static file unreadable.
#include "common/static_file.h"

#include <cstdlib>

#include "common/linefile.h"
#include "common/logs.h"
#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/screen.h"

namespace mvk {
namespace {

// The value behind the colon at `colon`: blanks skipped, then the characters
// whose codes lie in [lowest, 122]; "/" turned into "\" when asked.
std::string value_behind(const std::string& line, size_t colon, unsigned lowest, bool turn_slashes) {
    size_t i = colon + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    std::string out;
    for (; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < lowest || c > 122) break;
        out += (turn_slashes && c == '/') ? '\\' : static_cast<char>(c);
    }
    return out;
}

}  // namespace

void morvik_static(int typ, StaticValues& values, const std::string& first_domain) {
    const char* waffle = std::getenv("WAFFLE");
    if (waffle == nullptr) {
        say_text("WARNING: The environment variable WAFFLE has not been set...\n");
        values.oldpath = dosfs::lower(first_domain);
        return;
    }
    dosfs::File f(waffle, dosfs::Mode::ReadText);
    if (!f) {
        say("WARNING: CANNOT OPEN <%s> !\n", waffle);
        values.oldpath = typ == STATIC_NEWS_NAME ? dosfs::lower(first_domain) : first_domain;
        return;
    }
    LineReader in(f, 199);
    std::string line;
    bool matched = false;
    while (in.next(line)) {
        const std::string low = dosfs::lower(line);
        if (typ == STATIC_SPOOL) {
            size_t colon = low.find(':', 5);
            if (low.compare(0, 5, "spool") == 0 && colon != std::string::npos) {
                values.spooldir = dosfs::lower(value_behind(line, colon, 47, true));
                values.spooldir2 = values.spooldir;
                break;
            }
            continue;
        }
        size_t colon = low.find(':', 8);
        if (colon == std::string::npos) continue;
        if (has(low, "uucpname")) {
            values.oldpath = value_behind(line, colon, 48, false);
            matched = true;
            continue;
        }
        if (has(low, "newsname")) {
            values.oldpath = value_behind(line, colon, 48, false);
            matched = true;
            break;
        }
    }
    if (typ == STATIC_NEWS_NAME) {
        if (!matched) values.oldpath = first_domain;
        values.oldpath = dosfs::lower(values.oldpath);
    }
}

bool telvarn_static(const std::string& key, std::string& value) {
    const char* waffle = std::getenv("WAFFLE");
    if (waffle == nullptr) {
        say_text("WARNING: The environment variable WAFFLE has not been set...\n");
        write_errlog("Environment variable WAFFLE has not been set.");
        return false;
    }
    dosfs::File f(waffle, dosfs::Mode::ReadText);
    if (!f) {
        say("Error: Cannot open Waffle static file: <%s> !\n", waffle);
        write_errlog("ERROR: Cannot open waffle static file...");
        return false;
    }
    LineReader in(f, 199);
    std::string line;
    while (in.next(line)) {
        const std::string low = dosfs::lower(line);
        if (low.compare(0, key.size(), key) != 0) continue;
        size_t colon = low.find(':', key.size());
        if (colon == std::string::npos) continue;
        size_t from = colon + 1;
        while (from < line.size() && line[from] == ' ') ++from;
        std::string text = line.substr(from);
        while (text.size() > 1 && text.back() == ' ') text.pop_back();
        for (char& c : text)
            if (c == '/') c = '\\';
        value = dosfs::lower(text);
        return true;
    }
    return false;
}

}  // namespace mvk
