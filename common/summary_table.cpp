// summary_table.cpp - per-user totals in the order of first appearance.
#include "common/summary_table.h"

namespace mvk {

size_t SummaryTable::entry_for(const std::string& name) {
    auto it = found_.find(name);
    if (it != found_.end()) return it->second;
    size_t i = 0;
    for (; i < entries_.size(); ++i)
        if (entries_[i].first.find(name) != std::string::npos) break;
    if (i == entries_.size()) entries_.emplace_back(name, 0);
    found_.emplace(name, i);
    return i;
}

void SummaryTable::add(const std::string& name, long long value) { entries_[entry_for(name)].second += value; }

}  // namespace mvk
