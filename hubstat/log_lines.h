// log_lines.h - the lines of the accounting log and of the mail log.
//
// Lines are told apart by their structure, never by a marker found anywhere:
// a record begins with a date stamp followed by its first field marker, its
// value is the number that closes the line, and its names are bounded by the
// field markers nearest to where the program wrote them.  So a sender or a
// recipient that holds "Total:", "Len: <", ", Len: " or "Site: " changes no
// count.  Pure functions of one line; they touch no file.
//
// May touch: nothing (pure functions of one line).
// Reports: nothing.
#pragma once

#include <string>
#include <string_view>

namespace hubstat {

// "DD-Mon-YYYY HH:MM" at the start of `line` (17 characters).
bool begins_with_date_stamp(std::string_view line);

// A decimal count made of digits only, as the programs write it; false for
// anything else or a number too big for 64 bits.
bool read_count(std::string_view digits, long long& value);

// Lines of the accounting log:
//   internal   DATE U: <user>, M: <recipients>, S: <site>, Len: <n>
//   routed     DATE From: <address>, To: <recipients>, Laenge: <n>
//   length     S: <site>, Len: <n>          (the second line of routed mail)
//   summary    empty lines, "Amount:..." and "Total:..." (the summary block)
struct AccountingLine {
    enum Kind { Internal, RoutedHead, RoutedLength, Summary, Unknown };
    Kind kind = Unknown;
    std::string name;  // user (Internal), sender address (RoutedHead), site (RoutedLength)
    std::string site;        // Internal only
    std::string recipients;  // Internal and RoutedHead
    long long bytes = 0;
};
AccountingLine read_accounting_line(std::string_view line);

// Lines of the mail log:
//   mail       DATE Site: <site>, To: <recipient>, From: <sender>, Len: <n>
//   summary    empty lines, "Amount:..." and "Total:..." (the summary block)
// The recipient loses trailing blanks, as the log's own summary does.
struct MailLine {
    enum Kind { Mail, Summary, Unknown };
    Kind kind = Unknown;
    std::string site;
    std::string recipient;
    std::string sender;  // without the blanks around it
    long long bytes = 0;
};
MailLine read_mail_line(std::string_view line);

// Job entries of Morvik's admin log (two lines each; the second is
// indented by 21 blanks):
//   DATE -- Job: <n> -- Sender: <sender>
//                        Mail refused (WALL) : <recipients>     (a refusal)
//                        <site>: <domain>  ->  <domain>          (a rewrite)
// Every other line of that log (error lines, news entries) is no job entry.
struct AdminHead {
    bool ok = false;
    std::string job;  // the job number as written
    std::string sender;
};
AdminHead read_admin_head(std::string_view line);

struct AdminDetail {
    enum Kind { Refused, Rewritten, Unknown };
    Kind kind = Unknown;
    std::string text;  // the refused recipients, or the site of a rewrite
};
AdminDetail read_admin_detail(std::string_view line);

}  // namespace hubstat
