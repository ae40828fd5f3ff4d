// text_report.cpp - aligned plain-text tables.
//
// May touch: nothing (pure text: the report's tables).
// Reports: nothing (the caller prints the text).
#include "hubstat/text_report.h"

#include <algorithm>

#include "common/screen.h"

#include "hubstat/names.h"

namespace hubstat {
namespace {

// Builds the whole report as one string, from the head down to the count of lines not understood.
// Each table first becomes rows of finished text cells, with numbers, bytes and shares already
// formatted; text_columns then measures all cells in one pass and lays them out in a second. Names
// taken from the report go through shown() before they are measured, so the widths fit what is
// printed.
constexpr const char* GAP = "  ";

std::string padded(const std::string& text, size_t wide, bool right) {
    const size_t w = width(text);
    // Besides leaving over-wide text whole, this keeps the unsigned wide - w from wrapping round
    // to a huge count of blanks.
    if (w >= wide) return text;
    return right ? std::string(wide - w, ' ') + text : text + std::string(wide - w, ' ');
}

std::string number(long long n) { return mvk::strf("%lld", n); }

std::string plural(long long n, const char* one, const char* many) {
    return mvk::strf("%lld %s", n, n == 1 ? one : many);
}

}  // namespace

std::string human_bytes(long long bytes) {
    if (bytes < 1024) return mvk::strf("%lld B", bytes);
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes) / 1024;
    // The loop moves on at 1023.95, not 1024, because %.1f would round such a value up to 1024.0:
    // 1048575 bytes are 1023.999 KiB and come out as "1.0 MiB". The test on unit stops it at the
    // last entry of UNITS.
    size_t unit = 0;
    while (v >= 1023.95 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) v /= 1024, ++unit;
    return mvk::strf("%.1f %s", v, UNITS[unit]);
}

std::string share(long long part, long long whole) {
    // Guards the division for tables without bytes. The product below is taken in double, so 100
    // times a large part cannot overflow.
    if (whole <= 0) return "0.0%";
    return mvk::strf("%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

std::string text_columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
    // The length of `right` sets the number of columns. No row may have more cells than that,
    // since the layout loop indexes `right` and `wide` by cell.
    std::vector<size_t> wide(right.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size() && i < wide.size(); ++i) wide[i] = std::max(wide[i], width(row[i]));
    auto rule = [&] {
        std::string line;
        for (size_t i = 0; i < wide.size(); ++i) line += (i ? GAP : "") + std::string(wide[i], '-');
        return line + "\n";
    };
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        // An empty row prints as a rule alone, so it must not reach the cell loop, which would
        // give a blank line.
        if (rows[r].empty()) {
            out += rule();
            continue;
        }
        std::string line;
        for (size_t i = 0; i < rows[r].size(); ++i) {
            // The last column is not padded on the right: no trailing blanks.
            const bool last = i + 1 == rows[r].size();
            line += (i ? GAP : "") + (last && !right[i] ? rows[r][i] : padded(rows[r][i], wide[i], right[i]));
        }
        out += line + "\n";
        if (r == 0) out += rule();
    }
    return out;
}

std::string text_table(const Table& table, bool with_totals) {
    const Row all = totals(table.rows);
    // The base may be larger than the sum of the rows listed, so the shares of a top-N table need
    // not add up to 100%.
    const long long whole = share_base(table);
    std::vector<std::vector<std::string>> rows = {{table.heading, "Mails", "Bytes", "Share"}};
    for (const Row& row : table.rows)
        rows.push_back({shown(row.name), number(row.mails), human_bytes(row.bytes), share(row.bytes, whole)});
    if (with_totals) {
        rows.push_back({});
        // Measured against itself, the total reads 100.0%, or 0.0% when there are no bytes. Row
        // shares are rounded one by one and may add up to slightly less: three equal rows show
        // 33.3% each.
        rows.push_back({"Total", number(all.mails), human_bytes(all.bytes), share(all.bytes, all.bytes)});
    }
    return text_columns(rows, {false, true, true, true});
}

std::string not_understood_line(long long n) {
    return mvk::strf("%lld %s not understood\n", n, n == 1 ? "line" : "lines");
}

std::string text_report(const Report& report) {
    std::string out = "Hub mail report\n";
    out += report.first.empty() ? std::string("Period covered: no records\n")
                                : "Period covered: " + report.first + " to " + report.last + "\n";
    out += "Report made: " + report.made + "\n";
    for (const std::string& source : report.sources) out += "Read: " + shown(source) + "\n";
    for (const Section& section : report.sections) {
        out += "\n" + section.title + ": " + plural(section.mails, "mail", "mails") + ", " +
               human_bytes(section.bytes) + "\n";
        for (const Table& table : section.tables) {
            // A section keeps its summary line even when its tables are empty and left out.
            if (table.rows.empty()) continue;
            out += "\n" + table.title + "\n" + text_table(table);
        }
    }
    if (!report.traffic.empty()) {
        out += mvk::strf("\nTraffic per %s and site\n", period_name(report.by));
        std::vector<std::vector<std::string>> rows = {
            {"Period", "Site", "Sent", "Sent bytes", "Received", "Received bytes", "Bytes"}};
        for (const TrafficRow& t : report.traffic)
            rows.push_back({t.period, shown(t.site), number(t.sent_mails), human_bytes(t.sent_bytes),
                            number(t.received_mails), human_bytes(t.received_bytes), human_bytes(t.bytes())});
        out += text_columns(rows, {false, false, true, true, true, true, true});
    }
    for (const Table& table : report.top_tables) {
        if (table.rows.empty()) continue;
        out += "\n" + table.title + "\n" + text_table(table, false);
    }
    // An empty list still prints "none" when has_refusals is set; when it is not set, the whole
    // block is missing.
    if (report.has_refusals) {
        out += "\nWall refusals per site and sender\n";
        if (report.refusals.empty()) {
            out += "none\n";
        } else {
            std::vector<std::vector<std::string>> rows = {{"Site", "Sender", "Refusals"}};
            for (const RefusalRow& r : report.refusals)
                rows.push_back({shown(r.site), shown(r.sender), number(r.refusals)});
            out += text_columns(rows, {false, false, true});
        }
    }
    out += '\n';
    out += not_understood_line(report.not_understood);
    return out;
}

}  // namespace hubstat
