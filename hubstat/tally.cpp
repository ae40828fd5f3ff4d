// tally.cpp - per-name counts and their order.
//
// May touch: nothing (pure in-memory counts).
// Reports: nothing.
#include "hubstat/tally.h"

#include <algorithm>
#include <limits>

namespace hubstat {
namespace {

// Keeps mail and byte counts per name and overall, and hands them out as ordered rows. Tally::add
// updates a name's row and the overall counts together; sorted() copies the rows out, and
// by_count() reorders such a copy. Sums stop at the 64-bit limits: two numbers overflow only when
// their signs agree, so the sign of b tells which limit was passed.
long long plus(long long a, long long b) {
    long long sum;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return sum;
}

}  // namespace

void Tally::add(const std::string& name, long long bytes) {
    Row& row = rows_[name];
    // A new name starts as a zeroed row, and mails is at least 1 afterwards, so the name is copied
    // in once.
    if (row.mails == 0) row.name = name;
    row.mails = plus(row.mails, 1);
    row.bytes = plus(row.bytes, bytes);
    mails_ = plus(mails_, 1);
    bytes_ = plus(bytes_, bytes);
}

std::vector<Row> Tally::sorted() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const auto& entry : rows_) out.push_back(entry.second);
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
    return out;
}

std::vector<Row> Tally::by_count() const {
    std::vector<Row> out = sorted();
    // Must stay a stable sort, or rows with equal mails would lose the order sorted() gave them.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.mails > b.mails; });
    return out;
}

Row totals(const std::vector<Row>& rows) {
    Row all;
    for (const Row& r : rows) {
        all.mails = plus(all.mails, r.mails);
        all.bytes = plus(all.bytes, r.bytes);
    }
    return all;
}

// Zero is a real base, not a missing one; only a negative share_of falls back to the sum of the
// rows.
long long share_base(const Table& table) { return table.share_of >= 0 ? table.share_of : totals(table.rows).bytes; }

long long saturated_sum(long long a, long long b) { return plus(a, b); }

}  // namespace hubstat
