// run_journal.cpp - the run journal: steps done by an unfinished run, and
// the appends to a log that it makes exactly once.
//
// May touch: the run journal "morvik.jnl" (beside Morvik's error log) or
// "telvarn.jnl" (beside Telvarn's mail log): read, appended to, flushed and
// removed; a log its appends name (accounting log, mail log): read and cut
// back to the size the journal noted.
// Reports: the error log (an incomplete line cut off).
#include "common/run_journal.h"

#include <cerrno>
#include <cstdlib>

#include "common/platform/dosfs.h"

#include "common/logs.h"

namespace mvk {
namespace {

std::string key_of(const std::string& site, const std::string& name, const std::string& step) {
    return step.empty() ? site + "\t" + name : site + "\t" + name + "\t" + step;
}

// "SITE\tNAME[\tSTEP[\tVALUE]]" into its key and value.
void split_note(const std::string& line, std::string& key, std::string& value) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) tab = line.find('\t', tab + 1);
    if (tab != std::string::npos) tab = line.find('\t', tab + 1);
    key = line.substr(0, tab);
    value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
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

void RunJournal::open(const std::string& path) {
    *this = RunJournal{};
    path_ = path;
    long long whole = -1;  // where a cut last line begins
    if (dosfs::is_file(path)) {
        resumed_ = true;
        // One with a second name may be anyone's: its notes are not taken.
        dosfs::File old;
        old.open_unshared(path, dosfs::Mode::ReadText);
        std::string line, key, value;
        for (long long at = old.tell(); old.read_line(line); at = old.tell()) {
            if (line.back() != '\n') {
                whole = at;
                break;
            }
            line.pop_back();
            if (line.empty()) continue;
            split_note(line, key, value);
            notes_[key] = value;
        }
    }
    if (dosfs::dry_run()) return;
    if (!file_.open(path, dosfs::Mode::AppendText) || (whole >= 0 && !file_.truncate(whole))) {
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
    return notes_.count(key_of(site, name, step)) != 0;
}

const std::string* RunJournal::value(const std::string& site, const std::string& name, const std::string& step) const {
    auto it = notes_.find(key_of(site, name, step));
    return it == notes_.end() ? nullptr : &it->second;
}

std::vector<RunJournal::Entry> RunJournal::entries(const std::string& step) const {
    std::vector<Entry> out;
    for (const auto& [key, value] : notes_) {
        const size_t a = key.find('\t');
        const size_t b = a == std::string::npos ? a : key.find('\t', a + 1);
        if (b == std::string::npos || key.compare(b + 1, std::string::npos, step) != 0) continue;
        out.push_back(Entry{key.substr(0, a), key.substr(a + 1, b - a - 1), value});
    }
    return out;
}

bool RunJournal::note(const std::string& site, const std::string& name, const std::string& step,
                      const std::string& value) {
    if (broken_) return false;
    if (!file_) return true;  // no journal here: nothing to note
    std::string line = key_of(site, name, step);
    if (!value.empty()) line += "\t" + value;
    // Written through before the next step: a killed run leaves every
    // note it made.
    if (!file_.write(line + "\n") || !file_.flush()) {
        file_.drop();
        broken_ = true;
        return false;
    }
    noted_ = true;
    return true;
}

bool RunJournal::confirm(const std::string& site, const std::string& name, const std::string& step,
                         const std::string& value) {
    if (!note(site, name, step, value)) return false;
    notes_[key_of(site, name, step)] = value;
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

void RunJournal::finish_kept() {
    // A journal that names no job tells the next run nothing.
    if (notes_.empty() && !noted_ && !broken_) return finish();
    file_.drop();
    path_.clear();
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
