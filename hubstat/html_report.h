// html_report.h - the report as one self-contained HTML page.
//
// The page carries the report's head (period covered, time made, what was
// read), an inline SVG chart of the traffic over time with one line per
// site (a title, axes, dates, a legend that wraps), the traffic table, each log's tables (each
// followed by an inline SVG chart of horizontal bars), the top-N tables and
// the wall refusals.  The style sheet is inline; the page has no scripts
// and loads nothing; it fits a phone's width (viewport, tables that
// scroll, charts that scale).  Every name is escaped.  The page is written
// crash-safe through a PageFile.
//
// May touch: nothing itself (declarations; see html_report.cpp).
// Reports: nothing itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hubstat/report.h"

namespace hubstat {

// `text` with &, <, >, " and ' as character references.
std::string html_escaped(std::string_view text);

std::string html_table(const Table& table, bool totals = true);
std::string svg_chart(const Table& table);
// The value axis of the traffic chart: a round top just above `most`
// bytes, reached in at most five round steps (1, 2 or 5 times a power of
// ten in the unit of the labels: B, KiB, MiB, ...), and the label of each
// grid line from 0 up ("0", "1 KiB", "2 KiB").
struct ValueAxis {
    double step = 1;  // bytes
    int steps = 1;
    std::vector<std::string> labels;  // steps + 1
};
ValueAxis value_axis(long long most);

// Traffic over time, one line per site (the busiest; the rest as one),
// titled with what it counts; its legend, a list that wraps.
std::string svg_timeline(const Report& report);
std::string timeline_legend(const Report& report);

// The page, piece by piece.
void html_page(const Report& report, const std::function<void(std::string_view)>& write);

// Writes the page to DOS path `path`; false with `error` naming the file
// and the cause, and then the file is as it was.
bool write_html_report(const std::string& path, const Report& report, std::string& error);

}  // namespace hubstat
