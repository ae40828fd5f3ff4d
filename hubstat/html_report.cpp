// html_report.cpp - HTML tables, SVG charts and the page around them.
//
// May touch: the HTML page named by --html, through PageFile (its temporary
// file "OUT.$$$").
// Reports: nothing (failures go back to the caller as text).
#include "hubstat/html_report.h"

#include <algorithm>
#include <map>

#include "common/platform/dosfs.h"

#include "common/screen.h"

#include "hubstat/names.h"
#include "hubstat/page_file.h"
#include "hubstat/text_report.h"

namespace hubstat {
namespace {

using mvk::strf;

const char* const STYLE =
    "body{font-family:sans-serif;margin:1em auto;padding:0 1em;color:#222;background:#fff;max-width:60em}\n"
    "h1{font-size:1.5em}\n"
    "h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc;overflow-wrap:anywhere}\n"
    "h3{font-size:1em;margin-bottom:.3em}\n"
    ".scroll{overflow-x:auto;max-width:100%}\n"
    "table{border-collapse:collapse}\n"
    "th,td{padding:.15em .8em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}\n"
    "th{border-bottom:2px solid #999}\n"
    "tfoot td{border-top:2px solid #999;font-weight:bold}\n"
    "td.name{max-width:36em;overflow-wrap:anywhere}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    "tbody tr:nth-child(even){background:#f4f6f9}\n"
    "svg{display:block;max-width:100%;height:auto;margin:.6em 0 1.2em}\n"
    "svg text{font-family:monospace;font-size:12px;fill:#222}\n"
    "svg.chart rect{fill:#4a78b5}\n"
    "svg.timeline{min-width:36em}\n"
    "svg.timeline text{font-size:15px}\n"
    "td.key{white-space:nowrap}\n"
    "svg.timeline .axis{stroke:#666;stroke-width:1}\n"
    "svg.timeline .grid{stroke:#ddd;stroke-width:1}\n"
    "svg.timeline polyline{fill:none;stroke-width:2}\n"
    "p.totals,p.note,p.period,p.made,ul.sources{color:#555}\n"
    "@media (max-width:40em){body{margin:.5em auto;padding:0 .5em}th,td{padding:.15em .4em}}\n";

// Bar chart geometry, in pixels; labels and values are set in a 12 px
// monospace font, about 7.2 px per character.
constexpr double CHART_WIDTH = 900, ROW_HEIGHT = 22, BAR_HEIGHT = 14, GLYPH_WIDTH = 7.2, PAD = 8;
constexpr size_t LABEL_CHARS = 32;  // longer names are shortened in the charts only

// Timeline geometry: plot area inside margins for the axis labels.
constexpr double LINE_WIDTH = 900, LINE_HEIGHT = 330, LEFT = 96, RIGHT = 24, TOP = 16, BOTTOM = 48;
constexpr size_t LINES = 8;  // sites drawn one by one; the rest as one line
const char* const COLOURS[] = {"#4a78b5", "#d1603d", "#3f9b5a", "#9b59b6", "#c9a227", "#1f9bb0", "#b5466b", "#6d6d2f",
                               "#888888"};
const char* const OTHER_SITES = "(other sites)";

std::string number(long long n) { return strf("%lld", n); }

std::string plural(long long n, const char* one, const char* many) {
    return strf("%lld %s", n, n == 1 ? one : many);
}

std::string chart_label(const std::string& name) {
    const std::string text = shown(name);
    if (width(text) <= LABEL_CHARS) return text;
    return first_chars(text, LABEL_CHARS - 1) + "\xE2\x80\xA6";  // ellipsis
}

std::string cell(const std::string& text, const char* cls) {
    return strf("<td class=\"%s\">", cls) + html_escaped(text) + "</td>";
}

std::string scrolling(const std::string& table) { return "<div class=\"scroll\">\n" + table + "</div>\n"; }

// Traffic per period of each drawn line.
struct Lines {
    std::vector<std::string> names;
    std::map<std::string, std::map<std::string, long long>> bytes;  // name -> period -> bytes
    long long most = 0;
};

Lines timeline_lines(const Report& report) {
    Lines out;
    for (size_t i = 0; i < report.sites.size() && i < LINES; ++i) out.names.push_back(report.sites[i]);
    const bool others = report.sites.size() > LINES;
    if (others) out.names.push_back(OTHER_SITES);
    for (const TrafficRow& t : report.traffic) {
        const bool drawn = std::find(out.names.begin(), out.names.end() - (others ? 1 : 0), t.site) !=
                           out.names.end() - (others ? 1 : 0);
        long long& b = out.bytes[drawn ? t.site : OTHER_SITES][t.period];
        b = saturated_sum(b, t.bytes());
        out.most = std::max(out.most, b);
    }
    return out;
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

std::string html_table(const Table& table, bool with_totals) {
    const Row all = totals(table.rows);
    std::string out = "<table>\n<thead><tr><th>" + html_escaped(table.heading) +
                      "</th><th class=\"n\">Mails</th><th class=\"n\">Bytes</th><th class=\"n\">Share</th></tr>"
                      "</thead>\n<tbody>\n";
    for (const Row& row : table.rows) {
        out += "<tr>" + cell(shown(row.name), "name") + cell(number(row.mails), "n") +
               cell(human_bytes(row.bytes), "n") + cell(share(row.bytes, share_base(table)), "n") + "</tr>\n";
    }
    out += "</tbody>\n";
    if (with_totals)
        out += "<tfoot><tr>" + cell("Total", "name") + cell(number(all.mails), "n") + cell(human_bytes(all.bytes), "n") +
               cell(share(all.bytes, all.bytes), "n") + "</tr></tfoot>\n";
    out += "</table>\n";
    return out;
}

std::string svg_chart(const Table& table) {
    size_t label_chars = 1, value_chars = 1;
    long long most = 0;
    for (const Row& row : table.rows) {
        label_chars = std::max(label_chars, width(chart_label(row.name)));
        value_chars = std::max(value_chars, human_bytes(row.bytes).size());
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
        out += strf("<text x=\"%.1f\" y=\"%.1f\">", label_w + bar + PAD / 2, y + 15) + human_bytes(row.bytes) +
               "</text></g>\n";
        y += ROW_HEIGHT;
    }
    out += "</svg>\n";
    return out;
}

std::string svg_timeline(const Report& report) {
    const Lines lines = timeline_lines(report);
    const size_t periods = report.periods.size();
    const double legend_rows = static_cast<double>((lines.names.size() + 2) / 3);
    const double height = LINE_HEIGHT + legend_rows * 22 + 8;
    const double plot_w = LINE_WIDTH - LEFT - RIGHT, plot_h = LINE_HEIGHT - TOP - BOTTOM;
    // Grid lines at round figures: a step of 1, 2 or 5 times a power of ten.
    long long step = 1;
    while (step * 4 < lines.most) {
        if (step * 2 * 4 >= lines.most) step *= 2;
        else if (step * 5 * 4 >= lines.most) step *= 5;
        else step *= 10;
    }
    const double top_value = static_cast<double>(step) * 4;
    auto x_of = [&](size_t i) {
        return periods <= 1 ? LEFT + plot_w / 2 : LEFT + plot_w * static_cast<double>(i) / static_cast<double>(periods - 1);
    };
    auto y_of = [&](long long v) { return TOP + plot_h - plot_h * static_cast<double>(v) / top_value; };

    std::string out = strf("<svg class=\"timeline\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                           "role=\"img\" aria-label=\"Bytes per %s and site\">\n",
                           LINE_WIDTH, height, LINE_WIDTH, height, period_name(report.by));
    // Axes, grid lines with byte labels, and period labels (at most 8).
    out += "<g class=\"axes\">\n";
    for (int k = 0; k <= 4; ++k) {
        const long long v = step * k;
        const double y = y_of(v);
        out += strf("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", LEFT, y, LEFT + plot_w, y);
        out += strf("<text class=\"y-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", LEFT - 6, y + 4) +
               human_bytes(v) + "</text>\n";
    }
    out += strf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", LEFT, TOP, LEFT, TOP + plot_h);
    out += strf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", LEFT, TOP + plot_h,
                LEFT + plot_w, TOP + plot_h);
    const size_t every = periods > 8 ? (periods + 7) / 8 : 1;
    for (size_t i = 0; i < periods; i += every)
        out += strf("<text class=\"x-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", x_of(i),
                    TOP + plot_h + 22) +
               html_escaped(report.periods[i]) + "</text>\n";
    out += "</g>\n";
    // One line per site, a dot per period with its figure as a tooltip.
    for (size_t s = 0; s < lines.names.size(); ++s) {
        const std::string& name = lines.names[s];
        const char* colour = COLOURS[std::min(s, sizeof COLOURS / sizeof COLOURS[0] - 1)];
        const auto found = lines.bytes.find(name);
        std::string points, dots;
        for (size_t i = 0; i < periods; ++i) {
            long long v = 0;
            if (found != lines.bytes.end()) {
                const auto p = found->second.find(report.periods[i]);
                if (p != found->second.end()) v = p->second;
            }
            points += strf("%s%.1f,%.1f", i ? " " : "", x_of(i), y_of(v));
            dots += strf("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"><title>", x_of(i), y_of(v), colour) +
                    html_escaped(shown(name) + ", " + report.periods[i] + ": " + plural(v, "byte", "bytes")) +
                    "</title></circle>";
        }
        out += "<g class=\"series\"><title>" + html_escaped(shown(name)) + "</title>";
        out += strf("<polyline points=\"%s\" stroke=\"%s\"/>", points.c_str(), colour) + dots + "</g>\n";
    }
    // The legend, three sites a row.
    out += "<g class=\"legend\">\n";
    for (size_t s = 0; s < lines.names.size(); ++s) {
        const double x = LEFT + static_cast<double>(s % 3) * (plot_w / 3);
        const double y = LINE_HEIGHT + static_cast<double>(s / 3) * 22;
        const char* colour = COLOURS[std::min(s, sizeof COLOURS / sizeof COLOURS[0] - 1)];
        out += strf("<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"14\" fill=\"%s\"/>", x, y - 12, colour);
        out += strf("<text x=\"%.1f\" y=\"%.1f\">", x + 18, y) + html_escaped(chart_label(lines.names[s])) + "</text>\n";
    }
    out += "</g>\n</svg>\n";
    return out;
}

void html_page(const Report& report, const std::function<void(std::string_view)>& write) {
    write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
          "<title>Hub mail report</title>\n<style>\n");
    write(STYLE);
    write("</style>\n</head>\n<body>\n<h1>Hub mail report</h1>\n");
    write("<p class=\"period\">" +
          html_escaped(report.first.empty() ? "Period covered: no records"
                                            : "Period covered: " + report.first + " to " + report.last) +
          "</p>\n<p class=\"made\">" + html_escaped("Report made: " + report.made) + "</p>\n<ul class=\"sources\">\n");
    for (const std::string& source : report.sources) write("<li>" + html_escaped("Read: " + shown(source)) + "</li>\n");
    write("</ul>\n");
    if (!report.traffic.empty()) {
        write("<section class=\"traffic\">\n<h2>" + html_escaped(strf("Traffic per %s and site", period_name(report.by))) +
              "</h2>\n");
        write(scrolling(svg_timeline(report)));
        std::string table = "<table>\n<thead><tr><th>Period</th><th>Site</th><th class=\"n\">Sent</th>"
                            "<th class=\"n\">Sent bytes</th><th class=\"n\">Received</th><th class=\"n\">Received bytes</th>"
                            "<th class=\"n\">Bytes</th></tr></thead>\n<tbody>\n";
        for (const TrafficRow& t : report.traffic)
            table += "<tr>" + cell(t.period, "key") + cell(shown(t.site), "key") + cell(number(t.sent_mails), "n") +
                     cell(human_bytes(t.sent_bytes), "n") + cell(number(t.received_mails), "n") +
                     cell(human_bytes(t.received_bytes), "n") + cell(human_bytes(t.bytes()), "n") + "</tr>\n";
        write(scrolling(table + "</tbody>\n</table>\n") + "</section>\n");
    }
    for (const Section& section : report.sections) {
        write("<section class=\"log\">\n<h2>" + html_escaped(section.title) + "</h2>\n");
        write("<p class=\"totals\">" + plural(section.mails, "mail", "mails") + ", " + human_bytes(section.bytes) +
              "</p>\n");
        for (const Table& table : section.tables) {
            if (table.rows.empty()) continue;
            write("<h3>" + html_escaped(table.title) + "</h3>\n");
            write(scrolling(html_table(table)));
            write(svg_chart(table));
        }
        write("</section>\n");
    }
    if (!report.top_tables.empty()) {
        write("<section class=\"top\">\n<h2>Top senders and recipients</h2>\n");
        for (const Table& table : report.top_tables) {
            if (table.rows.empty()) continue;
            write("<h3>" + html_escaped(table.title) + "</h3>\n");
            write(scrolling(html_table(table, false)));
        }
        write("</section>\n");
    }
    if (report.has_refusals) {
        write("<section class=\"refusals\">\n<h2>Wall refusals per site and sender</h2>\n");
        std::string table = "<table>\n<thead><tr><th>Site</th><th>Sender</th><th class=\"n\">Refusals</th></tr>"
                            "</thead>\n<tbody>\n";
        for (const RefusalRow& r : report.refusals)
            table += "<tr>" + cell(shown(r.site), "name") + cell(shown(r.sender), "name") + cell(number(r.refusals), "n") +
                     "</tr>\n";
        write(scrolling(table + "</tbody>\n</table>\n") + "</section>\n");
    }
    std::string note = not_understood_line(report.not_understood);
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
