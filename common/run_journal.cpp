// run_journal.cpp - the run journal: steps done by an unfinished run, and
// the appends to a log that it makes exactly once.
//
// May touch: the run journal "morvik.jnl" (beside Morvik's error log) or
// "telvarn.jnl" (beside Telvarn's mail log): read, appended to, flushed and
// removed; a log its appends name (accounting log, mail log): read and cut
// back to the size the journal noted.
// Reports: the error log (an incomplete line cut off, other text or another
// file found where a line was noted, damaged notes ignored, a note owed
// that the journal did not take), the screen and the error log (a journal
// of an older version).
#include "common/run_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/platform/dosfs.h"

#include "common/logs.h"
#include "common/screen.h"

namespace mvk {
namespace {

const char* const HEADER = "MVKJNL 2";

// The CRC-32 of each byte value, so that a note costs one step a byte.
struct CrcTable {
    uint32_t of[256];
    CrcTable() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t crc = b;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            of[b] = crc;
        }
    }
};

uint32_t crc32_of(const std::string& text) {
    static const CrcTable table;
    uint32_t crc = 0xffffffffu;
    for (const char c : text) crc = (crc >> 8) ^ table.of[(crc ^ static_cast<unsigned char>(c)) & 0xffu];
    return ~crc;
}

bool escaped(unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == '%'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "SITE\tNAME\tSTEP\tVALUE\tCHECK", each field framed.
std::string framed_note(const std::string& site, const std::string& name, const std::string& step,
                        const std::string& value) {
    const std::string body =
        framed_field(site) + "\t" + framed_field(name) + "\t" + framed_field(step) + "\t" + framed_field(value);
    return body + "\t" + strf("%08x", static_cast<unsigned>(crc32_of(body)));
}

// A line of the journal into its fields; false when it is no whole note
// (torn, altered, or of another format).
bool read_note(const std::string& line, std::string fields[4]) {
    const size_t last = line.rfind('\t');
    if (last == std::string::npos || line.size() - last - 1 != 8) return false;
    const std::string body = line.substr(0, last);
    if (strf("%08x", static_cast<unsigned>(crc32_of(body))) != line.substr(last + 1)) return false;
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t tab = i < 3 ? body.find('\t', from) : body.size();
        if (tab == std::string::npos || !unframed_field(body.substr(from, tab - from), fields[i])) return false;
        from = tab + 1;
    }
    return from == body.size() + 1;
}

// The note of an append: "SIZE LENGTH DEV:INO TEXT", the log's size before
// it, the length of the text as stored, the log's identity ("-" when the
// host could not tell it) and the text as stored, each byte that could end
// a field or a line (and "%" itself) as "%XX".  A journal of an older run
// has "SIZE LENGTH" alone.  "none" cancels an append.
struct AppendNote {
    long long at = 0, len = 0;
    bool has_identity = false;
    dosfs::File::Identity id;
    bool has_text = false;
    std::string text;
};

const char* const CANCELLED = "none";

std::string escaped(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c > ' ' && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescaped(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Decimal digits at the start of `text` that fit an unsigned 64-bit
// number (`most` at the most); the rest of the text behind them.
bool take_number(std::string_view& text, unsigned long long most, unsigned long long& value) {
    size_t i = 0;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (most - digit) / 10) return false;
        value = value * 10 + digit;
    }
    text.remove_prefix(i);
    return i > 0;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text[0] != c) return false;
    text.remove_prefix(1);
    return true;
}

