// mail_log.cpp - formats and classes of the mail log's lines.
#include "telvarn/mail_log.h"

#include <cstdlib>

#include "common/logs.h"

namespace telvarn {
namespace {

constexpr std::string_view SITE = " Site: ";

// The standard decimal conversion: blanks skipped, a sign, digits.
long long number_at(std::string_view text) {
    const std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

long long value_behind_last(std::string_view line, std::string_view key) {
    size_t at = line.rfind(key);
    return at == std::string_view::npos ? 0 : number_at(line.substr(at + key.size()));
}

}  // namespace

std::string log_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

std::string mail_line(const std::string& date, std::string_view site, std::string_view to, std::string_view from,
                      long long len) {
    return date + std::string(SITE) + log_text(site) + ", To: " + log_text(to) + ", From: " + log_text(from) +
           ", Len: " + std::to_string(len) + "\n";
}

std::string failed_mail_line(const std::string& date, std::string_view site, std::string_view to) {
    return date + std::string(SITE) + log_text(site) + ", To: " + log_text(to) + ", From: FERR, Len: 0\n";
}

std::string block_head(const std::string& date) { return "\nAmount:________" + date + "\n"; }

std::string total_line(const std::string& name, long long sum) {
    return "Total:   To: " + log_text(name) + ", Sum: " + std::to_string(sum) + "\n";
}

LineKind kind_of(std::string_view line) {
    if (line.starts_with("Amount:")) return LineKind::BlockHead;
    if (line.starts_with("Total:")) return LineKind::Total;
    if (mvk::begins_with_date_stamp(line) && line.substr(mvk::DATE_STAMP_LEN).starts_with(SITE)) return LineKind::Mail;
    return LineKind::Other;
}

Amount get_amount_line(std::string_view line, LineKind kind) {
    Amount a;
    // A mail line's recipient follows the site; a total line's the head.
    const size_t from = kind == LineKind::Mail ? mvk::DATE_STAMP_LEN + SITE.size() : 0;
    size_t to = line.find("To: ", from);
    size_t comma = to == std::string_view::npos ? to : line.find(',', to + 4);
    if (comma != std::string_view::npos) {
        a.has_user = true;
        a.user = std::string(line.substr(to + 4, comma - to - 4));
        while (a.user.size() > 1 && a.user.back() == ' ') a.user.pop_back();
    }
    a.value = value_behind_last(line, kind == LineKind::Total ? ", Sum: " : ", Len: ");
    return a;
}

}  // namespace telvarn
