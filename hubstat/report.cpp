// report.cpp - tallies per site, name, period and refusal from records.
//
// May touch: nothing (pure tallies of records).
// Reports: nothing.
#include "hubstat/report.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "common/screen.h"

namespace hubstat {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// ISO 8601 week "YYYY-Www" (weeks begin on Monday; week 1 holds 4 January).
std::string iso_week(long y, unsigned m, unsigned d) {
    const long day = days_from_civil(y, m, d);
    const long weekday = ((day % 7) + 7 + 3) % 7;  // 0 = Monday; 1970-01-01 was a Thursday
    const long thursday = day - weekday + 3;
    // The ISO year is the year of that Thursday.
    long year = y;
    if (thursday < days_from_civil(y, 1, 1)) year = y - 1;
    if (thursday >= days_from_civil(y + 1, 1, 1)) year = y + 1;
    const long week = (thursday - days_from_civil(year, 1, 1)) / 7 + 1;
    return mvk::strf("%04ld-W%02ld", year, week);
}

bool in_range(const Record& r, const ReportSettings& s) {
    const std::string day = r.date.substr(0, 10);
    return (s.from.empty() || day >= s.from) && (s.to.empty() || day <= s.to);
}

std::vector<Row> first_rows(std::vector<Row> rows, size_t n) {
    if (rows.size() > n) rows.resize(n);
    return rows;
}

struct Traffic {
    std::map<std::pair<std::string, std::string>, TrafficRow> rows;  // (period, site)
    std::map<std::string, long long> site_bytes;

    void add(const Record& r, Period by) {
        TrafficRow& row = rows[{period_of(r.date, by), r.site}];
        row.period = period_of(r.date, by);
        row.site = r.site;
        if (r.kind == Kind::Sent) {
            row.sent_mails = saturated_sum(row.sent_mails, 1);
            row.sent_bytes = saturated_sum(row.sent_bytes, r.bytes);
        } else {
            row.received_mails = saturated_sum(row.received_mails, 1);
            row.received_bytes = saturated_sum(row.received_bytes, r.bytes);
        }
        site_bytes[r.site] = saturated_sum(site_bytes[r.site], r.bytes);
    }
};

}  // namespace

long long TrafficRow::mails() const { return saturated_sum(sent_mails, received_mails); }
long long TrafficRow::bytes() const { return saturated_sum(sent_bytes, received_bytes); }

std::string period_of(const std::string& date, Period by) {
    if (date.size() < 10) return date;
    switch (by) {
        case Period::Day: return date.substr(0, 10);
        case Period::Month: return date.substr(0, 7);
        case Period::Week: break;
    }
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

Report build_report(const std::vector<Record>& records, const ReportSettings& s) {
    Report out;
    out.made = s.made;
    out.by = s.by;
    out.top = s.top;
    out.sources = s.sources;
    out.not_understood = s.not_understood;
    out.has_refusals = s.refused;

    Tally sent_sites, senders, received_sites, recipients;
    Traffic traffic;
    std::map<std::pair<std::string, std::string>, long long> refusals;
    for (const Record& r : records) {
        if (!in_range(r, s)) continue;
        const std::string day = r.date.substr(0, 10);
        if (r.kind == Kind::Rewritten) continue;
        if (out.first.empty() || day < out.first) out.first = day;
        if (out.last.empty() || day > out.last) out.last = day;
        switch (r.kind) {
            case Kind::Sent:
                sent_sites.add(r.site, r.bytes);
                senders.add(r.sender, r.bytes);
                traffic.add(r, s.by);
                break;
            case Kind::Received:
                received_sites.add(r.site, r.bytes);
                recipients.add(r.recipient, r.bytes);
                traffic.add(r, s.by);
                break;
            case Kind::Refused:
                ++refusals[{r.site, r.sender}];
                break;
            case Kind::Rewritten:
                break;
        }
    }
    if (!s.from.empty()) out.first = s.from;
    if (!s.to.empty()) out.last = s.to;

    if (s.sent)
        out.sections.push_back({"Sent mail (accounting log)", sent_sites.mails(), sent_sites.bytes(),
                                {{"Mail per site", "Site", sent_sites.sorted(), -1},
                                 {"Mail per sender", "Sender", senders.sorted(), -1}}});
    if (s.received)
        out.sections.push_back({"Received mail (mail log)", received_sites.mails(), received_sites.bytes(),
                                {{"Mail per site", "Site", received_sites.sorted(), -1},
                                 {"Mail per recipient", "Recipient", recipients.sorted(), -1}}});

    for (auto& entry : traffic.rows) {
        out.traffic.push_back(entry.second);
        if (out.periods.empty() || out.periods.back() != entry.second.period) out.periods.push_back(entry.second.period);
    }
    std::vector<std::pair<std::string, long long>> sites(traffic.site_bytes.begin(), traffic.site_bytes.end());
    std::stable_sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& site : sites) out.sites.push_back(site.first);

    const std::string n = std::to_string(s.top);
    if (s.sent) {
        out.top_tables.push_back(
            {"Top " + n + " senders by count", "Sender", first_rows(senders.by_count(), s.top), senders.bytes()});
        out.top_tables.push_back(
            {"Top " + n + " senders by size", "Sender", first_rows(senders.sorted(), s.top), senders.bytes()});
    }
    if (s.received) {
        out.top_tables.push_back(
            {"Top " + n + " recipients by count", "Recipient", first_rows(recipients.by_count(), s.top), recipients.bytes()});
        out.top_tables.push_back(
            {"Top " + n + " recipients by size", "Recipient", first_rows(recipients.sorted(), s.top), recipients.bytes()});
    }

    for (const auto& [key, count] : refusals) out.refusals.push_back({key.first, key.second, count});
    std::stable_sort(out.refusals.begin(), out.refusals.end(),
                     [](const RefusalRow& a, const RefusalRow& b) { return a.refusals > b.refusals; });
    return out;
}

}  // namespace hubstat