// False for a cancelled note and for one that does not hold what an
// append note holds: a size and a length that fit a signed 64-bit offset
// together, a length above 0, the text of that length.
bool read_append_note(const std::string& value, AppendNote& n) {
    constexpr unsigned long long OFFSET_MOST = static_cast<unsigned long long>(INT64_MAX);
    std::string_view rest = value;
    unsigned long long at = 0, len = 0;
    if (!take_number(rest, OFFSET_MOST, at) || !take(rest, ' ') || !take_number(rest, OFFSET_MOST - at, len) ||
        len == 0)
        return false;
    n = AppendNote{};
    n.at = static_cast<long long>(at);
    n.len = static_cast<long long>(len);
    if (rest.empty()) return true;  // a note of an older run: size and length alone
    if (!take(rest, ' ')) return false;
    if (!take(rest, '-')) {
        if (!take_number(rest, UINT64_MAX, n.id.dev) || !take(rest, ':') || !take_number(rest, UINT64_MAX, n.id.ino))
            return false;
        n.has_identity = true;
    }
    if (!take(rest, ' ') || !unescaped(rest, n.text) || static_cast<long long>(n.text.size()) != n.len) return false;
    n.has_text = true;
    return true;
}

// "DEV:INO" of the log, or "-" when the host cannot tell it.
std::string identity_of(const dosfs::File& log) {
    dosfs::File::Identity id;
    return log.identity(id) ? std::to_string(id.dev) + ":" + std::to_string(id.ino) : std::string("-");
}

std::string append_note_of(long long at, const std::string& stored, const std::string& identity) {
    return std::to_string(at) + " " + std::to_string(stored.size()) + " " + identity + " " + escaped(stored);
}

// The bytes a text takes in its log: in text mode each line feed is
// stored as a carriage return and a line feed.
std::string stored_text(const std::string& text, bool text_mode) {
    if (!text_mode) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// What stands in a log where the interrupted run noted an append.
enum class Found {
    Ours,        // the whole text: the append was made
    OurPiece,    // the log ends in a part of the text (a write cut short)
    Nothing,     // the log ends where it ended before the append
    Other,       // other text (records added since, a log replaced)
    OtherFile,   // the name leads to another file than the one appended to
    Unreadable,  // the log cannot be read: nothing can be judged
};

// `unmade_at`: where the log ends after an earlier append of the same run
// was found not made (-1: none); a later one stands behind it, so it was
// not made either.
Found look_at(const std::string& path, const AppendNote& n, long long unmade_at) {
    dosfs::File log(path, dosfs::Mode::ReadRaw);
    if (!log) {
        const int err = dosfs::last_error();
        return err == ENOENT || err == ENOTDIR ? Found::Nothing : Found::Unreadable;
    }
    dosfs::File::Identity id;
    if (n.has_identity && log.identity(id) && !(id == n.id)) return Found::OtherFile;
    const long long now = log.size();
    if (now == n.at || (now < n.at && now == unmade_at)) return Found::Nothing;
    if (now < n.at || !log.seek(n.at)) return Found::Other;
    const long long there_len = std::min(now - n.at, n.len);
    std::string there;
    there.reserve(static_cast<size_t>(there_len));
    for (int c; static_cast<long long>(there.size()) < there_len && (c = log.get()) >= 0;)
        there += static_cast<char>(c);
    if (there == n.text) return Found::Ours;
    if (now - n.at < n.len && n.text.compare(0, there.size(), there) == 0) return Found::OurPiece;
    return Found::Other;
}

// A note of an older run (size and length alone): the log's size tells.
Found look_at_size(const std::string& path, const AppendNote& n) {
    dosfs::File log(path, dosfs::Mode::ReadRaw);
    const long long now = log ? log.size() : 0;
    if (now >= n.at + n.len) return Found::Ours;
    return now > n.at ? Found::OurPiece : Found::Nothing;
}

// Cuts the log back to where it was before the append, when it is still
// the file that was judged.
bool cut_back(const std::string& path, const AppendNote& n) {
    dosfs::File cut(path, dosfs::Mode::AppendRaw);
    dosfs::File::Identity id;
    if (!cut || (n.has_identity && (!cut.identity(id) || !(id == n.id)))) return false;
    return cut.truncate(n.at) && cut.close();
}

}  // namespace

