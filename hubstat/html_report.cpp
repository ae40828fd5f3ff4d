// html_report.cpp - HTML tables, SVG bar charts and the page around them.
#include "hubstat/html_report.h"

#include <algorithm>

#include "common/platform/dosfs.h"

#include "common/screen.h"

#include "hubstat/names.h"
#include "hubstat/page_file.h"
#include "hubstat/text_report.h"

namespace hubstat {
namespace {

using mvk::strf;

const char* const STYLE =
    "body{font-family:sans-serif;margin:2em;color:#222;background:#fff;max-width:60em}\n"
    "h1{font-size:1.5em}\n"
    "h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc;overflow-wrap:anywhere}\n"
    "h3{font-size:1em;margin-bottom:.3em}\n"
    "table{border-collapse:collapse}\n"
    "th,td{padding:.15em .8em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}\n"
    "th{border-bottom:2px solid #999}\n"
    "td.name{max-width:36em;overflow-wrap:anywhere}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "tbody tr:nth-child(even){background:#f4f6f9}\n"
    "svg.chart{display:block;margin:.6em 0 1.2em}\n"
    "svg.chart text{font-family:monospace;font-size:12px;fill:#222}\n"
    "svg.chart rect{fill:#4a78b5}\n"
    "p.totals,p.note{color:#555}\n";

// Chart geometry, in pixels; labels and values are set in a 12 px
// monospace font, about 7.2 px per character.
constexpr double CHART_WIDTH = 900, ROW_HEIGHT = 22, BAR_HEIGHT = 14, GLYPH_WIDTH = 7.2, PAD = 8;
constexpr size_t LABEL_CHARS = 32;  // longer names are shortened in the chart only

std::string number(long long n) { return strf("%lld", n); }

std::string plural(long long n, const char* one, const char* many) {
    return strf("%lld %s", n, n == 1 ? one : many);
}

std::string chart_label(const std::string& name) {
    const std::string text = shown(name);
    if (width(text) <= LABEL_CHARS) return text;
    return first_chars(text, LABEL_CHARS - 1) + "\xE2\x80\xA6";  // ellipsis
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string html_table(const Table& table) {
    std::string out = "<table>\n<thead><tr><th>" + html_escaped(table.heading) +
                      "</th><th class=\"n\">Mails</th><th class=\"n\">Bytes</th></tr></thead>\n<tbody>\n";
    for (const Row& row : table.rows) {
        out += "<tr><td class=\"name\">" + html_escaped(shown(row.name)) + "</td><td class=\"n\">" +
               number(row.mails) + "</td><td class=\"n\">" + number(row.bytes) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
    return out;
}

std::string svg_chart(const Table& table) {
    size_t label_chars = 1, value_chars = 1;
    long long most = 0;
    for (const Row& row : table.rows) {
        label_chars = std::max(label_chars, width(chart_label(row.name)));
        value_chars = std::max(value_chars, number(row.bytes).size());
        most = std::max(most, row.bytes);
    }
    const double label_w = static_cast<double>(label_chars) * GLYPH_WIDTH + 2 * PAD;
    const double value_w = static_cast<double>(value_chars) * GLYPH_WIDTH + 2 * PAD;
    const double bar_area = std::max(CHART_WIDTH - label_w - value_w, 100.0);
    const double chart_w = label_w + bar_area + value_w;
    const double chart_h = static_cast<double>(table.rows.size()) * ROW_HEIGHT + 4;

    std::string out = strf("<svg class=\"chart\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
                           "aria-label=\"",
                           chart_w, chart_h, chart_w, chart_h) +
                      html_escaped("Bytes, " + table.title) + "\">\n";
    double y = 2;
    for (const Row& row : table.rows) {
        const double bar = most > 0 ? bar_area * static_cast<double>(row.bytes) / static_cast<double>(most) : 0;
        out += "<g class=\"bar\"><title>" +
               html_escaped(shown(row.name) + ": " + plural(row.mails, "mail", "mails") + ", " +
                            plural(row.bytes, "byte", "bytes")) +
               "</title>";
        out += strf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", label_w - PAD, y + 15) +
               html_escaped(chart_label(row.name)) + "</text>";
        out += strf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.0f\"/>", label_w,
                    y + (ROW_HEIGHT - BAR_HEIGHT) / 2, bar, BAR_HEIGHT);
        out += strf("<text x=\"%.1f\" y=\"%.1f\">%lld</text></g>\n", label_w + bar + PAD / 2, y + 15, row.bytes);
        y += ROW_HEIGHT;
    }
    out += "</svg>\n";
    return out;
}

void html_page(const Report& report, const std::function<void(std::string_view)>& write) {
    write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
          "<title>Hub mail report</title>\n<style>\n");
    write(STYLE);
    write("</style>\n</head>\n<body>\n<h1>Hub mail report</h1>\n");
    for (const LogReport& log : report.logs) {
        write("<section class=\"log\">\n<h2>" + html_escaped(log.title + " " + shown(log.path)) + "</h2>\n");
        write("<p class=\"totals\">" + plural(log.mails, "mail", "mails") + ", " + plural(log.bytes, "byte", "bytes") +
              "</p>\n");
        for (const Table& table : log.tables) {
            if (table.rows.empty()) continue;
            write("<h3>" + html_escaped(table.title) + "</h3>\n");
            write(html_table(table));
            write(svg_chart(table));
        }
        write("</section>\n");
    }
    std::string note = not_understood_line(report.not_understood());
    note.pop_back();  // its line feed
    write("<p class=\"note\">" + html_escaped(note) + "</p>\n</body>\n</html>\n");
}

bool write_html_report(const std::string& path, const Report& report, std::string& error) {
    PageFile page(path);
    html_page(report, [&](std::string_view text) { page.write(text); });
    if (page.commit()) return true;
    error = strf("cannot write HTML page %s: %s", path.c_str(), dosfs::error_text(page.error()).c_str());
    return false;
}

}  // namespace hubstat
