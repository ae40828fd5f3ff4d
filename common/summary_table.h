// summary_table.h - the per-user totals of the log summaries.
//
// Entries keep the order in which their names were first met.  A value
// goes to the first entry whose name contains the name given (as a piece of
// text); without one, the name gets a new entry at the end.  Any number of
// entries; sums are kept in 64 bits and stop at the largest (or smallest)
// value of that type instead of wrapping.
//
// May touch: nothing (pure in-memory totals).
// Reports: nothing.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mvk {

class SummaryTable {
public:
    // False when the name's total stopped at a limit of its type with this
    // value, the first time it did (so the caller reports it once).
    bool add(const std::string& name, long long value);
    const std::vector<std::pair<std::string, long long>>& entries() const { return entries_; }

private:
    size_t entry_for(const std::string& name);

    std::vector<std::pair<std::string, long long>> entries_;
    std::vector<bool> stopped_;  // the entry's total is held at a limit
    // Earlier answers stay right: entries never change their names and new
    // ones only come at the end, behind the one found.
    std::unordered_map<std::string, size_t> found_;
};

}  // namespace mvk