std::string framed_field(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (escaped(byte)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool unframed_field(const std::string& framed, std::string& text) {
    text.clear();
    for (size_t i = 0; i < framed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(framed[i]);
        if (byte != '%') {
            if (escaped(byte)) return false;
            text += framed[i];
            continue;
        }
        if (i + 2 >= framed.size()) return false;
        const int h = hex_value(framed[i + 1]), l = hex_value(framed[i + 2]);
        if (h < 0 || l < 0) return false;
        text += static_cast<char>(h * 16 + l);
        i += 2;
    }
    return true;
}

std::string visible_name(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) c = '?';
    return out;
}

void RunJournal::open(const std::string& path) {
    *this = RunJournal{};
    path_ = path;
    long long whole = -1;  // where the journal's whole lines end, when a cut one follows
    bool fresh = true;     // no header yet: it is written first
    int damaged = 0;
    if (dosfs::is_file(path)) {
        resumed_ = true;
        // One with a second name may be anyone's: its notes are not taken.
        dosfs::File old;
        old.open_unshared(path, dosfs::Mode::ReadText);
        std::string line;
        std::string fields[4];
        for (long long at = old.tell(); old.read_line(line); at = old.tell()) {
            if (line.back() != '\n') {
                // A cut header is the start of a journal that holds nothing.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (fresh && std::string(HEADER).compare(0, line.size(), line) != 0) foreign_ = true;
                whole = at;
                break;
            }
            line.pop_back();
            if (fresh) {
                if (line != HEADER) {
                    foreign_ = true;
                    break;
                }
                fresh = false;
                continue;
            }
            if (line.empty()) continue;
            if (!read_note(line, fields)) {
                ++damaged;
                continue;
            }
            notes_[Key{fields[0], fields[1], fields[2]}] = fields[3];
        }
    }
    if (foreign_) {
        notes_.clear();
        path_.clear();
        return;
    }
    if (damaged > 0)
        write_errlog(strf("Run journal >%s< holds %d damaged line(s), they are ignored !", path.c_str(), damaged));
    if (dosfs::dry_run()) return;
    bool ok = file_.open(path, dosfs::Mode::AppendText) && (whole < 0 || file_.truncate(whole));
    if (ok && fresh) ok = file_.write(std::string(HEADER) + "\n") && file_.flush();
    if (!ok) {
        const int err = dosfs::last_error();
        file_.drop();
        // No directory for it: the run has no journal.  A refusal breaks it.
        if (err == ENOENT || err == ENOTDIR)
            path_.clear();
        else
            broken_ = true;
    }
}

bool RunJournal::handled(const std::string& site, const std::string& name, const std::string& step) const {
    return notes_.count(Key{site, name, step}) != 0;
}

const std::string* RunJournal::value(const std::string& site, const std::string& name, const std::string& step) const {
    auto it = notes_.find(Key{site, name, step});
    return it == notes_.end() ? nullptr : &it->second;
}

std::vector<RunJournal::Entry> RunJournal::entries(const std::string& step) const {
    std::vector<Entry> out;
    for (const auto& [key, value] : notes_)
        if (std::get<2>(key) == step && !step.empty()) out.push_back(Entry{std::get<0>(key), std::get<1>(key), value});
    return out;
}

// Written through before the next step: a killed run leaves every note it
// made.  `text` is one or more whole lines.
bool RunJournal::write_note(const std::string& text) { return file_.write(text) && file_.flush(); }

// The journal opened again after a failed write, on a line of its own:
// what the failed write left of its line reads as a damaged line.
bool RunJournal::reopen() {
    file_.drop();
    return file_.open(path_, dosfs::Mode::AppendText) && file_.write("\n") && file_.flush();
}

// A failed write is tried once more (a passing I/O error); a second
// failure breaks the journal.
bool RunJournal::write_through(const std::string& text) {
    if (write_note(text) || (reopen() && write_note(text))) {
        noted_ = true;
        return true;
    }
    break_journal();
    return false;
}

// Nothing more is noted in this run; of the held notes, those of steps
// done outside the run stay owed.
void RunJournal::break_journal() {
    file_.drop();
    broken_ = true;
    for (const HeldNote& h : held_)
        if (h.outside) owed_.push_back(h.line);
    held_.clear();
}

bool RunJournal::add_note(const std::string& line, bool outside) {
    if (broken_) {
        if (outside && !path_.empty()) owed_.push_back(line);
        return false;
    }
    if (!file_) return true;  // no journal here: nothing to note
    held_.push_back({line, outside});
    if (holding_ && !outside) return true;
    return write_held_notes();
}

bool RunJournal::write_held_notes() {
    if (broken_) return false;
    if (held_.empty()) return true;
    std::string text;
    for (const HeldNote& h : held_) {
        text += h.line;
        text += '\n';
    }
    if (!write_through(text)) return false;
    held_.clear();
    return true;
}

bool RunJournal::end_holding() {
    holding_ = false;
    return write_held_notes();
}

bool RunJournal::note(const std::string& site, const std::string& name, const std::string& step,
                      const std::string& value) {
    return add_note(framed_note(site, name, step, value), false);
}

bool RunJournal::note_done_outside(const std::string& site, const std::string& name, const std::string& step,
                                   const std::string& value) {
    return add_note(framed_note(site, name, step, value), true);
}

bool RunJournal::confirm(const std::string& site, const std::string& name, const std::string& step,
                         const std::string& value) {
    if (!note(site, name, step, value)) return false;
    notes_[Key{site, name, step}] = value;
    return true;
}

bool RunJournal::sync() {
    if (!write_held_notes()) return false;
    return !file_ || file_.sync();
}

// Every note was written through when it was made: closing the journal
// can lose nothing, so it is dropped, not closed.  Held notes name steps
// of a run that is over.
void RunJournal::finish() {
    held_.clear();
    const bool open = file_.is_open();
    file_.drop();
    if (open && !path_.empty()) dosfs::remove_file(path_);
    path_.clear();
}

// The notes owed, once more at the end of the run; what the journal still
// does not take is named in the error log (the rerun does those steps
// again).
void RunJournal::pay_owed() {
    if (owed_.empty()) return;
    bool ok = reopen();
    for (const std::string& line : owed_) ok = ok && write_note(line + "\n");
    ok = ok && file_.sync();
    file_.drop();
    if (ok) {
        noted_ = true;
        owed_.clear();
        return;
    }
    for (const std::string& line : owed_) {
        std::string fields[4];
        if (!read_note(line, fields)) continue;
        write_errlog("Run journal >" + path_ + "< could not note step >" + fields[2] + "< of job >" +
                     visible_name(fields[1]) + "< of site >" + visible_name(fields[0]) +
                     "<, the next run does it again !");
    }
}

void RunJournal::finish_kept() {
    write_held_notes();
    pay_owed();
    // A journal that names no job tells the next run nothing.
    if (notes_.empty() && !noted_ && !broken_) return finish();
    file_.drop();
    path_.clear();
}

bool journal_of_older_version(const std::string& path) {
    if (!dosfs::is_file(path)) return false;
    dosfs::File f(path, dosfs::Mode::ReadText);
    std::string line;
    if (!f || !f.read_line(line)) return false;
    const bool whole = line.back() == '\n';
    line.pop_back();
    if (whole) return line != HEADER;
    // A cut header starts this version's journal ("\r" of its line end).
    return std::string_view(HEADER).substr(0, line.size()) != line && line != HEADER;
}

bool refuse_foreign_journal(const RunJournal& journal, const std::string& path) {
    if (!journal.foreign()) return false;
    say("\nRun journal >%s< was written by an older version and is not read: finish its run with that "
        "version, or remove it !\n\n",
        path.c_str());
    write_errlog("Run journal >" + path + "< was written by an older version, nothing done !");
    return true;
}

namespace {

struct NotedAppend {
    RunJournal::Entry entry;
    AppendNote note;
};

// The appends noted as `at` and not as `done`, in the order of their places
// in the log.  A note that holds no append (cancelled, or numbers that fit
// no offset) tells nothing: the step counts as not done.
std::vector<NotedAppend> open_appends(const RunJournal& journal, const std::string& at, const std::string& done) {
    std::vector<NotedAppend> out;
    for (auto& e : journal.entries(at)) {
        AppendNote n;
        if (!read_append_note(e.value, n) || journal.handled(e.site, e.name, done)) continue;
        out.push_back(NotedAppend{std::move(e), n});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NotedAppend& a, const NotedAppend& b) { return a.note.at < b.note.at; });
    return out;
}

}  // namespace

