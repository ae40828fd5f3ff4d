// mail_log.h - the lines of Telvarn's mail log.
//
// The spool scan appends one mail line per mail; the summary tells the
// lines apart by their structure (never by a marker anywhere in the line,
// since recipients and senders come from outside) and takes recipient and
// value from them.  Pure text work: touches no file.
//
// May touch: nothing (pure text work).
// Reports: nothing.
#pragma once

#include <string>
#include <string_view>

#include "common/linefile.h"

namespace telvarn {

// "DATE Site: SITE, To: TO, From: FROM, Len: LEN\n".  Carriage returns,
// line feeds and NULs of the texts are written as blanks, so that no text
// from a job can split the record or hide part of it.
std::string mail_line(const std::string& date, std::string_view site, std::string_view to, std::string_view from,
                      long long len);
// The same with "From: FERR, Len: 0", for a data file that cannot be read.
std::string failed_mail_line(const std::string& date, std::string_view site, std::string_view to);

// Recipients and senders as they are written into the mail log.
std::string log_text(std::string_view text);

// "\nAmount:________DATE\n", "Total:   To: NAME, Sum: SUM\n".
std::string block_head(const std::string& date);
std::string total_line(const std::string& name, long long sum);

enum class LineKind {
    BlockHead,  // begins with "Amount:"
    Total,      // begins with "Total:"
    Mail,       // begins with a date stamp and " Site: "
    Other,      // empty lines and anything else
};

LineKind kind_of(std::string_view line);

// The longest recipient a summary takes; a longer one is no local user.
constexpr size_t USER_MOST = mvk::LINE_PART;

// Recipient and value of a total or mail line (get_amount_line).
struct Amount {
    bool has_user = false;  // false: the line names no recipient
    std::string user;       // after the first "To: " up to the next ",", trailing blanks removed
    size_t user_size = 0;   // the recipient's length: beyond USER_MOST, `user` is only its start
    long long value = 0;    // total: after the last ", Sum: "; mail: after the last ", Len: "
};
Amount get_amount_line(std::string_view line, LineKind kind);
// The same for a line of any length (one left in its file too).
Amount get_amount_line(const mvk::LineText& line, LineKind kind);

}  // namespace telvarn
