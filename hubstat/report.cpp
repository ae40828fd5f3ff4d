// report.cpp - tallies per site, name, period and refusal from records.
//
// May touch: nothing (pure tallies of records).
// Reports: nothing.
#include "hubstat/report.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <string_view>
#include <unordered_map>

#include "common/screen.h"

namespace hubstat {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
    // Counting the year from March puts a leap day at the year's end, so the month formula below
    // needs no leap case. 1994-03-05 stays in 1994 with day-of-year 4; a January or February date
    // counts to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to round down; yoe then
    // always lies in 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For 1994-03-05: 4
    // * 146097 + 143909 - 719468 = 8829.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// ISO 8601 week "YYYY-Www" (weeks begin on Monday; week 1 holds 4 January).
std::string iso_week(long y, unsigned m, unsigned d) {
    const long day = days_from_civil(y, m, d);
    // The remainder is negative for days before 1970, so 7 is added before the last modulo. Day
    // 8829 gives (2 + 7 + 3) % 7 = 5, a Saturday.
    const long weekday = ((day % 7) + 7 + 3) % 7;  // 0 = Monday; 1970-01-01 was a Thursday
    const long thursday = day - weekday + 3;
    // The ISO year is the year of that Thursday.
    long year = y;
    // The first days of January can belong to the old year's last week: 1994-01-02 is a Sunday
    // whose Thursday is 1993-12-30, which gives 1993-W52.
    if (thursday < days_from_civil(y, 1, 1)) year = y - 1;
    if (thursday >= days_from_civil(y + 1, 1, 1)) year = y + 1;
    // For 1994-03-05 the Thursday is day 8827 and 1 January is day 8766: 61 / 7 + 1 = 9, so
    // "1994-W09".
    const long week = (thursday - days_from_civil(year, 1, 1)) / 7 + 1;
    return mvk::strf("%04ld-W%02ld", year, week);
}

std::vector<Row> first_rows(std::vector<Row> rows, size_t n) {
    // A shorter list stays whole, and n = 0 leaves no rows.
    if (rows.size() > n) rows.resize(n);
    return rows;
}

// Traffic per period and site.  Rows are found by "PERIOD\0SITE" in a hash
// table (the key's buffer is reused) and put in order at the end.
struct Traffic {
    std::unordered_map<std::string, TrafficRow> rows;
    std::unordered_map<std::string, long long> site_bytes;
    std::string key;

    void add(const Record& r, const std::string& period) {
        // The NUL keeps period and site apart, so that two different pairs cannot run together
        // into the same key.
        key.assign(period).push_back('\0');
        key.append(r.site);
        auto found = rows.find(key);
        if (found == rows.end()) {
            // The table stores its own copy of the key, which is why the buffer can be overwritten
            // by the next record.
            found = rows.emplace(key, TrafficRow{}).first;
            found->second.period = period;
            found->second.site = r.site;
        }
        TrafficRow& row = found->second;
        // Whatever is not Sent counts as received here, so the caller must pass only Sent and
        // Received records.
        if (r.kind == Kind::Sent) {
            row.sent_mails = saturated_sum(row.sent_mails, 1);
            row.sent_bytes = saturated_sum(row.sent_bytes, r.bytes);
        } else {
            row.received_mails = saturated_sum(row.received_mails, 1);
            row.received_bytes = saturated_sum(row.received_bytes, r.bytes);
        }
        // Sent and received bytes go into one sum per site, across all periods; it serves only to
        // order the sites.
        long long& bytes = site_bytes[r.site];
        bytes = saturated_sum(bytes, r.bytes);
    }

    // By period, then site.
    std::vector<TrafficRow> in_order() const {
        std::vector<TrafficRow> out;
        out.reserve(rows.size());
        for (const auto& entry : rows) out.push_back(entry.second);
        // Comparing periods as text gives the order of time because their year, month, week and
        // day are padded with zeros.
        std::sort(out.begin(), out.end(), [](const TrafficRow& a, const TrafficRow& b) {
            return a.period != b.period ? a.period < b.period : a.site < b.site;
        });
        return out;
    }

    // Most bytes first, then by name.
    std::vector<std::string> sites() const {
        std::vector<std::pair<std::string, long long>> all(site_bytes.begin(), site_bytes.end());
        // The name settles equal byte counts; without it their order would hang on the hash
        // table's.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        std::vector<std::string> out;
        out.reserve(all.size());
        for (auto& site : all) out.push_back(std::move(site.first));
        return out;
    }
};

// The period of the last day asked for, kept: records come mostly in the
// order of time, and a week takes some arithmetic.
struct Periods {
    // To be set before the first call of of(): the kept period is not worked out again when only
    // this changes.
    Period by = Period::Day;
    std::string day, period;
    const std::string& of(const std::string& date) {
        // Only the day part is compared, so records of one day share the result whatever their
        // time. The reference returned holds until the next call.
        if (day.empty() || date.compare(0, 10, day) != 0) {
            day.assign(date, 0, 10);
            period = period_of(date, by);
        }
        return period;
    }
};

}  // namespace

long long TrafficRow::mails() const { return saturated_sum(sent_mails, received_mails); }
long long TrafficRow::bytes() const { return saturated_sum(sent_bytes, received_bytes); }

