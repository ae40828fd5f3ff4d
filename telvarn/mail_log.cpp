// mail_log.cpp - formats and classes of the mail log's lines.
//
// May touch: nothing (pure text work).
// Reports: nothing.
#include "telvarn/mail_log.h"

#include <cctype>
#include <limits>

#include <algorithm>

#include "common/logs.h"

namespace telvarn {
namespace {

constexpr std::string_view SITE = " Site: ";

// The standard decimal conversion (blanks skipped, a sign, digits; beyond
// the range the largest value of that sign), read as far as it goes, so
// that it also serves a line that stays in its file.
long long number_at(const mvk::LineText& line, size_t from) {
    enum { Blanks, Digits } state = Blanks;
    bool negative = false, beyond = false;
    unsigned long long magnitude = 0;
    line.each_char(from, [&](char c) {
        if (state == Blanks && std::isspace(static_cast<unsigned char>(c))) return true;
        if (state == Blanks && (c == '+' || c == '-')) {
            negative = c == '-';
            state = Digits;
            return true;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        state = Digits;
        const unsigned long long largest = negative ? 1ULL << 63 : (1ULL << 63) - 1, digit = c - '0';
        if (magnitude > (largest - digit) / 10)
            beyond = true;
        else if (!beyond)
            magnitude = magnitude * 10 + digit;
        return true;
    });
    if (beyond) return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

long long value_behind_last(const mvk::LineText& line, std::string_view key) {
    size_t at = line.rfind(key);
    return at == mvk::LineText::npos ? 0 : number_at(line, at + key.size());
}

}  // namespace

std::string log_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

// The mail log's lines are fixed texts, exact on purpose, spelling and language included; the Telvarn scan,
// summary and run tests and hubstat's readers pin them.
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

Amount get_amount_line(std::string_view line, LineKind kind) { return get_amount_line(mvk::LineText(line), kind); }

Amount get_amount_line(const mvk::LineText& line, LineKind kind) {
    Amount amount;
    // A mail line's recipient follows the site; a total line's the head.
    const size_t search_from = kind == LineKind::Mail ? mvk::DATE_STAMP_LEN + SITE.size() : 0;
    size_t to_at = line.find("To: ", search_from);
    size_t comma = to_at == mvk::LineText::npos ? to_at : line.find(",", to_at + 4);
    if (comma != mvk::LineText::npos) {
        amount.has_user = true;
        amount.user_size = comma - to_at - 4;
        amount.user = line.text(to_at + 4, to_at + 4 + std::min(amount.user_size, USER_MOST));
        if (amount.user_size <= USER_MOST) {
            while (amount.user.size() > 1 && amount.user.back() == ' ') amount.user.pop_back();
            amount.user_size = amount.user.size();
        }
    }
    amount.value = value_behind_last(line, kind == LineKind::Total ? ", Sum: " : ", Len: ");
    return amount;
}

}  // namespace telvarn
