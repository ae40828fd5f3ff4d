// report.h - the report: what a set of records shows, as plain data.
//
// Built from records alone, whether they come straight from the logs or
// from the history store, so both give the same report; they are tallied as
// they are read, never held.  The text, CSV,
// JSON and HTML outputs only lay it out.
//
// May touch: nothing (plain data).
// Reports: nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hubstat/records.h"
#include "hubstat/tally.h"

namespace hubstat {

enum class Period { Day, Week, Month };

// One log's records: totals and the tables per site and per name.
struct Section {
    std::string title;  // "Sent mail (accounting log)"
    long long mails = 0;
    long long bytes = 0;
    std::vector<Table> tables;  // per site, per sender or recipient
};

// Traffic of one site in one period, for billing.
struct TrafficRow {
    std::string period;  // "1994-03-05", "1994-W09", "1994-03"
    std::string site;
    long long sent_mails = 0, sent_bytes = 0;          // accounting log
    long long received_mails = 0, received_bytes = 0;  // mail log
    long long mails() const;
    long long bytes() const;
};

struct RefusalRow {
    std::string site;
    std::string sender;
    long long refusals = 0;
};

struct Report {
    std::string made;          // "2026-12-30 09:20 UTC"
    std::string first, last;   // the period covered, "YYYY-MM-DD" (empty: no record)
    Period by = Period::Day;
    std::vector<std::string> sources;  // "accounting log c:\..." or "history store c:\..."
    std::vector<Section> sections;
    std::vector<TrafficRow> traffic;   // by period, then site
    std::vector<std::string> periods;  // every period of traffic, in order
    std::vector<std::string> sites;    // every site of traffic, most bytes first
    size_t top = 10;
    std::vector<Table> top_tables;     // senders by count and size, recipients by count and size
    std::vector<RefusalRow> refusals;  // most first
    bool has_refusals = false;         // the admin log (or the store) was read
    long long not_understood = 0;
};

struct ReportSettings {
    std::string from, to;  // "YYYY-MM-DD", inclusive; empty: open
    Period by = Period::Day;
    size_t top = 10;
    bool sent = false, received = false, refused = false;  // which kinds of record were read
    std::vector<std::string> sources;
    long long not_understood = 0;
    std::string made;
};

// Builds a report from records handed to it one at a time, in any order:
// what it keeps grows with the names, sites and periods, not the records.
class ReportBuilder {
public:
    // `from`, `to` and `by` of `settings` choose and group the records.
    explicit ReportBuilder(const ReportSettings& settings);
    ~ReportBuilder();
    ReportBuilder(const ReportBuilder&) = delete;
    ReportBuilder& operator=(const ReportBuilder&) = delete;
    void add(const Record& r);
    // The report; `settings` as they stand after reading (which logs were
    // read, lines not understood).
    Report finish(const ReportSettings& settings);

private:
    struct Tallies;
    std::unique_ptr<Tallies> t_;
};

Report build_report(const std::vector<Record>& records, const ReportSettings& settings);

// The period a record's date ("YYYY-MM-DD HH:MM") falls in.
std::string period_of(const std::string& date, Period by);
const char* period_name(Period by);  // "day", "week", "month"

// "YYYY-MM-DD HH:MM ZONE" for `epoch` in local time.
std::string made_at(long long epoch);

}  // namespace hubstat