std::string period_of(const std::string& date, Period by) {
    // A date too short to cut is its own period, an empty one included.
    if (date.size() < 10) return date;
    switch (by) {
        case Period::Day: return date.substr(0, 10);
        case Period::Month: return date.substr(0, 7);
        case Period::Week: break;
    }
    // Week needs digits in these places, as std::stol and std::stoul throw when they find no
    // number; Day and Month only cut the text.
    const long y = std::stol(date.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoul(date.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoul(date.substr(8, 2)));
    return iso_week(y, m, d);
}

const char* period_name(Period by) {
    switch (by) {
        case Period::Day: return "day";
        case Period::Week: return "week";
        case Period::Month: return "month";
    }
    return "day";
}

std::string made_at(long long epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M %Z", &local);
    return buf;
}

// The refusals are keyed by site and sender in an ordered map, and finish() relies on that order
// for equal counts.
struct ReportBuilder::Tallies {
    std::string from, to;
    Periods periods;
    Tally sent_sites, senders, received_sites, recipients;
    Traffic traffic;
    std::map<std::pair<std::string, std::string>, long long> refusals;
    std::string first, last;  // days
};

ReportBuilder::ReportBuilder(const ReportSettings& s) : t_(std::make_unique<Tallies>()) {
    t_->from = s.from;
    t_->to = s.to;
    t_->periods.by = s.by;
}

// Defined here, where Tallies is complete, since unique_ptr needs the whole type to delete it.
ReportBuilder::~ReportBuilder() = default;

void ReportBuilder::add(const Record& r) {
    Tallies& t = *t_;
    // The day is the date's first ten characters.
    const std::string_view day = std::string_view(r.date).substr(0, 10);
    // Both ends are inclusive because only the day is compared: with `to` "1994-03-05", a record
    // of "1994-03-05 14:07" stays, though its full date would sort after `to`.
    if ((!t.from.empty() && day < t.from) || (!t.to.empty() && day > t.to)) return;
    // Leaving before first and last are touched keeps a rewrite from widening the period covered.
    if (r.kind == Kind::Rewritten) return;
    if (t.first.empty() || day < t.first) t.first = day;
    if (t.last.empty() || day > t.last) t.last = day;
    switch (r.kind) {
        case Kind::Sent:
            t.sent_sites.add(r.site, r.bytes);
            t.senders.add(r.sender, r.bytes);
            t.traffic.add(r, t.periods.of(r.date));
            break;
        case Kind::Received:
            t.received_sites.add(r.site, r.bytes);
            t.recipients.add(r.recipient, r.bytes);
            t.traffic.add(r, t.periods.of(r.date));
            break;
        case Kind::Refused:
            // A new pair starts at zero. Refusals stretch first and last but add nothing to the
            // traffic.
            ++t.refusals[{r.site, r.sender}];
            break;
        case Kind::Rewritten:
            break;
    }
}

Report ReportBuilder::finish(const ReportSettings& s) {
    Tallies& t = *t_;
    Report out;
    out.made = s.made;
    out.by = s.by;
    out.top = s.top;
    out.sources = s.sources;
    out.not_understood = s.not_understood;
    out.has_refusals = s.refused;
    // A bound that was asked for is shown even when no record falls on it. The records were
    // already chosen by the constructor's settings, so `from` and `to` must be the same in both.
    out.first = s.from.empty() ? t.first : s.from;
    out.last = s.to.empty() ? t.last : s.to;

    if (s.sent)
        out.sections.push_back({"Sent mail (accounting log)", t.sent_sites.mails(), t.sent_sites.bytes(),
                                {{"Mail per site", "Site", t.sent_sites.sorted(), -1},
                                 {"Mail per sender", "Sender", t.senders.sorted(), -1}}});
    if (s.received)
        out.sections.push_back({"Received mail (mail log)", t.received_sites.mails(), t.received_sites.bytes(),
                                {{"Mail per site", "Site", t.received_sites.sorted(), -1},
                                 {"Mail per recipient", "Recipient", t.recipients.sorted(), -1}}});

    out.traffic = t.traffic.in_order();
    // Comparing with the last period alone is enough to drop duplicates, because in_order() puts
    // equal periods side by side.
    for (const TrafficRow& row : out.traffic)
        if (out.periods.empty() || out.periods.back() != row.period) out.periods.push_back(row.period);
    out.sites = t.traffic.sites();

    const std::string n = std::to_string(s.top);
    // The byte total given to each top table covers all senders, not just the rows that are kept.
    if (s.sent) {
        out.top_tables.push_back(
            {"Top " + n + " senders by count", "Sender", first_rows(t.senders.by_count(), s.top), t.senders.bytes()});
        out.top_tables.push_back(
            {"Top " + n + " senders by size", "Sender", first_rows(t.senders.sorted(), s.top), t.senders.bytes()});
    }
    if (s.received) {
        out.top_tables.push_back({"Top " + n + " recipients by count", "Recipient",
                                  first_rows(t.recipients.by_count(), s.top), t.recipients.bytes()});
        out.top_tables.push_back({"Top " + n + " recipients by size", "Recipient",
                                  first_rows(t.recipients.sorted(), s.top), t.recipients.bytes()});
    }

    for (const auto& [key, count] : t.refusals) out.refusals.push_back({key.first, key.second, count});
    // The stable sort leaves equal counts in the map's order, by site and then sender.
    std::stable_sort(out.refusals.begin(), out.refusals.end(),
                     [](const RefusalRow& a, const RefusalRow& b) { return a.refusals > b.refusals; });
    return out;
}

// The same settings serve both ends here, so sources and not_understood must be filled in before
// the call.
Report build_report(const std::vector<Record>& records, const ReportSettings& s) {
    ReportBuilder builder(s);
    for (const Record& r : records) builder.add(r);
    return builder.finish(s);
}

}  // namespace hubstat
