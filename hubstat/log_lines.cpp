// log_lines.cpp - structural reading of accounting-log and mail-log lines.
//
// May touch: nothing (pure functions of one line).
// Reports: nothing.
#include "hubstat/log_lines.h"

#include <cstring>

namespace hubstat {
namespace {

// Length of the stamp that opens a dated line; the readers below use it as the offset of whatever
// follows, so it must agree with the positions checked in begins_with_date_stamp.
constexpr size_t STAMP = 17;  // "05-Mar-1994 14:07"

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A line shorter than `p` compares unequal, since substr stops at the end of `s`.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Exact, case-sensitive match: "mar" or "MAR" is no month here.
bool is_month(std::string_view m) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const char* name : MONTHS)
        if (m == name) return true;
    return false;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// An empty line counts as a summary line too, so callers get Summary for it and not an
// unrecognised line.
bool is_summary(std::string_view line) {
    return line.empty() || starts_with(line, "Amount:") || starts_with(line, "Total:");
}

// The number between `from` and the closing `close` text that ends the line.
bool closing_count(std::string_view line, size_t from, std::string_view close, long long& value) {
    // Both sizes are unsigned, so these tests must come before the subtractions, which would
    // otherwise wrap on a short line.
    if (from > line.size() || line.size() - from < close.size()) return false;
    const size_t end = line.size() - close.size();
    if (line.substr(end) != close) return false;
    return read_count(line.substr(from, end - from), value);
}

// DATE U: <user>, M: <recipients>, S: <site>, Len: <n>
bool internal_record(std::string_view line, AccountingLine& out) {
    // The outer separators are found first and the site last. In "05-Mar-1994 14:07 U: <anna>, M:
    // <bob>, S: <HUB>, Len: <512>" the user starts at 22 and ends at 26, the recipients start at
    // 33, the site separator is at 36 and the length separator at 46, which leaves a site of 46 -
    // 36 - 7 = 3 characters.
    constexpr std::string_view HEAD = " U: <", RECIPIENTS = ">, M: <", SITE = ">, S: <", LEN = ">, Len: <";
    const size_t user = STAMP + HEAD.size();
    const size_t user_end = line.find(RECIPIENTS, user);
    if (user_end == std::string_view::npos) return false;
    const size_t recipients = user_end + RECIPIENTS.size();
    // The last match is taken, so the same text inside an earlier field does not cut the line
    // short.
    const size_t len = line.rfind(LEN);
    if (len == std::string_view::npos || len < recipients) return false;
    if (!closing_count(line, len + LEN.size(), ">", out.bytes)) return false;
    if (len < SITE.size()) return false;
    // Searching back from here finds the last site separator that ends at or before `len`.
    // Recipients that contain the separator text stay whole, and the site's length below cannot go
    // negative.
    const size_t site = line.rfind(SITE, len - SITE.size());
    if (site == std::string_view::npos || site < recipients) return false;
    // `kind` is set only once every field has been found. A false return may leave `bytes` filled
    // in, so `kind` is what tells whether the line was understood.
    out.kind = AccountingLine::Internal;
    out.name = line.substr(user, user_end - user);
    out.recipients = line.substr(recipients, site - recipients);
    out.site = line.substr(site + SITE.size(), len - site - SITE.size());
    return true;
}

// DATE From: <address>, To: <recipients>, Laenge: <n>
bool routed_head(std::string_view line, AccountingLine& out) {
    constexpr std::string_view HEAD = " From: <", RECIPIENTS = ">, To: <", LEN = ">, Laenge: <";
    const size_t sender = STAMP + HEAD.size();
    const size_t sender_end = line.find(RECIPIENTS, sender);
    if (sender_end == std::string_view::npos) return false;
    const size_t len = line.rfind(LEN);
    // Rejects a length separator that overlaps the recipients separator; the subtraction for the
    // recipients relies on this.
    if (len == std::string_view::npos || len < sender_end + RECIPIENTS.size()) return false;
    // The charged length comes with the next line; this one stands in when
    // the summary has dropped that line.
    if (!closing_count(line, len + LEN.size(), ">", out.bytes)) return false;
    out.kind = AccountingLine::RoutedHead;
    out.name = line.substr(sender, sender_end - sender);
    out.recipients = line.substr(sender_end + RECIPIENTS.size(), len - sender_end - RECIPIENTS.size());
    return true;
}

// S: <site>, Len: <n>
bool routed_length(std::string_view line, AccountingLine& out) {
    // The caller has already matched HEAD. In "S: <HUB>, Len: <512>" the separator is at 7, so the
    // name is the 3 characters from 4.
    constexpr std::string_view HEAD = "S: <", LEN = ">, Len: <";
    const size_t len = line.rfind(LEN);
    if (len == std::string_view::npos || len < HEAD.size()) return false;
    if (!closing_count(line, len + LEN.size(), ">", out.bytes)) return false;
    out.kind = AccountingLine::RoutedLength;
    // The site goes into `name` here, whereas internal_record puts it into `site`.
    out.name = line.substr(HEAD.size(), len - HEAD.size());
    return true;
}

}  // namespace

