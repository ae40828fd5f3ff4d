// records.h - the records of the three logs, each with its date and its key.
//
// A record is one mail the accounting log or the mail log names, or one
// job entry of Morvik's admin log (a wall refusal, a rewrite).  Its key is
// the text the log holds for it (date stamp included) and how many
// identical texts came before it in the same log, so that the same record
// read again, after any number of summaries, has the same key, and two
// identical records of one log stay two.  Summary blocks are skipped, since
// they repeat the records.  The logs are read as a stream: memory holds the
// records of about one minute of a log (see Occurrences in records.cpp),
// not the log.
//
// May touch: nothing itself (declarations; see records.cpp).
// Reports: nothing itself.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>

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

// The traces of one admin log.  Routed mail without its site gets the site
// of the trace written for it (same date, sender, recipients and length),
// each trace used once, the first one left first.
class RoutedSites {
public:
    void add(RoutedTrace trace);
    // Gives `r` (routed, its site not logged) the site and length of its
    // trace, if one is left.
    void attach(Record& r);
    bool empty() const { return waiting_.empty(); }

private:
    struct Place {
        std::string site;
        long long bytes = 0;
    };
    // date, head and head length -> the traces not used yet, oldest first
    std::map<std::tuple<std::string, std::string, long long>, std::deque<Place>> waiting_;
};

// Where the readers put what they read.  Records arrive one at a time, in
// the order of the log; each is only valid during the call.
struct LogReading {
    std::function<void(Record&)> take;
    // With `numbered`, each record gets its occurrence (recording needs
    // it, reports do not).
    bool numbered = false;
    // Routed mail without its site looks its site up here (the admin log's
    // traces, read before the accounting log).
    RoutedSites* routed = nullptr;
    // Admin-log traces of routed mail go here.
    RoutedSites* traces = nullptr;
    long long not_understood = 0;
};

// Each reader opens its log (a DOS path) read only and reads it line by
// line, each line whole, handing each record to `to`.  False with `error`
// naming the file and the cause when it cannot be read to its end (the
// records read until then have been handed on).
bool read_accounting_records(const std::string& path, LogReading& to, std::string& error);
bool read_mail_records(const std::string& path, LogReading& to, std::string& error);
bool read_admin_records(const std::string& path, LogReading& to, std::string& error);

// "05-Mar-1994 14:07" -> "1994-03-05 14:07"; the line must begin with a stamp.
std::string iso_date(const std::string& stamped_line);
void iso_date(const std::string& stamped_line, std::string& into);

}  // namespace hubstat
