// datafile_index.cpp - the "first name containing" search of one site.
#include "telvarn/datafile_index.h"

#include <algorithm>

namespace telvarn {

DataFileIndex::DataFileIndex(std::vector<std::string> names, std::string anchor)
    : names_(std::move(names)), anchor_(std::move(anchor)) {
    if (anchor_.empty()) return;  // every lookup scans
    for (size_t i = 0; i < names_.size(); ++i) {
        const std::string& n = names_[i];
        for (size_t at = n.find(anchor_); at != std::string::npos; at = n.find(anchor_, at + 1)) {
            std::string key = n.substr(0, at + anchor_.size());
            std::reverse(key.begin(), key.end());
            keys_.emplace_back(std::move(key), i);
        }
    }
    std::sort(keys_.begin(), keys_.end());
    if (keys_.empty()) return;
    least_.emplace_back(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) least_[0][i] = keys_[i].second;
    for (size_t span = 2; span <= keys_.size(); span *= 2) {
        const std::vector<size_t>& half = least_.back();
        std::vector<size_t> next(keys_.size() - span + 1);
        for (size_t i = 0; i < next.size(); ++i) next[i] = std::min(half[i], half[i + span / 2]);
        least_.push_back(std::move(next));
    }
}

size_t DataFileIndex::first_in_range(size_t lo, size_t hi) const {
    size_t k = 0;
    while ((size_t{2} << k) <= hi - lo) ++k;
    return std::min(least_[k][lo], least_[k][hi - (size_t{1} << k)]);
}

size_t DataFileIndex::scan(const std::string& part) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i].find(part) != std::string::npos) return i;
    return none;
}

size_t DataFileIndex::first_containing(const std::string& part) const {
    const bool anchored = !anchor_.empty() && part.size() >= anchor_.size() &&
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