bool append_all_once(RunJournal& journal, const std::vector<LogAppend>& appends, const std::string& at,
                     const std::string& done, dosfs::File& log, bool text_mode) {
    if (appends.empty()) return true;
    if (!log.flush()) return false;
    const long long size = log.tell();
    const std::string identity = identity_of(log);
    long long place = size;
    std::string all;
    for (const LogAppend& a : appends) {
        const std::string stored = stored_text(a.text, text_mode);
        // Nothing is in the log yet: a note written so far names an append
        // that the rerun finds not made.
        if (!journal.note(a.site, a.name, at, append_note_of(place, stored, identity))) return false;
        place += static_cast<long long>(stored.size());
        all += a.text;
    }
    // The notes are in the journal before the texts are in the log.
    if (!journal.write_held_notes()) return false;
    if (!log.write(all) || !log.flush()) {
        // Nothing of them stays: the steps are done again by the next run.
        if (log.truncate(size))
            for (const LogAppend& a : appends) journal.note(a.site, a.name, at, CANCELLED);
        return false;
    }
    // Without these notes the next run finds each text whole in the log.
    bool ok = true;
    for (const LogAppend& a : appends) ok = ok && journal.note(a.site, a.name, done);
    return ok;
}

bool append_once(RunJournal& journal, const std::string& site, const std::string& name, const std::string& at,
                 const std::string& done, dosfs::File& log, const std::string& text, bool text_mode) {
    return append_all_once(journal, {LogAppend{site, name, text}}, at, done, log, text_mode);
}

