// run_journal.cpp - the run journal: steps done by an unfinished run, and
// the appends to a log that it makes exactly once.
//
// May touch: the run journal "morvik.jnl" (beside Morvik's error log) or
// "telvarn.jnl" (beside Telvarn's mail log): read, appended to, flushed and
// removed; a log its appends name (accounting log, mail log): read and cut
// back to the size the journal noted.
// Reports: the error log (an incomplete line cut off, damaged notes
// ignored, a note owed that the journal did not take), the screen and the
// error log (a journal of an older version).
#include "common/run_journal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/platform/dosfs.h"

#include "common/logs.h"
#include "common/screen.h"

namespace mvk {
namespace {

const char* const HEADER = "MVKJNL 2";

uint32_t crc32_of(const std::string& text) {
    uint32_t crc = 0xffffffffu;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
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

// The note of an append: "SIZE LENGTH"; false for a cancelled one.
bool append_note(const std::string& value, long long& at, long long& len) {
    char* end = nullptr;
    at = std::strtoll(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != ' ') return false;
    const char* rest = end + 1;
    len = std::strtoll(rest, &end, 10);
    return end != rest && at >= 0 && len > 0;
}

const char* const CANCELLED = "none";

long long stored_length(const std::string& text, bool text_mode) {
    long long n = static_cast<long long>(text.size());
    if (text_mode)
        for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

std::string framed_field(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (escaped(static_cast<unsigned char>(c)))
            out += strf("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            out += c;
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
        dosfs::File old(path, dosfs::Mode::ReadText);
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
// made.
bool RunJournal::write_note(const std::string& line) { return file_.write(line + "\n") && file_.flush(); }

// The journal opened again after a failed write, on a line of its own:
// what the failed write left of its line reads as a damaged line.
bool RunJournal::reopen() {
    file_.drop();
    return file_.open(path_, dosfs::Mode::AppendText) && file_.write("\n") && file_.flush();
}

bool RunJournal::note(const std::string& site, const std::string& name, const std::string& step,
                      const std::string& value) {
    if (broken_) return false;
    if (!file_) return true;  // no journal here: nothing to note
    const std::string line = framed_note(site, name, step, value);
    // A failed write is tried once more (a passing I/O error); a second
    // failure breaks the journal.
    if (!write_note(line) && !(reopen() && write_note(line))) {
        file_.drop();
        broken_ = true;
        return false;
    }
    noted_ = true;
    return true;
}

bool RunJournal::note_done_outside(const std::string& site, const std::string& name, const std::string& step,
                                   const std::string& value) {
    if (note(site, name, step, value)) return true;
    if (!path_.empty()) owed_.push_back(framed_note(site, name, step, value));
    return false;
}

bool RunJournal::confirm(const std::string& site, const std::string& name, const std::string& step,
                         const std::string& value) {
    if (!note(site, name, step, value)) return false;
    notes_[Key{site, name, step}] = value;
    return true;
}

bool RunJournal::sync() {
    if (broken_) return false;
    return !file_ || file_.sync();
}

// Every note was written through when it was made: closing the journal
// can lose nothing, so it is dropped, not closed.
void RunJournal::finish() {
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
    for (const std::string& line : owed_) ok = ok && write_note(line);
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
    pay_owed();
    // A journal that names no job tells the next run nothing.
    if (notes_.empty() && !noted_ && !broken_) return finish();
    file_.drop();
    path_.clear();
}

bool refuse_foreign_journal(const RunJournal& journal, const std::string& path) {
    if (!journal.foreign()) return false;
    say("\nRun journal >%s< was written by an older version and is not read: finish its run with that "
        "version, or remove it !\n\n",
        path.c_str());
    write_errlog("Run journal >" + path + "< was written by an older version, nothing done !");
    return true;
}

bool append_once(RunJournal& journal, const std::string& site, const std::string& name, const std::string& at,
                 const std::string& done, dosfs::File& log, const std::string& text, bool text_mode) {
    if (!log.flush()) return false;
    const long long size = log.tell();
    const long long len = stored_length(text, text_mode);
    if (!journal.note(site, name, at, std::to_string(size) + " " + std::to_string(len))) return false;
    if (!log.write(text) || !log.flush()) {
        // Nothing of it stays: the step is done again by the next run.
        if (log.truncate(size)) journal.note(site, name, at, CANCELLED);
        return false;
    }
    // Without this note the next run finds the text whole in the log.
    return journal.note(site, name, done);
}

bool recover_appends(RunJournal& journal, const std::string& at, const std::string& done, const std::string& path) {
    bool ok = true;
    for (const auto& e : journal.entries(at)) {
        long long size = 0, len = 0;
        if (!append_note(e.value, size, len) || journal.handled(e.site, e.name, done)) continue;
        dosfs::File log(path, dosfs::Mode::ReadRaw);
        const long long now = log ? log.size() : 0;
        log.close();
        if (now >= size + len) {
            journal.confirm(e.site, e.name, done);
            continue;
        }
        if (now > size) {
            dosfs::File cut(path, dosfs::Mode::AppendRaw);
            if (!cut || !cut.truncate(size) || !cut.close()) {
                ok = false;
                continue;
            }
            write_errlog("Incomplete line at the end of >" + path + "< cut off, it is written again !");
        }
        journal.note(e.site, e.name, at, CANCELLED);
    }
    return ok && !journal.broken();
}

}  // namespace mvk
