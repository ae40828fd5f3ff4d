// datafile_index.cpp - the "first name containing" search of one site.
//
// May touch: nothing (pure in-memory index).
// Reports: nothing.
#include "telvarn/datafile_index.h"

#include <algorithm>

namespace telvarn {

DataFileIndex::DataFileIndex(std::vector<std::string> names, std::string anchor)
    : names_(std::move(names)), anchor_(std::move(anchor)) {
    // Without an anchor, or with more names than the positions can count,
    // every lookup scans.
    if (anchor_.empty() || names_.size() >= UINT32_MAX) return;
    indexed_ = true;
    for (size_t i = 0; i < names_.size(); ++i) {
        const std::string& name = names_[i];
        for (size_t at = name.find(anchor_); at != std::string::npos; at = name.find(anchor_, at + 1)) {
            std::string key = name.substr(0, at + anchor_.size());
            std::reverse(key.begin(), key.end());
            keys_.emplace_back(std::move(key), i);
        }
    }
    std::sort(keys_.begin(), keys_.end());
    const size_t n = keys_.size();
    if (n == 0) return;
    least_.assign(2 * n, 0);
    for (size_t i = 0; i < n; ++i) least_[n + i] = static_cast<uint32_t>(keys_[i].second);
    for (size_t j = n - 1; j >= 1; --j) least_[j] = std::min(least_[2 * j], least_[2 * j + 1]);
}

size_t DataFileIndex::first_in_range(size_t lo, size_t hi) const {
    const size_t n = keys_.size();
    uint32_t best = UINT32_MAX;
    for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) best = std::min(best, least_[lo++]);
        if (hi & 1) best = std::min(best, least_[--hi]);
    }
    return best;
}

size_t DataFileIndex::scan(const std::string& part) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i].find(part) != std::string::npos) return i;
    return none;
}

size_t DataFileIndex::first_containing(const std::string& part) const {
    const bool anchored = indexed_ && part.size() >= anchor_.size() &&
                          part.compare(part.size() - anchor_.size(), anchor_.size(), anchor_) == 0;
    if (!anchored) return scan(part);
    // An occurrence of `part` ends where an anchor of the name ends, so the
    // names holding it are those with a key that begins with `part` reversed.
    const std::string probe(part.rbegin(), part.rend());
    auto lo = std::lower_bound(keys_.begin(), keys_.end(), probe,
                               [](const auto& key, const std::string& p) { return key.first < p; });
    auto hi = std::partition_point(lo, keys_.end(), [&](const auto& key) {
        return key.first.compare(0, probe.size(), probe) <= 0;
    });
    if (lo == hi) return none;
    return first_in_range(static_cast<size_t>(lo - keys_.begin()), static_cast<size_t>(hi - keys_.begin()));
}

}  // namespace telvarn
