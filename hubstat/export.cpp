// export.cpp - CSV and JSON forms of the report.
//
// May touch: nothing (pure text: CSV and JSON of a report).
// Reports: nothing.
#include "hubstat/export.h"

#include "common/screen.h"

#include "hubstat/names.h"

namespace hubstat {
namespace {

// A field is quoted only when it holds a comma, a quote or a line end, and quotes inside it are
// doubled: a"b,c becomes "a""b,c", while site1 stays bare.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the
        // test for control bytes below.
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (b < 0x20) out += mvk::strf("\\u%04x", b);
        else out += c;
    }
    return out + "\"";
}

// `whole` is what the shares are taken of: 512 bytes of 2048 give 25.0. When it is 0 the share is
// 0, which avoids a division by zero. No rows give "[]".
std::string json_rows(const std::vector<Row>& rows, long long whole) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        // The conversion to double comes before the product, so 100 times a large byte count
        // cannot overflow a long long.
        const double share = whole > 0 ? 100.0 * static_cast<double>(rows[i].bytes) / static_cast<double>(whole) : 0;
        out += mvk::strf("%s{\"name\": %s, \"mails\": %lld, \"bytes\": %lld, \"share\": %.1f}", i ? ", " : "",
                         json_string(shown(rows[i].name)).c_str(), rows[i].mails, rows[i].bytes, share);
    }
    return out + "]";
}

// The total is summed from the rows, while the shares are taken of share_base(table), as in
// html_table(), so that page and JSON agree.
std::string json_table(const Table& table) {
    const Row all = totals(table.rows);
    return mvk::strf("{\"title\": %s, \"heading\": %s, \"rows\": %s, \"total\": {\"mails\": %lld, \"bytes\": %lld}}",
                     json_string(table.title).c_str(), json_string(table.heading).c_str(),
                     json_rows(table.rows, share_base(table)).c_str(), all.mails, all.bytes);
}

}  // namespace

// The header line fixes the column order that the format below must follow. Only the site is
// quoted, so a period must hold no comma, quote or line end. Without traffic the header stands
// alone.
std::string csv_report(const Report& report) {
    std::string out = "period,site,sent_mails,sent_bytes,received_mails,received_bytes,mails,bytes\r\n";
    for (const TrafficRow& t : report.traffic)
        out += mvk::strf("%s,%s,%lld,%lld,%lld,%lld,%lld,%lld\r\n", t.period.c_str(), csv_field(shown(t.site)).c_str(),
                         t.sent_mails, t.sent_bytes, t.received_mails, t.received_bytes, t.mails(), t.bytes());
    return out;
}

// Each array puts its comma before every element but the first, since JSON allows none after the
// last. Each piece of text must go in through json_string(), which also adds the quotes.
std::string json_report(const Report& report) {
    std::string out = "{\n";
    out += "  \"made\": " + json_string(report.made) + ",\n";
    out += "  \"first\": " + json_string(report.first) + ",\n";
    out += "  \"last\": " + json_string(report.last) + ",\n";
    out += "  \"by\": " + json_string(period_name(report.by)) + ",\n";
    out += "  \"sources\": [";
    for (size_t i = 0; i < report.sources.size(); ++i)
        out += (i ? ", " : "") + json_string(shown(report.sources[i]));
    out += "],\n  \"sections\": [";
    for (size_t i = 0; i < report.sections.size(); ++i) {
        const Section& s = report.sections[i];
        // Leaves the object and its "tables" array open; the "]}" after the loop over the tables
        // closes both.
        out += mvk::strf("%s\n    {\"title\": %s, \"mails\": %lld, \"bytes\": %lld, \"tables\": [", i ? "," : "",
                         json_string(s.title).c_str(), s.mails, s.bytes);
        for (size_t k = 0; k < s.tables.size(); ++k) out += (k ? ",\n      " : "\n      ") + json_table(s.tables[k]);
        out += "]}";
    }
    out += "],\n  \"traffic\": [";
    for (size_t i = 0; i < report.traffic.size(); ++i) {
        const TrafficRow& t = report.traffic[i];
        out += mvk::strf("%s\n    {\"period\": %s, \"site\": %s, \"sent_mails\": %lld, \"sent_bytes\": %lld, "
                         "\"received_mails\": %lld, \"received_bytes\": %lld, \"mails\": %lld, \"bytes\": %lld}",
                         i ? "," : "", json_string(t.period).c_str(), json_string(shown(t.site)).c_str(), t.sent_mails,
                         t.sent_bytes, t.received_mails, t.received_bytes, t.mails(), t.bytes());
    }
    out += "],\n  \"top\": [";
    for (size_t i = 0; i < report.top_tables.size(); ++i)
        out += (i ? ",\n    " : "\n    ") + json_table(report.top_tables[i]);
    // Written even when there are none, as an empty array, so a reader finds the same keys in
    // every report; the HTML page leaves the section out by has_refusals.
    out += "],\n  \"refusals\": [";
    for (size_t i = 0; i < report.refusals.size(); ++i) {
        const RefusalRow& r = report.refusals[i];
        out += mvk::strf("%s\n    {\"site\": %s, \"sender\": %s, \"refusals\": %lld}", i ? "," : "",
                         json_string(shown(r.site)).c_str(), json_string(shown(r.sender)).c_str(), r.refusals);
    }
    out += mvk::strf("],\n  \"not_understood\": %lld\n}\n", report.not_understood);
    return out;
}

}  // namespace hubstat
