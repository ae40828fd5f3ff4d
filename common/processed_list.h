// processed_list.h - the list of jobs already met in one spool directory.
//
// The list file ("xqt.ok" in Morvik, "x.ok" in Telvarn) lies in the current
// directory and holds one name per line, CR LF ended.  It is read once and
// then kept in memory as sorted pieces of at most 13 characters (14 bytes
// each), so a spool of many thousand jobs costs one pass and little room;
// the file on disk stays complete after every append.
//
// May touch: nothing itself (declarations; see processed_list.cpp).
// Reports: nothing itself.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/dosfile.h"

namespace mvk {

struct ListNames {
    const char* file;         // "xqt.ok"
    const char* screen_fail;  // screen text when the list cannot be written
    const char* log_fail;     // error-log text for the same
};

extern const ListNames MORVIK_LIST;
extern const ListNames TELVARN_LIST;

// Short texts (at most 13 bytes) in byte order, for "is there one that
// begins with this?".  New ones wait in a small sorted part that is merged
// into the large one from time to time.
class PieceSet {
public:
    static constexpr size_t LONGEST = 13;
    // False when `piece` is too long to be held.
    bool insert(std::string_view piece);
    bool any_begins_with(std::string_view head) const;
    size_t size() const { return main_.size() + recent_.size(); }

private:
    using Key = std::array<char, LONGEST + 1>;  // length, then the bytes
    static Key key_of(std::string_view text);
    static bool less(const Key& a, const Key& b);
    static bool begins_with(const Key& k, std::string_view head);
    static bool search(const std::vector<Key>& in, std::string_view head);

    std::vector<Key> main_;
    std::vector<Key> recent_;
};

class ProcessedList {
public:
    explicit ProcessedList(const ListNames& names) : names_(names) {}

    // xqtdone: 1 when a stored line begins with `fname` (case counting).
    int holds(const std::string& fname);
    // add_ok: appends `fname`; reports when the list cannot be written.
    void add(const std::string& fname);
    // From now on the names added wait in memory and go into the list as
    // whole lines, with one write, at write_held() (or when they pass a few
    // KiB): a crash leaves whole names only, and the next scan, which
    // honours the list, adds the rest.  A failed write cuts the list back
    // and is reported once for each name it held.  False then.
    void hold_adds() { holding_ = true; }
    bool write_held();

private:
    void load();
    void remember(const std::string& line);

    const ListNames& names_;
    PieceSet pieces_;
    bool loaded_ = false;
    void report_unwritten();

    // Opened for appending at the first add and kept for the scan: each
    // add is one write, handed to the system before the next job (unless
    // held: see hold_adds()).
    dosfs::File out_;
    bool holding_ = false;
    std::string held_;   // names added and not written yet, each with its line feed
    size_t held_count_ = 0;
};

}  // namespace mvk
