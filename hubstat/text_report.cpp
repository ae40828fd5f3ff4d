// text_report.cpp - aligned plain-text tables.
#include "hubstat/text_report.h"

#include <algorithm>
#include <vector>

#include "common/screen.h"

#include "hubstat/names.h"

namespace hubstat {
namespace {

constexpr const char* GAP = "  ";

std::string padded_right(const std::string& text, size_t wide) {
    const size_t w = width(text);
    return w >= wide ? text : text + std::string(wide - w, ' ');
}

std::string padded_left(const std::string& text, size_t wide) {
    const size_t w = width(text);
    return w >= wide ? text : std::string(wide - w, ' ') + text;
}

std::string number(long long n) { return mvk::strf("%lld", n); }

}  // namespace

std::string text_table(const Table& table) {
    std::vector<std::string> names;
    names.reserve(table.rows.size());
    size_t name_w = width(table.heading), mails_w = 5, bytes_w = 5;  // "Mails", "Bytes"
    for (const Row& row : table.rows) {
        names.push_back(shown(row.name));
        name_w = std::max(name_w, width(names.back()));
        mails_w = std::max(mails_w, number(row.mails).size());
        bytes_w = std::max(bytes_w, number(row.bytes).size());
    }
    std::string out = padded_right(table.heading, name_w) + GAP + padded_left("Mails", mails_w) + GAP +
                      padded_left("Bytes", bytes_w) + "\n";
    out += std::string(name_w, '-') + GAP + std::string(mails_w, '-') + GAP + std::string(bytes_w, '-') + "\n";
    for (size_t i = 0; i < table.rows.size(); ++i) {
        // The last column is not padded on the right: no trailing blanks.
        out += padded_right(names[i], name_w) + GAP + padded_left(number(table.rows[i].mails), mails_w) + GAP +
               padded_left(number(table.rows[i].bytes), bytes_w) + "\n";
    }
    return out;
}

std::string not_understood_line(long long n) {
    return mvk::strf("%lld %s not understood\n", n, n == 1 ? "line" : "lines");
}

std::string text_report(const Report& report) {
    std::string out;
    for (const LogReport& log : report.logs) {
        out += mvk::strf("%s %s: %lld %s, %lld %s\n", log.title.c_str(), shown(log.path).c_str(), log.mails,
                         log.mails == 1 ? "mail" : "mails", log.bytes, log.bytes == 1 ? "byte" : "bytes");
        for (const Table& table : log.tables) {
            if (table.rows.empty()) continue;
            out += "\n" + table.title + "\n" + text_table(table);
        }
        out += "\n";
    }
    out += not_understood_line(report.not_understood());
    return out;
}

}  // namespace hubstat
