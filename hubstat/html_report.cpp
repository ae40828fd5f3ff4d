// html_report.cpp - HTML tables, SVG charts and the page around them.
//
// May touch: the HTML page named by --html, through PageFile (its temporary
// file "OUT.$$$").
// Reports: nothing (failures go back to the caller as text).
#include "hubstat/html_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/platform/dosfs.h"

#include "common/screen.h"

#include "hubstat/names.h"
#include "hubstat/page_file.h"
#include "hubstat/text_report.h"

namespace hubstat {
namespace {

using mvk::strf;

// html_page() writes this as it stands into the style element. The class names must match those
// that the functions below put out, and the font sizes of svg text belong to GLYPH_WIDTH (12px)
// and LINE_GLYPH (16px): a change of one without the other makes labels overlap or leaves gaps.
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
    "figure.timeline{margin:.6em 0 1.2em}\n"
    "svg.timeline{width:100%;max-width:48em;margin:0}\n"
    "svg.timeline text{font-size:16px}\n"
    "svg.timeline text.title{font-family:sans-serif;font-weight:bold}\n"
    "td.key{white-space:nowrap}\n"
    "svg.timeline .axis{stroke:#666;stroke-width:1}\n"
    "svg.timeline .grid{stroke:#ddd;stroke-width:1}\n"
    "svg.timeline polyline,svg.key line{fill:none;stroke-width:2.5}\n"
    "ul.legend{display:flex;flex-wrap:wrap;gap:.3em 1.4em;list-style:none;padding:0;margin:.4em 0 0}\n"
    "ul.legend li{display:flex;align-items:center;gap:.4em;overflow-wrap:anywhere}\n"
    "svg.key{display:inline-block;flex:none;margin:0}\n"
    "p.totals,p.note,p.period,p.made,ul.sources{color:#555}\n"
    "@media (max-width:40em){body{margin:.5em auto;padding:0 .5em}th,td{padding:.15em .4em}}\n";

// Bar chart geometry, in pixels; labels and values are set in a 12 px
// monospace font, about 7.2 px per character.
constexpr double CHART_WIDTH = 900, ROW_HEIGHT = 22, BAR_HEIGHT = 14, GLYPH_WIDTH = 7.2, PAD = 8;
// The ellipsis counts as one of these characters, so a shortened name keeps 31 of its own.
constexpr size_t LABEL_CHARS = 32;  // longer names are shortened in the charts only

// Timeline geometry, in the units of its viewBox (the picture scales to
// the page's width, a phone's too): the title above the plot area, the
// value labels left of it, the period labels below.  Labels are set in a
// 16 px monospace font, about 9.6 units per character.
constexpr double LINE_WIDTH = 640, LINE_HEIGHT = 340, TOP = 44, BOTTOM = 34, LINE_GLYPH = 9.6, TITLE_Y = 22;
// COLOURS and DASHES have nine entries each: eight for these sites and the last for the line of
// the rest. Raising this number needs more entries there, or lines begin to share a look.
constexpr size_t LINES = 8;  // sites drawn one by one; the rest as one line
const char* const COLOURS[] = {"#4a78b5", "#d1603d", "#3f9b5a", "#9b59b6", "#c9a227", "#1f9bb0", "#b5466b", "#6d6d2f",
                               "#888888"};
// Lines that lie on top of each other stay visible: the first is solid and
// each later one, drawn over it, has gaps of its own and a marker of
// another size or fill; the legend shows the same.
const char* const DASHES[] = {"", "9 5", "3 4", "14 4 3 4", "6 6", "18 5", "2 6", "10 3 3 3 3 3", "5 3"};
// The radius is in viewBox units. A hollow marker is drawn as a ring, so a smaller filled one
// beneath it can still be seen.
struct Marker {
    double radius;
    bool hollow;
};
const Marker MARKERS[] = {{3.5, false}, {6, true}, {4.5, false}, {8, true}, {3, false}, {10, true}};

// Past the end of the table the last colour is used again, whereas dash_of() and marker_of() start
// over from the first entry.
const char* colour_of(size_t line) { return COLOURS[std::min(line, sizeof COLOURS / sizeof COLOURS[0] - 1)]; }
const char* dash_of(size_t line) { return DASHES[line % (sizeof DASHES / sizeof DASHES[0])]; }
const Marker& marker_of(size_t line) { return MARKERS[line % (sizeof MARKERS / sizeof MARKERS[0])]; }

// A solid line has an empty entry and gets no attribute. The leading space lets callers append the
// result directly after another attribute.
std::string dash_attribute(size_t line) {
    return *dash_of(line) ? strf(" stroke-dasharray=\"%s\"", dash_of(line)) : std::string();
}

// The circle element is left open so that a tooltip can go inside it; the caller must add
// "</circle>".
std::string marker(size_t line, double x, double y) {
    const Marker& m = marker_of(line);
    return m.hollow ? strf("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\">",
                           x, y, m.radius, colour_of(line))
                    : strf("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\">", x, y, m.radius, colour_of(line));
}
// This is both the label of the collected line and its key in Lines::bytes.
const char* const OTHER_SITES = "(other sites)";

std::string number(long long n) { return strf("%lld", n); }

// Only exactly 1 takes the singular, so 0 gives "0 mails".
std::string plural(long long n, const char* one, const char* many) {
    return strf("%lld %s", n, n == 1 ? one : many);
}

// The length is counted with width(), not in bytes, since names may hold multi-byte characters and
// the ellipsis itself takes three bytes. The result is not escaped yet; callers pass it through
// html_escaped().
std::string chart_label(const std::string& name) {
    const std::string text = shown(name);
    if (width(text) <= LABEL_CHARS) return text;
    return first_chars(text, LABEL_CHARS - 1) + "\xE2\x80\xA6";  // ellipsis
}

// Escapes `text` itself, so callers pass it raw; text escaped before would show its entities on
// the page. `cls` goes in unescaped and must be a plain class name.
std::string cell(const std::string& text, const char* cls) {
    return strf("<td class=\"%s\">", cls) + html_escaped(text) + "</td>";
}

// A table wider than the page scrolls within its own box instead of widening the page.
std::string scrolling(const std::string& table) { return "<div class=\"scroll\">\n" + table + "</div>\n"; }

// Traffic per period of each drawn line.
struct Lines {
    // The position in this list selects colour, dashes and marker, both in the picture and in the
    // legend.
    std::vector<std::string> names;
    // A period without traffic has no entry here; svg_timeline() draws it as 0.
    std::map<std::string, std::map<std::string, long long>> bytes;  // name -> period -> bytes
    // The largest figure of one line in one period, from which the value axis is made.
    long long most = 0;
};

// Takes the first LINES sites in the order of report.sites and sums the rest per period: of ten
// sites, eight get a line and two share one. svg_timeline() and timeline_legend() each call this;
// the same report gives the same order, so the legend matches the picture.
Lines timeline_lines(const Report& report) {
    Lines out;
    for (size_t i = 0; i < report.sites.size() && i < LINES; ++i) out.names.push_back(report.sites[i]);
    // With exactly LINES sites nothing is left over and no collected line is added.
    const bool others = report.sites.size() > LINES;
    if (others) out.names.push_back(OTHER_SITES);
    for (const TrafficRow& t : report.traffic) {
        // When the collected line exists its name is the last one and is kept out of the search,
        // since it is not a site. A failed search returns the shortened end, which is why the same
        // end stands on both sides.
        const bool drawn = std::find(out.names.begin(), out.names.end() - (others ? 1 : 0), t.site) !=
                           out.names.end() - (others ? 1 : 0);
        // The map makes a missing figure as 0, so the first row of a period needs no special case.
        long long& b = out.bytes[drawn ? t.site : OTHER_SITES][t.period];
        // Several sites add up in the collected line; the sum stops at the limit of the type
        // instead of overflowing. Taking the maximum after each addition is enough, because the
        // sums only grow.
        b = saturated_sum(b, t.bytes());
        out.most = std::max(out.most, b);
    }
    return out;
}

// A value label: the figure in the axis's unit with the one decimal that
// steps below 1 need ("1.5 KiB"), none where it is whole ("2 KiB").
std::string axis_label(double in_unit, const char* unit) {
    // Zero is the same in any unit, so it carries none.
    if (in_unit == 0) return "0";
    std::string figure = strf("%.1f", in_unit);
    // "2.0" is cut to "2", while "1.5" stays as it is.
    if (figure.size() > 2 && figure.compare(figure.size() - 2, 2, ".0") == 0) figure.resize(figure.size() - 2);
    return figure + " " + unit;
}

}  // namespace

// Example: 5000 bytes are 4.88 KiB. The step grows from 0.1 over 0.2 and 0.5 to 1, where five
// steps are enough, so the labels run from "0" to "5 KiB" and `step` is 1024 bytes. A largest
// value of 0 is treated as 1 byte, so there is at least one step and svg_timeline() can divide by
// the top value.
ValueAxis value_axis(long long most) {
    static const char* const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // The unit of the labels: the largest power of 1024 not above the
    // largest value, so that the figures run from 1 to 1023.
    const double largest = static_cast<double>(std::max(most, 1LL));
    // `unit` and `scale` move together: each turn of the loop multiplies by 1024 and goes one name
    // further, stopping at the last name.
    size_t unit = 0;
    double scale = 1;
    while (unit + 1 < sizeof UNITS / sizeof UNITS[0] && largest >= scale * 1024) scale *= 1024, ++unit;
    const double m = largest / scale;
    // The smallest round step (1, 2 or 5 times a power of ten, whole bytes
    // in B) that reaches the largest value in at most five steps.
    double step = unit == 0 ? 1 : 0.1;
    // The factors 2, 2.5 and 2 in turn lead from 1 to 2, 5 and 10, then start again. The small
    // amount taken off keeps a rounding error in the division, such as 5.0000000001, from asking
    // for one more step; the count of steps below must use the same formula.
    for (int k = 0; std::ceil(m / step - 1e-9) > 5; ++k) step = (k % 3 == 1 ? 2.5 : 2) * step;
    ValueAxis axis;
    axis.steps = static_cast<int>(std::ceil(m / step - 1e-9));
    // The labels are in the chosen unit, but the step is given back in bytes, because the caller
    // places byte counts against it.
    axis.step = step * scale;
    // Both ends are included, so there is one label more than there are steps; svg_timeline()
    // indexes them that way.
    for (int k = 0; k <= axis.steps; ++k) axis.labels.push_back(axis_label(step * k, UNITS[unit]));
    return axis;
}

// Quotes are escaped too, because the result also goes into attributes such as aria-label. Each
// character is looked at once, so the ampersand of an inserted entity is not escaped again.
// Multi-byte characters pass unchanged.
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

// The totals are summed from the rows shown. Without `with_totals` the footer is left out, as for
// the tables of top senders and recipients.
std::string html_table(const Table& table, bool with_totals) {
    const Row all = totals(table.rows);
    std::string out = "<table>\n<thead><tr><th>" + html_escaped(table.heading) +
                      "</th><th class=\"n\">Mails</th><th class=\"n\">Bytes</th><th class=\"n\">Share</th></tr>"
                      "</thead>\n<tbody>\n";
    for (const Row& row : table.rows) {
        // The shares refer to share_base(table), which need not be the sum of these rows; the
        // footer takes its total as a share of itself.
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

// A first pass over the rows measures the widest label and value, since all bars must start at the
// same x and the longest one must leave room for its figure. The second pass draws. The chart uses
// the same rows as html_table().
std::string svg_chart(const Table& table) {
    size_t label_chars = 1, value_chars = 1;
    long long most = 0;
    for (const Row& row : table.rows) {
        label_chars = std::max(label_chars, width(chart_label(row.name)));
        value_chars = std::max(value_chars, human_bytes(row.bytes).size());
        most = std::max(most, row.bytes);
    }
    // Example: a longest label of 10 characters takes 72 + 16 = 88 pixels. With values of 8
    // characters, 57.6 + 16 = 73.6, the bars get 900 - 88 - 73.6 = 738.4.
    const double label_w = static_cast<double>(label_chars) * GLYPH_WIDTH + 2 * PAD;
    const double value_w = static_cast<double>(value_chars) * GLYPH_WIDTH + 2 * PAD;
    // The bars keep at least 100 pixels whatever the text needs; the chart's width is summed
    // afterwards, so it grows when this limit applies.
    const double bar_area = std::max(CHART_WIDTH - label_w - value_w, 100.0);
    const double chart_w = label_w + bar_area + value_w;
    // The 4 extra pixels are 2 above the first row, where `y` starts, and 2 below the last: three
    // rows give 70.
    const double chart_h = static_cast<double>(table.rows.size()) * ROW_HEIGHT + 4;

    std::string out = strf("<svg class=\"chart\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
                           "aria-label=\"",
                           chart_w, chart_h, chart_w, chart_h) +
                      html_escaped("Bytes, " + table.title) + "\">\n";
    double y = 2;
    for (const Row& row : table.rows) {
        // The largest row fills the whole bar area and the others are in proportion. When all rows
        // are 0 there is nothing to divide by and the bars have no width.
        const double bar = most > 0 ? bar_area * static_cast<double>(row.bytes) / static_cast<double>(most) : 0;
        // The tooltip holds the full name and the exact byte count, as the label may be shortened
        // and the visible figure is rounded.
        out += "<g class=\"bar\"><title>" +
               html_escaped(shown(row.name) + ": " + plural(row.mails, "mail", "mails") + ", " +
                            plural(row.bytes, "byte", "bytes")) +
               "</title>";
        // The text is anchored at its end, so labels of any length stop PAD pixels before the
        // bars.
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

// The steps build on each other: the lines give the largest value, that gives the axis, the axis
// labels give the left margin, and only then is the width of the plot known. Everything drawn
// after that goes through x_of() and y_of().
std::string svg_timeline(const Report& report) {
    const Lines lines = timeline_lines(report);
    const size_t periods = report.periods.size();
    const ValueAxis axis = value_axis(lines.most);
    const double top_value = axis.step * axis.steps;
    // Margins that hold the labels: the widest value label left of the
    // plot, half a period label right of it (the last one is centred on
    // the plot's right end).
    size_t value_chars = 1, period_chars = 1;
    for (const std::string& l : axis.labels) value_chars = std::max(value_chars, l.size());
    for (const std::string& p : report.periods) period_chars = std::max(period_chars, p.size());
    // The labels end 6 units left of the plot, so 8 units stay free at the picture's edge. "1.5
    // KiB" has 7 characters and needs 67.2 + 14 = 81.2.
    const double left = static_cast<double>(value_chars) * LINE_GLYPH + 14;
    const double period_w = static_cast<double>(period_chars) * LINE_GLYPH;
    const double right = period_w / 2 + 8;
    const double plot_w = LINE_WIDTH - left - right, plot_h = LINE_HEIGHT - TOP - BOTTOM;
    // Periods are spread evenly from edge to edge by their position in report.periods. A single
    // one stands in the middle, which also avoids dividing by zero.
    auto x_of = [&](size_t i) {
        return periods <= 1 ? left + plot_w / 2 : left + plot_w * static_cast<double>(i) / static_cast<double>(periods - 1);
    };
    // In SVG y grows downwards, so 0 lies at the bottom of the plot (306) and the top value at TOP
    // (44).
    auto y_of = [&](double v) { return TOP + plot_h - plot_h * v / top_value; };

    const std::string title = strf("Bytes per %s and site, sent and received", period_name(report.by));
    std::string out = strf("<svg class=\"timeline\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                           "preserveAspectRatio=\"xMinYMin meet\" role=\"img\" aria-label=\"%s\">\n",
                           LINE_WIDTH, LINE_HEIGHT, LINE_WIDTH, LINE_HEIGHT, html_escaped(title).c_str());
    out += "<title>" + html_escaped(title) + "</title>\n";
    out += strf("<text class=\"title\" x=\"%.1f\" y=\"%.1f\">", 4.0, TITLE_Y) + html_escaped(title) + "</text>\n";
    // Axes, grid lines at the round steps of the value axis with their
    // labels, and period labels: as many as fit side by side, the first
    // and the last always.
    out += "<g class=\"axes\">\n";
    for (int k = 0; k <= axis.steps; ++k) {
        const double y = y_of(axis.step * k);
        out += strf("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", left, y, left + plot_w, y);
        out += strf("<text class=\"y-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", left - 6, y + 5) +
               html_escaped(axis.labels[static_cast<size_t>(k)]) + "</text>\n";
    }
    out += strf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", left, TOP, left, TOP + plot_h);
    out += strf("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", left, TOP + plot_h,
                left + plot_w, TOP + plot_h);
    // One label more fits than there are gaps between them. With 7-character periods and value
    // labels the plot is 517.2 wide and a label with its space takes 86.4, so 5 gaps fit and 6
    // labels. The minimum of 2 keeps the divisor in the next line above zero.
    const size_t fit = std::max<size_t>(2, static_cast<size_t>(plot_w / (period_w + LINE_GLYPH * 2)) + 1);
    // This is (periods - 1) / (fit - 1) rounded up: 24 periods with room for 6 labels give 23 / 5,
    // so every 5th is labelled.
    const size_t every = periods > fit ? (periods - 1 + fit - 2) / (fit - 1) : 1;
    std::vector<size_t> labelled;
    for (size_t i = 0; i < periods; i += every) labelled.push_back(i);
    // Continuing the example, the loop labels 0, 5, 10, 15 and 20. Period 23 is only 67.5 units
    // from 20, less than 86.4, so 20 is dropped and 23 added. The check for no periods must come
    // first, as back() needs an element.
    if (periods > 0 && labelled.back() != periods - 1) {
        // The last period is always labelled; a label too close to it gives way.
        while (labelled.size() > 1 && x_of(periods - 1) - x_of(labelled.back()) < period_w + LINE_GLYPH * 2)
            labelled.pop_back();
        labelled.push_back(periods - 1);
    }
    for (size_t i : labelled)
        out += strf("<text class=\"x-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", x_of(i),
                    TOP + plot_h + 24) +
               html_escaped(report.periods[i]) + "</text>\n";
    out += "</g>\n";
    // One line per site, a marker per period with its figure as a tooltip.
    for (size_t s = 0; s < lines.names.size(); ++s) {
        const std::string& name = lines.names[s];
        // A site without any traffic entry is still drawn, as a flat line at 0, so the lines and
        // the legend entries stay in step.
        const auto found = lines.bytes.find(name);
        std::string points, dots;
        for (size_t i = 0; i < periods; ++i) {
            // A period missing for this site counts as 0 and still gets a point; leaving it out
            // would join its neighbours with a line that hides the gap.
            long long v = 0;
            if (found != lines.bytes.end()) {
                const auto p = found->second.find(report.periods[i]);
                if (p != found->second.end()) v = p->second;
            }
            const double y = y_of(static_cast<double>(v));
            points += strf("%s%.1f,%.1f", i ? " " : "", x_of(i), y);
            // Closes the circle that marker() left open. With a single period the polyline has one
            // point and draws no line, so the marker alone shows the figure.
            dots += marker(s, x_of(i), y) + "<title>" +
                    html_escaped(shown(name) + ", " + report.periods[i] + ": " + plural(v, "byte", "bytes")) +
                    "</title></circle>";
        }
        out += "<g class=\"series\"><title>" + html_escaped(shown(name)) + "</title>";
        // SVG paints in document order: the markers come after their own line and lie on top of
        // it, and a later site is painted over the earlier ones.
        out += strf("<polyline points=\"%s\" stroke=\"%s\"%s/>", points.c_str(), colour_of(s), dash_attribute(s).c_str()) +
               dots + "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

// Must number the lines exactly as svg_timeline() does, since the index alone links a name to its
// colour, dashes and marker. Long names are shortened here; the tooltip of the line has them in
// full.
std::string timeline_legend(const Report& report) {
    const Lines lines = timeline_lines(report);
    std::string out = "<ul class=\"legend\">\n";
    for (size_t s = 0; s < lines.names.size(); ++s) {
        out += "<li><svg class=\"key\" width=\"48\" height=\"20\" viewBox=\"0 0 48 20\" aria-hidden=\"true\">";
        out += strf("<line x1=\"2\" y1=\"10\" x2=\"46\" y2=\"10\" stroke=\"%s\"%s/>", colour_of(s),
                    dash_attribute(s).c_str()) +
               marker(s, 24, 10) + "</circle></svg>" + html_escaped(chart_label(lines.names[s])) + "</li>\n";
    }
    return out + "</ul>\n";
}

// Hands the page to `write` piece by piece, in page order, so it need not be held in memory as a
// whole. It learns nothing of a failed write; write_html_report() finds that out at the commit.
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
    // Without traffic the whole section goes, so the timeline is never drawn with no rows behind
    // it.
    if (!report.traffic.empty()) {
        write("<section class=\"traffic\">\n<h2>" + html_escaped(strf("Traffic per %s and site", period_name(report.by))) +
              "</h2>\n");
        write("<figure class=\"timeline\">\n" + svg_timeline(report) + timeline_legend(report) + "</figure>\n");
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
            // An empty table would leave a heading over nothing and a chart without bars.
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
    // The flag decides, not the number of rows: when it is set and there are no refusals, the
    // table appears with its header only.
    if (report.has_refusals) {
        write("<section class=\"refusals\">\n<h2>Wall refusals per site and sender</h2>\n");
        std::string table = "<table>\n<thead><tr><th>Site</th><th>Sender</th><th class=\"n\">Refusals</th></tr>"
                            "</thead>\n<tbody>\n";
        for (const RefusalRow& r : report.refusals)
            table += "<tr>" + cell(shown(r.site), "name") + cell(shown(r.sender), "name") + cell(number(r.refusals), "n") +
                     "</tr>\n";
        write(scrolling(table + "</tbody>\n</table>\n") + "</section>\n");
    }
    // The sentence is the one not_understood_line() makes, so its wording is kept in one place. It
    // must end in a line feed, because the last character is removed unseen.
    std::string note = not_understood_line(report.not_understood);
    note.pop_back();  // its line feed
    write("<p class=\"note\">" + html_escaped(note) + "</p>\n</body>\n</html>\n");
}

// Failures while the pieces are written are not checked one by one; commit() gives the verdict for
// the whole page. `error` is set only when the result is false.
bool write_html_report(const std::string& path, const Report& report, std::string& error) {
    PageFile page(path);
    html_page(report, [&](std::string_view text) { page.write(text); });
    if (page.commit()) return true;
    error = strf("cannot write HTML page %s: %s", path.c_str(), dosfs::error_text(page.error()).c_str());
    return false;
}

}  // namespace hubstat
