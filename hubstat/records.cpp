// records.cpp - streams the three logs through their line readers into records.
//
// May touch: the accounting log, the mail log and Morvik's admin log (read
// only).
// Reports: nothing (unreadable logs and lines not understood go back to the
// caller).
#include "hubstat/records.h"

#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/linefile.h"
#include "common/screen.h"

#include "hubstat/log_lines.h"

namespace hubstat {

// A fixed text, exact on purpose, spelling and language included; tests/hubstat/program_test.cpp and
// history_test.cpp pin it.
const char* const UNKNOWN_SITE = "(routed, site not logged)";

namespace {

constexpr size_t STAMP_LEN = 17;  // "05-Mar-1994 14:07"

bool is_routed(const Record& r) {
    return r.kind == Kind::Sent && r.text.compare(STAMP_LEN, 8, " From: <") == 0;
}

// Feeds every line of the log at `path` to `each`; false with `error` set
// when the log cannot be opened or read to its end.
bool each_line(const std::string& path, const char* what, const std::function<void(std::string_view)>& each,
               std::string& error) {
    dosfs::File file(path, dosfs::Mode::ReadText);
    if (!file) {
        error = mvk::strf("cannot open %s %s: %s", what, path.c_str(), dosfs::error_text(file.error()).c_str());
        return false;
    }
    mvk::LineReader lines(file, 0);
    std::string line;
    while (lines.read_whole(line)) each(line);
    if (lines.more()) {
        error = mvk::strf("cannot read %s %s to its end (%lld of %lld bytes read)", what, path.c_str(), lines.tell(),
                          lines.size());
        return false;
    }
    return true;
}

// Numbers identical record texts of one log in their order.
struct Occurrences {
    std::map<std::string, long long> seen;
    void stamp(Record& r) { r.occurrence = seen[r.text]++; }
};

// The accounting log; routed mail spans two lines, the sender on the first
// and the site with the charged length on the second.  Morvik's summary
// drops the second line: a head without it counts with the length it
// carries itself, for a site that the log no longer names.  Its key is the
// head alone, so that it is the same record before and after the summary.
struct AccountingReader {
    LogRecords& out;
    Occurrences occurrences;
    std::optional<Record> routed;  // a head waiting for its length line

    void take(std::string_view text) {
        const AccountingLine line = read_accounting_line(text);
        if (routed) {
            if (line.kind == AccountingLine::RoutedLength) {
                routed->site = line.name;
                routed->bytes = line.bytes;
                keep(*routed);
                routed.reset();
                return;
            }
            keep(*routed);
            routed.reset();
        }
        switch (line.kind) {
            case AccountingLine::Internal:
                keep(record(text, line, line.site));
                break;
            case AccountingLine::RoutedHead:
                routed = record(text, line, UNKNOWN_SITE);
                break;
            case AccountingLine::Summary:
                break;
            case AccountingLine::RoutedLength:  // without its head
            case AccountingLine::Unknown:
                ++out.not_understood;
                break;
        }
    }

    static Record record(std::string_view text, const AccountingLine& line, const std::string& site) {
        Record r;
        r.kind = Kind::Sent;
        r.text = text;
        r.date = iso_date(r.text);
        r.site = site;
        r.sender = line.name;
        r.recipient = line.recipients;
        r.bytes = line.bytes;
        return r;
    }

    void keep(Record r) {
        occurrences.stamp(r);
        out.records.push_back(std::move(r));
    }

    void finish() {
        if (routed) keep(*routed);
        routed.reset();
    }
};

// The admin log: a job entry's head names job and sender, its second line
// tells a refusal from a rewrite.  A refusal names no site; it gets the
// site of the rewrite entry just before it for the same job and sender
// (worktype EXTENDED writes one), else the site stays unknown.
struct AdminReader {
    LogRecords& out;
    Occurrences occurrences;
    std::string head_text;
    AdminHead head;
    std::string last_job, last_sender, last_site;  // the last rewrite
    int trace_step = 0;  // 6 or 7: the routed pieces traced so far
    RoutedTrace trace;

    void take(std::string_view text) {
        take_trace(text);
        if (head.ok) {
            const AdminDetail detail = read_admin_detail(text);
            if (detail.kind != AdminDetail::Unknown) keep(detail, text);
            head = AdminHead{};
            if (detail.kind != AdminDetail::Unknown) return;
        }
        head = read_admin_head(text);
        if (head.ok) head_text = text;
    }

