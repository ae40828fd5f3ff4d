// records.cpp - streams the three logs through their line readers into records.
//
// May touch: the accounting log, the mail log and Morvik's admin log (read
// only; a log that goes back in time is read again from its start, through
// the same open file).
// Reports: nothing (unreadable logs and lines not understood go back to the
// caller).
#include "hubstat/records.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// What a reader hands its records and its lines not understood to.
struct Out {
    virtual ~Out() = default;
    virtual void keep(Record& r) = 0;
    virtual void unknown_line() {}
};

// Numbers identical record texts of one log in their order: a record's
// occurrence is the number of identical texts before it in its log.
//
// Identical texts carry the same date stamp, and a log is written in the
// order of time, so only the texts of the newest minute are counted: a
// record of a newer minute starts the count afresh.  A record older than
// the minutes counted (the clock went back: the hour repeated when summer
// time ends, a clock set back) has its older twins earlier in the log: the
// log is read again from its start up to the records numbered so far, and
// every text from that record's minute on is counted.  A log that goes back
// in time more than MOST_RECOUNTS times counts every text from then on
// (its memory grows with the log, no more rereading).
class Occurrences {
public:
    // `recount(n, each)` hands the log's first n records to `each` again.
    using Recount = std::function<void(long long, const std::function<void(const Record&)>&)>;
    explicit Occurrences(Recount recount) : recount_(std::move(recount)) {}

    void stamp(Record& r) {
        if (!all_ && r.date > newest_) {
            counts_.clear();
            floor_ = newest_ = r.date;
        } else if (r.date < floor_) {
            count_again_from(r.date);
        }
        r.occurrence = counts_.next(r.text);
        ++numbered_;
    }

private:
    static constexpr int MOST_RECOUNTS = 16;

    // Counts of texts: a few (one minute's) in a list whose strings keep
    // their room from minute to minute, many in a hash table.
    class Counts {
    public:
        // How often `text` was counted before; counts it once more.
        long long next(const std::string& text) {
            if (!many_.empty()) return many_[text]++;
            for (size_t i = 0; i < used_; ++i)
                if (few_[i].first == text) return few_[i].second++;
            if (used_ == FEW) {
                for (size_t i = 0; i < used_; ++i) many_.emplace(few_[i].first, few_[i].second);
                return many_[text]++;
            }
            if (used_ == few_.size()) few_.emplace_back();
            few_[used_].first = text;
            few_[used_].second = 1;
            ++used_;
            return 0;
        }
        void clear() {
            used_ = 0;
            many_.clear();
        }

    private:
        static constexpr size_t FEW = 32;
        std::vector<std::pair<std::string, long long>> few_;
        size_t used_ = 0;
        std::unordered_map<std::string, long long> many_;
    };

    void count_again_from(const std::string& date) {
        counts_.clear();
        all_ = ++recounts_ > MOST_RECOUNTS;
        floor_ = all_ ? std::string() : date;
        recount_(numbered_, [this](const Record& earlier) {
            if (earlier.date >= floor_) counts_.next(earlier.text);
        });
    }

    Recount recount_;
    Counts counts_;  // texts dated from floor_ on
    std::string floor_, newest_;
    long long numbered_ = 0;
    int recounts_ = 0;
    bool all_ = false;  // counts_ holds every text of the log
};

// The accounting log; routed mail spans two lines, the sender on the first
// and the site with the charged length on the second.  Morvik's summary
// drops the second line: a head without it counts with the length it
// carries itself, for a site that the log no longer names (unless a trace
// of the admin log names it).  Its key is the head alone, so that it is the
// same record before and after the summary.
struct AccountingReader {
    Out& out;
    RoutedSites* routed_sites;
    std::optional<Record> routed;  // a head waiting for its length line

    AccountingReader(Out& o, RoutedSites* sites, RoutedSites*) : out(o), routed_sites(sites) {}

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
            keep_head_alone();
        }
        switch (line.kind) {
            case AccountingLine::Internal: {
                Record r = record(text, line, line.site);
                keep(r);
                break;
            }
            case AccountingLine::RoutedHead:
                routed = record(text, line, UNKNOWN_SITE);
                break;
            case AccountingLine::Summary:
                break;
            case AccountingLine::RoutedLength:  // without its head
            case AccountingLine::Unknown:
                out.unknown_line();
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

    void keep_head_alone() {
        if (routed_sites != nullptr && !routed_sites->empty()) routed_sites->attach(*routed);
        keep(*routed);
        routed.reset();
    }

    void keep(Record& r) { out.keep(r); }

    void finish() {
        if (routed) keep_head_alone();
    }
};

// The admin log: a job entry's head names job and sender, its second line
// tells a refusal from a rewrite.  A refusal names no site; it gets the
// site of the rewrite entry just before it for the same job and sender
// (worktype EXTENDED writes one), else the site stays unknown.
struct AdminReader {
    Out& out;
    RoutedSites* traces;
    std::string head_text;
    AdminHead head;
    std::string last_job, last_sender, last_site;  // the last rewrite
    int trace_step = 0;  // 6 or 7: the routed pieces traced so far
    RoutedTrace trace;