// Checks the shape only: digits, separators and month name must be in place, but day, hour and
// minute are not range-checked. The size test comes first because the positions below reach up to
// 16.
bool begins_with_date_stamp(std::string_view line) {
    if (line.size() < STAMP) return false;
    for (size_t i : {0, 1, 7, 8, 9, 10, 12, 13, 15, 16})
        if (!is_digit(line[i])) return false;
    return line[2] == '-' && line[6] == '-' && line[11] == ' ' && line[14] == ':' && is_month(line.substr(3, 3));
}

// Accepts decimal digits alone, without sign or spaces. Empty input and numbers beyond long long,
// such as 9223372036854775808, return false, and `value` is then left untouched.
bool read_count(std::string_view digits, long long& value) {
    if (digits.empty()) return false;
    long long v = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return false;
    }
    value = v;
    return true;
}

// The readers' results are ignored on purpose: a line that fails keeps the `kind` that `out`
// started with, just like one that matches no branch.
AccountingLine read_accounting_line(std::string_view line) {
    AccountingLine out;
    if (is_summary(line)) {
        out.kind = AccountingLine::Summary;
    } else if (begins_with_date_stamp(line)) {
        const std::string_view after = line.substr(STAMP);
        if (starts_with(after, " U: <"))
            internal_record(line, out);
        else if (starts_with(after, " From: <"))
            routed_head(line, out);
    } else if (starts_with(line, "S: <")) {
        routed_length(line, out);
    }
    return out;
}

MailLine read_mail_line(std::string_view line) {
    constexpr std::string_view HEAD = " Site: ", RECIPIENT = ", To: ", SENDER = ", From: ", LEN = ", Len: ";
    MailLine out;
    if (is_summary(line)) {
        out.kind = MailLine::Summary;
        return out;
    }
    // The stamp test also guarantees that the line is long enough for substr(STAMP), which throws
    // when the offset lies past the end.
    if (!begins_with_date_stamp(line) || !starts_with(line.substr(STAMP), HEAD)) return out;
    const size_t site = STAMP + HEAD.size();
    const size_t site_end = line.find(RECIPIENT, site);
    if (site_end == std::string_view::npos) return out;
    const size_t recipient = site_end + RECIPIENT.size();
    const size_t recipient_end = line.find(SENDER, recipient);
    if (recipient_end == std::string_view::npos) return out;
    // These fields have no brackets, so the site and recipient end at the first separator, but the
    // length starts at the last one. A sender containing ", Len: " is therefore kept whole.
    const size_t len = line.rfind(LEN);
    if (len == std::string_view::npos || len < recipient_end + SENDER.size()) return out;
    if (!read_count(line.substr(len + LEN.size()), out.bytes)) return out;
    // Only trailing spaces are dropped from the recipient; the sender loses them at both ends.
    std::string_view name = line.substr(recipient, recipient_end - recipient);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    out.kind = MailLine::Mail;
    out.site = line.substr(site, site_end - site);
    out.recipient = name;
    out.sender = trimmed(line.substr(recipient_end + SENDER.size(), len - recipient_end - SENDER.size()));
    return out;
}

AdminHead read_admin_head(std::string_view line) {
    constexpr std::string_view JOB = " -- Job: ", SENDER = " -- Sender: ";
    AdminHead out;
    if (!begins_with_date_stamp(line) || !starts_with(line.substr(STAMP), JOB)) return out;
    const size_t job = STAMP + JOB.size();
    const size_t job_end = line.find(SENDER, job);
    if (job_end == std::string_view::npos || job_end == job) return out;
    // A minus sign is allowed in first place only, so "-12" passes and "1-2" does not.
    for (size_t i = job; i < job_end; ++i)
        if (!is_digit(line[i]) && !(i == job && line[i] == '-')) return out;
    out.ok = true;
    out.job = line.substr(job, job_end - job);
    out.sender = line.substr(job_end + SENDER.size());
    return out;
}

AdminDetail read_admin_detail(std::string_view line) {
    constexpr std::string_view INDENT = "                     ", REFUSED = "Mail refused (WALL) : ", ARROW = "  ->  ";
    AdminDetail out;
    if (!starts_with(line, INDENT)) return out;
    const std::string_view rest = line.substr(INDENT.size());
    // Must be tested before the site form: this prefix itself contains ": ", so a refusal with an
    // arrow in its text would otherwise be taken for a rewrite.
    if (starts_with(rest, REFUSED)) {
        out.kind = AdminDetail::Refused;
        out.text = rest.substr(REFUSED.size());
        return out;
    }
    // "<site>: <first domain>  ->  <second domain>"; the site is named by
    // the site list, the domains by the environment.
    const size_t colon = rest.find(": ");
    // The arrow has to come after the first colon. "HUB: a.example  ->  b.example" gives the text
    // "HUB"; the domains only prove the form and are not kept.
    if (colon == std::string_view::npos || rest.find(ARROW, colon) == std::string_view::npos) return out;
    out.kind = AdminDetail::Rewritten;
    out.text = rest.substr(0, colon);
    return out;
}

}  // namespace hubstat
