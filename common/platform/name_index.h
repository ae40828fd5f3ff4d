// name_index.h - the names of one host directory, found without regard to
// case.
//
// Holds one spelling per case-blind name: all spellings lie in one buffer
// (a length and the bytes), and an open-addressed table of offsets into it
// is hashed on the upper-case name.  A directory of 100 000 short names
// takes about 1.5 MiB.  Upper case means ASCII a-z only, as in the DOS layer.
// Internal to the platform layer.
//
// May touch: nothing (pure in-memory index).
// Reports: nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dosfs {

class NameIndex {
public:
    // While the listing is read: `name` is held, and when another spelling of
    // it is held already, the smaller one in byte order stays.
    void add_listed(std::string_view name);
    // A file was made: `name` is held unless a spelling of it is held already.
    void insert(std::string_view name);
    // A file went: its spelling is dropped when it is the one held.
    void erase(std::string_view name);
    // The held spelling of `name`, into `spelling`; false when none is held.
    bool find(std::string_view name, std::string& spelling) const;

    // Some name of the directory has (or had) more than one spelling: a
    // held spelling may then not be the only one.
    bool mixed() const { return mixed_; }

    size_t size() const { return live_; }
    // Bytes held: the buffer and the table.
    size_t bytes() const { return buffer_.capacity() + slots_.capacity() * sizeof(uint32_t); }

private:
    static constexpr uint32_t EMPTY = 0;
    static constexpr uint32_t GONE = 1;  // a removed name: probing goes on past it
    static constexpr uint32_t FIRST = 2;  // slot values are offset + FIRST

    std::string_view at(uint32_t slot) const;
    // The slot holding a spelling of `name`, or the free slot where it would go.
    size_t probe(std::string_view name, bool& found) const;
    void put(std::string_view name, size_t slot);
    void grow();

    std::string buffer_;          // per name: two bytes of length, then the bytes
    std::vector<uint32_t> slots_;  // EMPTY, GONE or an offset into buffer_ + FIRST
    size_t live_ = 0;
    size_t gone_ = 0;
    size_t dead_bytes_ = 0;       // buffer bytes of dropped names
    bool mixed_ = false;
};

}  // namespace dosfs
