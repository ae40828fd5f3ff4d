// datafile_index.h - finds a job's data file in one search of a site.
//
// A job's data file is the first name, in search order, that contains the
// data-file name the execute file gives.  A spool can hold tens of
// thousands of jobs, so the names of one search are indexed once: every
// name is keyed by each of its prefixes that end in the anchor (".D"), read
// backwards, so that the names containing a text that ends in the anchor
// form one range of the sorted keys; a tree of range minima (two numbers a
// key) gives the first name of that range.  Touches no file.
//
// May touch: nothing (pure in-memory index).
// Reports: nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace telvarn {

class DataFileIndex {
public:
    static constexpr size_t none = static_cast<size_t>(-1);

    // `names` in search order; `anchor` ends every text that is looked up.
    DataFileIndex(std::vector<std::string> names, std::string anchor);

    // Position of the first name that contains `part`, or `none`.
    size_t first_containing(const std::string& part) const;

    const std::string& name(size_t i) const { return names_[i]; }
    size_t size() const { return names_.size(); }

private:
    size_t first_in_range(size_t lo, size_t hi) const;  // [lo, hi), lo < hi
    size_t scan(const std::string& part) const;

    std::vector<std::string> names_;
    std::string anchor_;
    bool indexed_ = false;  // keys_ and least_ are built
    std::vector<std::pair<std::string, size_t>> keys_;  // reversed prefix, name position; sorted
    std::vector<uint32_t> least_;  // least_[n + i]: name of key i; least_[j]: the smaller of its two halves
};

}  // namespace telvarn
