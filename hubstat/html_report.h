// html_report.h - the report as one self-contained HTML page.
//
// The page carries the same tables as the text report, each followed by an
// inline SVG chart of horizontal bars (bytes per name); the style sheet is
// inline, and the page has no scripts and loads nothing.  Every name is
// escaped.  The page is written crash-safe through a PageFile.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "hubstat/tally.h"

namespace hubstat {

// `text` with &, <, >, " and ' as character references.
std::string html_escaped(std::string_view text);

std::string html_table(const Table& table);
std::string svg_chart(const Table& table);

// The page, piece by piece.
void html_page(const Report& report, const std::function<void(std::string_view)>& write);

// Writes the page to DOS path `path`; false with `error` naming the file
// and the cause, and then the file is as it was.
bool write_html_report(const std::string& path, const Report& report, std::string& error);

}  // namespace hubstat
