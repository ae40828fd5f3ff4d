// name_index.cpp - case-blind index of one directory's names.
//
// May touch: nothing (pure in-memory index).
// Reports: nothing.
#include "common/platform/name_index.h"

namespace dosfs {
namespace {

constexpr size_t LENGTH_BYTES = 2;
constexpr size_t LONGEST = 0xFFFF;  // longer names are not held (no host allows them)

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

size_t hash_of(std::string_view name) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the upper-case bytes
    for (char c : name) {
        h ^= static_cast<unsigned char>(up(c));
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

bool same_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

}  // namespace

std::string_view NameIndex::at(uint32_t slot) const {
    const size_t off = slot - FIRST;
    const auto hi = static_cast<unsigned char>(buffer_[off]);
    const auto lo = static_cast<unsigned char>(buffer_[off + 1]);
    return std::string_view(buffer_).substr(off + LENGTH_BYTES, (size_t{hi} << 8) | lo);
}

size_t NameIndex::probe(std::string_view name, bool& found) const {
    found = false;
    const size_t mask = slots_.size() - 1;
    size_t free_slot = slots_.size();
    for (size_t i = hash_of(name) & mask;; i = (i + 1) & mask) {
        const uint32_t s = slots_[i];
        if (s == EMPTY) return free_slot != slots_.size() ? free_slot : i;
        if (s == GONE) {
            if (free_slot == slots_.size()) free_slot = i;
            continue;
        }
        if (same_blind(at(s), name)) {
            found = true;
            return i;
        }
    }
}

void NameIndex::put(std::string_view name, size_t slot) {
    if (slots_[slot] == GONE) --gone_;
    const size_t off = buffer_.size();
    buffer_ += static_cast<char>(name.size() >> 8);
    buffer_ += static_cast<char>(name.size() & 0xFF);
    buffer_.append(name);
    slots_[slot] = static_cast<uint32_t>(off + FIRST);
    ++live_;
}

// Keeps the table at most three quarters full (removed names counted) and
// the buffer at most half dead.  A full table is made larger with the
// buffer as it is; a buffer half dead is written anew without the dropped
// names.
void NameIndex::grow() {
    const size_t wanted = live_ + 1;
    const bool table_full = slots_.empty() || (wanted + gone_) * 4 > slots_.size() * 3;
    const bool buffer_dead = dead_bytes_ * 2 > buffer_.size() + 64;
    if (!table_full && !buffer_dead) return;
    size_t size = 16;
    while (size < wanted * 2) size *= 2;  // room for half as many again before the next rebuild
    std::vector<uint32_t> old_slots(size, EMPTY);
    old_slots.swap(slots_);
    std::string old_buffer;
    if (buffer_dead) {
        old_buffer.swap(buffer_);
        buffer_.reserve(old_buffer.size() - dead_bytes_);
    }
    const std::string& from = buffer_dead ? old_buffer : buffer_;
    live_ = gone_ = 0;
    if (buffer_dead) dead_bytes_ = 0;
    for (uint32_t s : old_slots) {
        if (s < FIRST) continue;
        const size_t off = s - FIRST;
        const size_t len =
            (size_t{static_cast<unsigned char>(from[off])} << 8) | static_cast<unsigned char>(from[off + 1]);
        const std::string_view name(from.data() + off + LENGTH_BYTES, len);
        bool found = false;
        const size_t slot = probe(name, found);
        if (buffer_dead) {
            put(name, slot);
        } else {
            slots_[slot] = s;
            ++live_;
        }
    }
}

void NameIndex::add_listed(std::string_view name) {
    if (name.size() > LONGEST) return;
    grow();
    bool found = false;
    const size_t slot = probe(name, found);
    if (!found) return put(name, slot);
    const std::string_view held = at(slots_[slot]);
    if (held != name) mixed_ = true;
    // Spellings of one name have the same length: the smaller one is written over.
    if (name < held) buffer_.replace(slots_[slot] - FIRST + LENGTH_BYTES, name.size(), name);
}

void NameIndex::insert(std::string_view name) {
    if (name.size() > LONGEST) return;
    grow();
    bool found = false;
    const size_t slot = probe(name, found);
    if (!found)
        put(name, slot);
    else if (at(slots_[slot]) != name)
        mixed_ = true;
}

void NameIndex::erase(std::string_view name) {
    if (slots_.empty()) return;
    bool found = false;
    const size_t slot = probe(name, found);
    if (!found || at(slots_[slot]) != name) return;
    dead_bytes_ += LENGTH_BYTES + name.size();
    slots_[slot] = GONE;
    ++gone_;
    --live_;
}

bool NameIndex::find(std::string_view name, std::string& spelling) const {
    if (slots_.empty()) return false;
    bool found = false;
    const size_t slot = probe(name, found);
    if (found) spelling.assign(at(slots_[slot]));
    return found;
}

}  // namespace dosfs
