// tally.h - mail counts and bytes per name, and the report they make.
//
// A Tally counts the mails and adds up the bytes of each name as it was
// logged (exact names: "joe" and "joey" are two rows).  Sums saturate
// instead of wrapping.  The report holds the sorted rows of every table of
// every log read; it is plain data for the text and the HTML output.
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
};

struct LogReport {
    std::string title;  // "Accounting log", "Mail log"
    std::string path;   // as given on the command line
    long long mails = 0;
    long long bytes = 0;
    std::vector<Table> tables;
    long long not_understood = 0;
};

struct Report {
    std::vector<LogReport> logs;
    long long not_understood() const;
};

}  // namespace hubstat