    AdminReader(Out& o, RoutedSites*, RoutedSites* t) : out(o), traces(t) {}

    void take(std::string_view text) {
        if (traces != nullptr) take_trace(text);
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
            traces->add(trace);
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
        out.keep(r);
    }

    void finish() {}
};

// The mail log: one line a mail.
struct MailReader {
    Out& out;
    Record r;  // reused: its strings keep their room from line to line

    MailReader(Out& o, RoutedSites*, RoutedSites*) : out(o) { r.kind = Kind::Received; }

    void take(std::string_view text) {
        const MailLine line = read_mail_line(text);
        if (line.kind == MailLine::Mail) {
            r.text = text;
            iso_date(r.text, r.date);
            r.site = line.site;
            r.sender = line.sender;
            r.recipient = line.recipient;
            r.bytes = line.bytes;
            out.keep(r);
        } else if (line.kind == MailLine::Unknown) {
            out.unknown_line();
        }
    }

    void finish() {}
};

// Hands the records of a log on, numbered when the reading asks for it.
struct Handing : Out {
    LogReading& to;
    Occurrences occurrences;
    Handing(LogReading& t, Occurrences::Recount recount) : to(t), occurrences(std::move(recount)) {}
    void keep(Record& r) override {
        if (to.numbered) occurrences.stamp(r);
        to.take(r);
    }
    void unknown_line() override { ++to.not_understood; }
};

// Reads the first `records` records of the open log again from its start
// with a reader of its own and hands them to `each`; the log's position is
// put back where it was.
template <class Reader>
void read_again(dosfs::File& file, long long records, const std::function<void(const Record&)>& each) {
    struct Counting : Out {
        long long left;
        const std::function<void(const Record&)>& each;
        Counting(long long n, const std::function<void(const Record&)>& e) : left(n), each(e) {}
        void keep(Record& r) override {
            if (left > 0) --left, each(r);
        }
    } counting(records, each);
    const long long at = file.tell();
    Reader reader(counting, nullptr, nullptr);
    mvk::LineReader lines(file, 0);  // from the start
    std::string line;
    while (counting.left > 0 && lines.read_whole(line)) reader.take(line);
    if (counting.left > 0) reader.finish();
    file.seek(at);
}

template <class Reader>
bool read_log(const std::string& path, const char* what, LogReading& to, std::string& error) {
    dosfs::File file(path, dosfs::Mode::ReadText);
    if (!file) {
        error = mvk::strf("cannot open %s %s: %s", what, path.c_str(), dosfs::error_text(file.error()).c_str());
        return false;
    }
    Handing handing(to, [&file](long long records, const std::function<void(const Record&)>& each) {
        read_again<Reader>(file, records, each);
    });
    Reader reader(handing, to.routed, to.traces);
    mvk::LineReader lines(file, 0);
    std::string line;
    while (lines.read_whole(line)) reader.take(line);
    if (lines.more()) {
        error = mvk::strf("cannot read %s %s to its end (%lld of %lld bytes read)", what, path.c_str(), lines.tell(),
                          lines.size());
        return false;
    }
    reader.finish();
    return true;
}

}  // namespace

void RoutedSites::add(RoutedTrace trace) {
    waiting_[{std::move(trace.date), std::move(trace.head), trace.head_bytes}].push_back(
        {std::move(trace.site), trace.bytes});
}

void RoutedSites::attach(Record& r) {
    if (!is_routed(r) || r.site != UNKNOWN_SITE) return;
    const auto found = waiting_.find({r.date, r.sender + "," + r.recipient, r.bytes});
    if (found == waiting_.end()) return;
    r.site = found->second.front().site;
    r.bytes = found->second.front().bytes;
    found->second.pop_front();
    if (found->second.empty()) waiting_.erase(found);
}

void iso_date(const std::string& line, std::string& out) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (line.compare(3, 3, MONTHS[i]) == 0) month = i + 1;
    // "YYYY-MM-DD HH:MM" from "DD-Mon-YYYY HH:MM"
    const char date[16] = {line.at(7), line[8], line[9], line[10], '-', static_cast<char>('0' + month / 10),
                           static_cast<char>('0' + month % 10), '-', line[0], line[1], ' ', line.at(12), line[13],
                           line[14], line[15], line.at(16)};
    out.assign(date, sizeof date);
}

std::string iso_date(const std::string& line) {
    std::string out;
    iso_date(line, out);
    return out;
}

bool read_accounting_records(const std::string& path, LogReading& to, std::string& error) {
    return read_log<AccountingReader>(path, "accounting log", to, error);
}

bool read_mail_records(const std::string& path, LogReading& to, std::string& error) {
    return read_log<MailReader>(path, "mail log", to, error);
}

bool read_admin_records(const std::string& path, LogReading& to, std::string& error) {
    return read_log<AdminReader>(path, "admin log", to, error);
}

}  // namespace hubstat