    // "DATE -- Function: write_useramount(TEXT,LINE,LENGTH,TYPE);"; the
    // pieces of routed mail come as types 6, 7 and 2, one after the other.
    void take_trace(std::string_view text) {
        constexpr std::string_view TRACE = " -- Function: write_useramount(", END = ");";
        if (!begins_with_date_stamp(text) || text.substr(STAMP_LEN, TRACE.size()) != TRACE) return;
        if (text.size() < STAMP_LEN + TRACE.size() + END.size() || text.substr(text.size() - END.size()) != END) return;
        std::string_view args = text.substr(STAMP_LEN + TRACE.size());
        args.remove_suffix(END.size());
        const size_t type_at = args.rfind(',');
        if (type_at == std::string_view::npos) return;
        const std::string_view type = args.substr(type_at + 1);
        std::string_view rest = args.substr(0, type_at);
        const size_t len_at = rest.rfind(',');
        long long length = 0;
        if (len_at == std::string_view::npos || !read_count(rest.substr(len_at + 1), length)) {
            trace_step = 0;
            return;
        }
        rest = rest.substr(0, len_at);
        if (type == "6" && length == 0) {
            trace = RoutedTrace{};
            trace.date = iso_date(std::string(text));
            trace.head = rest;
            trace_step = 6;
        } else if (type == "7" && trace_step == 6 && rest == "none,none") {
            trace.head_bytes = length;
            trace_step = 7;
        } else if (type == "2" && trace_step == 7 && rest.size() > 5 && rest.substr(rest.size() - 5) == ",none") {
            trace.site = rest.substr(0, rest.size() - 5);
            trace.bytes = length;
            out.traces.push_back(trace);
            trace_step = 0;
        } else {
            trace_step = 0;
        }
    }

    void keep(const AdminDetail& detail, std::string_view second) {
        Record r;
        r.text = head_text + "\n" + std::string(second);
        r.date = iso_date(head_text);
        r.sender = head.sender;
        if (detail.kind == AdminDetail::Rewritten) {
            r.kind = Kind::Rewritten;
            r.site = detail.text;
            last_job = head.job, last_sender = head.sender, last_site = detail.text;
        } else {
            r.kind = Kind::Refused;
            r.recipient = detail.text;
            const bool same_job = last_job == head.job && last_sender == head.sender;
            r.site = same_job ? last_site : "(site not logged)";
        }
        occurrences.stamp(r);
        out.records.push_back(std::move(r));
    }
};

}  // namespace

void attach_routed_sites(LogRecords& logs) {
    std::vector<bool> used(logs.traces.size(), false);
    for (Record& r : logs.records) {
        if (!is_routed(r) || r.site != UNKNOWN_SITE) continue;
        for (size_t i = 0; i < logs.traces.size(); ++i) {
            const RoutedTrace& t = logs.traces[i];
            if (used[i] || t.date != r.date || t.head_bytes != r.bytes || t.head != r.sender + "," + r.recipient)
                continue;
            used[i] = true;
            r.site = t.site;
            r.bytes = t.bytes;
            break;
        }
    }
}

std::string iso_date(const std::string& line) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (line.compare(3, 3, MONTHS[i]) == 0) month = i + 1;
    return line.substr(7, 4) + mvk::strf("-%02d-", month) + line.substr(0, 2) + " " + line.substr(12, 5);
}

bool read_accounting_records(const std::string& path, LogRecords& out, std::string& error) {
    AccountingReader reader{out, {}, {}};
    if (!each_line(path, "accounting log", [&](std::string_view line) { reader.take(line); }, error)) return false;
    reader.finish();
    return true;
}

bool read_mail_records(const std::string& path, LogRecords& out, std::string& error) {
    Occurrences occurrences;
    auto take = [&](std::string_view text) {
        const MailLine line = read_mail_line(text);
        if (line.kind == MailLine::Mail) {
            Record r;
            r.kind = Kind::Received;
            r.text = text;
            r.date = iso_date(r.text);
            r.site = line.site;
            r.sender = line.sender;
            r.recipient = line.recipient;
            r.bytes = line.bytes;
            occurrences.stamp(r);
            out.records.push_back(std::move(r));
        } else if (line.kind == MailLine::Unknown) {
            ++out.not_understood;
        }
    };
    return each_line(path, "mail log", take, error);
}

bool read_admin_records(const std::string& path, LogRecords& out, std::string& error) {
    AdminReader reader{out, {}, {}, {}, {}, {}, {}, 0, {}};
    return each_line(path, "admin log", [&](std::string_view line) { reader.take(line); }, error);
}

}  // namespace hubstat
