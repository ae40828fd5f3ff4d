// summary_table.h - the per-user totals of the log summaries.
//
// Entries keep the order in which their names were first met.  A value
// goes to the first entry whose name contains the name given (as a piece of
// text); without one, the name gets a new entry at the end.  Any number of
// entries; sums are kept in 64 bits so that no total wraps.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mvk {

class SummaryTable {
public:
    void add(const std::string& name, long long value);
    const std::vector<std::pair<std::string, long long>>& entries() const { return entries_; }

private:
    size_t entry_for(const std::string& name);

    std::vector<std::pair<std::string, long long>> entries_;
    // Earlier answers stay right: entries never change their names and new
    // ones only come at the end, behind the one found.
    std::unordered_map<std::string, size_t> found_;
};

}  // namespace mvk
