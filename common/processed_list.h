// processed_list.h - the list of jobs already met in one spool directory.
//
// The list file ("xqt.ok" in Morvik, "x.ok" in Telvarn) lies in the current
// directory and holds one name per line, CR LF ended.  It is read once and
// then kept as a sorted set, so a spool of many thousand jobs costs one
// pass; the file on disk stays complete after every append.
#pragma once

#include <set>
#include <string>

namespace mvk {

struct ListNames {
    const char* file;         // "xqt.ok"
    const char* screen_fail;  // screen text when the list cannot be written
    const char* log_fail;     // error-log text for the same
};

extern const ListNames MORVIK_LIST;
extern const ListNames TELVARN_LIST;

class ProcessedList {
public:
    explicit ProcessedList(const ListNames& names) : names_(names) {}

    // xqtdone: 1 when a stored line begins with `fname` (case counting).
    int holds(const std::string& fname);
    // add_ok: appends `fname`; reports when the list cannot be written.
    void add(const std::string& fname);

private:
    void load();
    void remember(const std::string& line);

    const ListNames& names_;
    std::set<std::string> pieces_;
    bool loaded_ = false;
};

}  // namespace mvk
