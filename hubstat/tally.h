// tally.h - mail counts and bytes per name, and the tables they make.
//
// A Tally counts the mails and adds up the bytes of each name as it was
// logged (exact names: "joe" and "joey" are two rows).  Sums saturate
// instead of wrapping.
//
// May touch: nothing (pure in-memory counts).
// Reports: nothing.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace hubstat {

struct Row {
    std::string name;
    long long mails = 0;
    long long bytes = 0;
};

class Tally {
public:
    void add(const std::string& name, long long bytes);
    // Bytes descending, then name in byte order.
    std::vector<Row> sorted() const;
    // Mails descending, then as sorted().
    std::vector<Row> by_count() const;
    long long mails() const { return mails_; }
    long long bytes() const { return bytes_; }

private:
    std::unordered_map<std::string, Row> rows_;
    long long mails_ = 0;
    long long bytes_ = 0;
};

struct Table {
    std::string title;    // "Mail per site"
    std::string heading;  // "Site", the name column's heading
    std::vector<Row> rows;
    long long share_of = -1;  // bytes the shares are of; -1: all rows' (a top-N table: all names')
};

// The bytes a table's shares are of.
long long share_base(const Table& table);

// a + b, kept within 64 bits.
long long saturated_sum(long long a, long long b);

// Mails and bytes of all rows.
Row totals(const std::vector<Row>& rows);

}  // namespace hubstat
