// summary_table.cpp - per-user totals in the order of first appearance.
//
// May touch: nothing (pure in-memory totals).
// Reports: nothing.
#include "common/summary_table.h"

#include <limits>

namespace mvk {

size_t SummaryTable::entry_for(const std::string& name) {
    auto it = found_.find(name);
    if (it != found_.end()) return it->second;
    size_t i = 0;
    for (; i < entries_.size(); ++i)
        if (entries_[i].first.find(name) != std::string::npos) break;
    if (i == entries_.size()) {
        entries_.emplace_back(name, 0);
        stopped_.push_back(false);
    }
    found_.emplace(name, i);
    return i;
}

bool SummaryTable::add(const std::string& name, long long value) {
    const size_t i = entry_for(name);
    long long& sum = entries_[i].second;
    if (!__builtin_add_overflow(sum, value, &sum)) return true;
    sum = value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    if (stopped_[i]) return true;
    stopped_[i] = true;
    return false;
}

}  // namespace mvk
