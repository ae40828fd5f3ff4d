// records.h - the records of the three logs, each with its date and its key.
//
// A record is one mail the accounting log or the mail log names, or one
// job entry of Morvik's admin log (a wall refusal, a rewrite).  Its key is
// the text the log holds for it (date stamp included) and how many
// identical texts came before it in the same log, so that the same record
// read again, after any number of summaries, has the same key, and two
// identical records of one log stay two.  Summary blocks are skipped, since
// they repeat the records.
//
// May touch: nothing itself (declarations; see records.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

namespace hubstat {

enum class Kind { Sent = 1, Received = 2, Refused = 3, Rewritten = 4 };

struct Record {
    Kind kind = Kind::Sent;
    std::string date;  // "YYYY-MM-DD HH:MM"
    std::string site;
    std::string sender;     // user of a site, sender address, or the mail log's sender
    std::string recipient;  // as the log gives it, or empty
    long long bytes = 0;
    std::string text;  // the record's own text in the log
    long long occurrence = 0;  // identical texts before it in that log
};

// The site of routed mail whose length line Morvik's summary has dropped.
extern const char* const UNKNOWN_SITE;

// Morvik with enhanced logging (MVKDEBUG) traces every piece of the
// accounting log in its admin log, the length line of routed mail with its
// site; the summary drops that line from the accounting log, the trace
// stays.  One trace: the routed head's date, "sender,recipients", its
// "Laenge" value, and the site and charged length of its length line.
struct RoutedTrace {
    std::string date;
    std::string head;
    long long head_bytes = 0;
    std::string site;
    long long bytes = 0;
};

struct LogRecords {
    std::vector<Record> records;
    std::vector<RoutedTrace> traces;
    long long not_understood = 0;
};

// Routed mail without its site gets the site of the trace written for it
// (same date, sender, recipients and length), each trace used once.
void attach_routed_sites(LogRecords& logs);

// Each reader opens its log (a DOS path) read only and reads it line by
// line, each line whole.  False with `error` naming the file and the cause
// when it cannot be read; records are appended to `out`.
bool read_accounting_records(const std::string& path, LogRecords& out, std::string& error);
bool read_mail_records(const std::string& path, LogRecords& out, std::string& error);
bool read_admin_records(const std::string& path, LogRecords& out, std::string& error);

// "05-Mar-1994 14:07" -> "1994-03-05 14:07"; the line must begin with a stamp.
std::string iso_date(const std::string& stamped_line);

}  // namespace hubstat