bool recover_appends(RunJournal& journal, const std::string& at, const std::string& done, const std::string& path) {
    bool ok = true;
    long long unmade_at = -1;  // the log ends where an append noted before stands not made
    for (const auto& [e, n] : open_appends(journal, at, done)) {
        const Found found = n.has_text ? look_at(path, n, unmade_at) : look_at_size(path, n);
        switch (found) {
        case Found::Ours:
            journal.confirm(e.site, e.name, done);
            continue;
        case Found::Unreadable:
            ok = false;  // judged by a later run; nothing is appended in this one
            continue;
        case Found::OurPiece:
            if (!cut_back(path, n)) {
                ok = false;
                continue;
            }
            write_errlog("Incomplete line at the end of >" + path + "< cut off, it is written again !");
            unmade_at = n.at;
            break;
        case Found::Other:
            // Only what is proven to be the run's own is cut: the log
            // stays as it is, and the line goes once at its end.
            write_errlog("Other text found in >" + path +
                         "< where the interrupted run's line was to be, left as it is; the line is written again at "
                         "its end !");
            break;
        case Found::OtherFile:
            write_errlog(">" + path +
                         "< is not the file the interrupted run wrote its line to, left as it is; the line is "
                         "written again at its end !");
            break;
        case Found::Nothing:
            unmade_at = n.at;
            break;
        }
        journal.note(e.site, e.name, at, CANCELLED);
    }
    return ok && !journal.broken();
}

}  // namespace mvk
