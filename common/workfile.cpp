// workfile.cpp - leftover work files, whole-file replacement and the
// crash-safe rewrite through a work file.
//
// May touch: a rewritten file and its work name ("morvik.dat", "morvik.tmp",
// "tmpmadm.mvk", given by the caller): second name (link) made and removed;
// the new content "mvknew.$$$" and the spare files of a group "mvk00.$$$",
// "mvk01.$$$", ... beside it: created, written, flushed, renamed into place or
// removed; leftover work files renamed to the first free "NAME.001",
// "NAME.002", ...; the directory flushed; the run journal (rewrite states).
// Reports: the error log (a leftover work file kept or removed).
#include "common/workfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "common/logs.h"
#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/fault.h"
#include "common/screen.h"

namespace mvk {
namespace {

const char* const NEW_CONTENT = "mvknew.$$$";

std::string with_extension(const std::string& name, int n) {
    size_t sep = name.find_last_of("\\/:");
    size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || (sep != std::string::npos && dot < sep)) ? name : name.substr(0, dot);
    return strf("%s.%03d", stem.c_str(), n);
}

// A file system without second names for files.
bool no_links_here(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK; }

}  // namespace

bool keep_leftover(const std::string& work, std::string* kept_as) {
    if (!dosfs::is_file(work)) return true;
    for (int n = 1; n <= 999; ++n) {
        const std::string kept = with_extension(work, n);
        if (dosfs::exists(kept)) continue;
        if (!dosfs::rename_file(work, kept)) return false;
        write_errlog(strf("Leftover work file >%s< kept as >%s< !", work.c_str(), kept.c_str()));
        if (kept_as != nullptr) *kept_as = kept;
        return true;
    }
    return false;
}

bool keep_leftover(const std::string& work, const std::string& target) {
    if (dosfs::is_file(work) && dosfs::same_file(work, target) && dosfs::remove_file(work)) return true;
    return keep_leftover(work);
}

bool drop_second_name(const std::string& target, const std::string& work_leaf) {
    const std::string work = dosfs::directory_part(target) + work_leaf;
    if (!dosfs::is_file(work) || !dosfs::same_file(work, target)) return true;
    return dosfs::remove_file(work);
}

namespace {

// A work file by its whole DOS name, whatever the current directory.
std::string whole_name(const std::string& path) { return dosfs::dos_name(dosfs::host_path(path)); }

const char* const WORK_STATE = "work";
const char* const COMMITTED = "committed ";
const char* const LINKING = "linking ";  // the old content about to get the work name as a second name
const char* const MOVING = "moving ";    // the old content about to be renamed to the work name

// The directory of `target` by its whole DOS name ("C:\\SPOOL\\SITE1\\"),
// so that the spare files of a group keep their place whatever the current
// directory is later; as given when it lies on no drive.
std::string whole_directory(const std::string& target) {
    const std::string dir = dosfs::directory_part(target);
    const bool has_drive = dir.size() >= 2 && dir[1] == ':';
    const std::string rest = has_drive ? dir.substr(2) : dir;
    const bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    const char drive = has_drive ? static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])))
                                 : dosfs::current_drive();
    if (drive == 0) return dir;
    if (rooted) return std::string(1, drive) + ":" + rest;
    std::string base = dosfs::current_dir(drive);
    if (base.back() != '\\') base += '\\';
    return std::string(1, drive) + ":" + base + rest;
}

}  // namespace

void note_rewrite_committed(RunJournal& journal, const std::string& work, const std::string& target) {
    journal.note(WORK_STATE, whole_name(work), "state", COMMITTED + whole_name(target));
}

void note_work_file_gone(RunJournal& journal, const std::string& work) {
    journal.note(WORK_STATE, whole_name(work), "state", "free");
}

void drop_superseded_work_file(RunJournal& journal, const std::string& work) {
    const std::string name = whole_name(work);
    const std::string* state = journal.value(WORK_STATE, name, "state");
    if (state == nullptr) return;
    const size_t space = state->find(' ');
    if (space == std::string::npos) return;  // "free"
    const std::string how = state->substr(0, space + 1);
    const std::string target = state->substr(space + 1);
    if (dosfs::is_file(work)) {
        const bool second_name = dosfs::same_file(work, target);
        if (second_name && how != COMMITTED) {
            // Killed before the new content took its place: the work name
            // is only a second name of the file, which is whole.
            dosfs::remove_file(work);
        } else if (!second_name && !dosfs::exists(target) && how != COMMITTED) {
            // Killed while the old content stood under the work name only.
            if (dosfs::rename_file(work, target))
                write_errlog("Leftover work file >" + work + "< given back its name >" + target + "< !");
        } else if (!second_name && (how == COMMITTED || how == LINKING)) {
            // The new content is in place (a file moved to its work name
            // may have been made anew by another program: that one stays
            // for keep_leftover).
            if (dosfs::remove_file(work))
                write_errlog("Leftover work file >" + work + "< of the finished rewrite of >" + target + "< removed !");
        }
    }
    journal.confirm(WORK_STATE, name, "state", "free");
}

bool replace_with(const std::string& path, const std::string& text, bool text_mode) {
    const std::string temp = dosfs::directory_part(path) + NEW_CONTENT;
    dosfs::File f;
    bool ok = f.create(temp, text_mode ? dosfs::Mode::WriteText : dosfs::Mode::WriteRaw) && f.write(text) && f.sync();
    ok = f.close() && ok;
    if (ok) ok = dosfs::replace_file(temp, path);
    if (ok) dosfs::sync_dir_of(path);
    if (!ok) {
        int err = dosfs::last_error();
        dosfs::remove_file(temp);
        dosfs::set_error(err);
    }
    return ok;
}

Rewrite::Rewrite(std::string target, std::string work, RunJournal* journal)
    : target_(std::move(target)), work_(std::move(work)), temp_(dosfs::directory_part(target_) + NEW_CONTENT),
      journal_(journal) {}

// Before the work name is given: a run killed from here on leaves a work
// file that the journal names as this target's.
void Rewrite::note_state(const char* how) {
    if (journal_ != nullptr) journal_->note(WORK_STATE, whole_name(work_), "state", how + whole_name(target_));
}

Rewrite::~Rewrite() {
    if ((linked_ || renamed_) && !committed_ && !done_) abandon();
}

bool Rewrite::begin() {
    note_state(LINKING);
    if (dosfs::link_file(target_, work_)) {
        linked_ = true;
        return true;
    }
    if (!no_links_here(dosfs::last_error())) return given_up();
    // No second names here: the old content moves to the work name until
    // the new one is in place.
    note_state(MOVING);
    if (!dosfs::rename_file(target_, work_)) return given_up();
    renamed_ = true;
    return true;
}

bool Rewrite::given_up() {
    const int err = dosfs::last_error();
    if (journal_ != nullptr) journal_->note(WORK_STATE, whole_name(work_), "state", "free");
    dosfs::set_error(err);
    return false;
}

bool Rewrite::open_old(dosfs::File& in, dosfs::Mode mode) { return in.open(work_, mode); }

bool Rewrite::open_new(dosfs::File& out, dosfs::Mode mode) { return out.create(temp_, mode); }

bool Rewrite::commit(dosfs::File& out) {
    bool ok = out.sync();
    ok = out.close() && ok;
    if (!ok || !dosfs::replace_file(temp_, target_)) return false;
    committed_ = true;
    dosfs::sync_dir_of(target_);
    return true;
}

bool Rewrite::finish() {
    done_ = true;
    return dosfs::remove_file(work_);
}

bool Rewrite::abandon() {
    done_ = true;
    const int err = dosfs::last_error();
    if (dosfs::is_file(temp_)) dosfs::remove_file(temp_);
    bool back = true;
    if (renamed_ && !committed_)
        back = dosfs::replace_file(work_, target_);
    else if (linked_ && !committed_)
        dosfs::remove_file(work_);  // a second name left here is dropped by the next rewrite
    if (back) dosfs::set_error(err);
    return back;
}

RewriteGroup::~RewriteGroup() { release(); }

bool RewriteGroup::room_for(size_t files) const {
    if (entries_.empty()) return true;
    const int test_bound = dosfs::fault::group_files();
    const size_t bound = test_bound > 0 ? std::max<size_t>(2, static_cast<size_t>(test_bound)) : MOST_FILES;
    return entries_.size() + files <= bound && bytes_ < MOST_BYTES;
}

std::string RewriteGroup::spare_name(const std::string& dir, size_t n) { return dir + strf("mvk%02zu.$$$", n); }

namespace {

// A directory known by its whole DOS name: its files keep their place
// whatever the current directory is later.
bool whole(const std::string& dir) { return dir.size() >= 2 && dir[1] == ':'; }

}  // namespace

bool RewriteGroup::cannot_join(const std::string& target) const {
    if (entries_.empty()) return false;
    const std::string dir = whole_directory(target);
    return dir != dir_ && !(whole(dir) && whole(entries_.front().dir));
}

namespace {

// Blocks of the file system's usual size that `bytes` take.
long long blocks_of(long long bytes) { return (bytes + 4095) / 4096; }

}  // namespace

size_t RewriteGroup::best_fit(const std::vector<Spare>& spares, long long size) {
    // The largest that needs no more blocks than the new content (none is
    // freed), else the smallest (the fewest are).  One of unknown size is
    // taken as one without blocks.
    const long long wanted = size < 0 ? 1 : blocks_of(size);
    size_t best = spares.size();
    long long best_blocks = 0;
    for (size_t i = 0; i < spares.size(); ++i) {
        const long long b = spares[i].size < 0 ? 0 : blocks_of(spares[i].size);
        const bool fits = b <= wanted;
        const bool best_fits = best < spares.size() && best_blocks <= wanted;
        if (best == spares.size() || (fits && (!best_fits || b > best_blocks)) || (!fits && !best_fits && b < best_blocks)) {
            best = i;
            best_blocks = b;
        }
    }
    return best;
}

namespace {

// Journal notes of spare files: "spare", its whole name, "state", and
// "ours" (noted before it is made or moved there) or "gone".
const char* const SPARE = "spare";
const char* const OURS = "ours";
const char* const GONE = "gone";

// A spare file that nobody but the run's user can have open for writing:
// its new content is safe from descriptors of others.
bool fit_here(const dosfs::FileFacts& f) {
    return f.regular && f.links == 1 && f.uid == dosfs::run_user() && (f.mode & 022) == 0;
}
// ...nor for reading: it may take the job of another directory's site.
bool fit_elsewhere(const dosfs::FileFacts& f) { return fit_here(f) && (f.mode & 077) == 0; }

}  // namespace

void RewriteGroup::enter(const std::string& dir, const std::string& target) {
    leave_dir();
    dir_ = dir;
    in_dir_ = true;
    // The spare files waiting here are this directory's own again.
    for (auto it = parked_.begin(); it != parked_.end();) {
        if (it->dir == dir_) {
            free_.push_back(std::move(*it));
            it = parked_.erase(it);
        } else {
            ++it;
        }
    }
    if (!parked_.empty() && !dosfs::same_file_system(spare_name(parked_.front()), target)) remove_parked();
}

void RewriteGroup::give_back_opened() {
    if (!opened_) return;
    free_.push_back({dir_, opened_index_, -1, opened_facts_});  // its content is not known
    opened_ = false;
}

size_t RewriteGroup::unused_index() const {
    for (size_t k = 0;; ++k) {
        bool taken = std::find(not_ours_.begin(), not_ours_.end(), k) != not_ours_.end();
        for (const Entry& e : entries_) taken = taken || (e.index == k && e.dir == dir_);
        for (const Spare& f : free_) taken = taken || f.index == k;
        if (!taken) return k;
    }
}

// A spare file's name is in the journal before the file is made or moved
// there (with the notes held so far); that it is gone may wait with them.
bool RewriteGroup::note_spare(const std::string& spare, bool ours) {
    if (journal_ == nullptr) return true;
    const bool noted = journal_->note(SPARE, whole_name(spare), "state", ours ? OURS : GONE);
    return noted && (!ours || journal_->write_held_notes());
}

void RewriteGroup::report_not_ours(const std::string& spare) {
    const std::string name = whole_name(spare);
    if (std::find(reported_.begin(), reported_.end(), name) != reported_.end()) return;
    reported_.push_back(name);
    write_errlog("Leftover work file >" + name + "< is no spare file of this run, left as it is !");
}

void RewriteGroup::not_ours(size_t index) {
    if (std::find(not_ours_.begin(), not_ours_.end(), index) == not_ours_.end()) not_ours_.push_back(index);
    report_not_ours(spare_name(dir_, index));
}

// Removes the spare file `spare` if it still is the one known by `facts`;
// someone else's file under its name is reported and left.
void RewriteGroup::remove_ours(const std::string& spare, const dosfs::FileFacts& facts) {
    dosfs::FileFacts now;
    if (!dosfs::file_facts(spare, now)) return;
    if (!now.same_file(facts)) {
        report_not_ours(spare);
        return;
    }
    if (dosfs::remove_seen_file(spare)) note_spare(spare, false);
}

bool RewriteGroup::take_free(long long size, dosfs::File& out, size_t& index, dosfs::FileFacts& facts) {
    for (;;) {
        const size_t i = best_fit(free_, size);
        if (i >= free_.size()) return false;
        const Spare f = free_[i];
        free_.erase(free_.begin() + static_cast<long>(i));
        const std::string spare = spare_name(dir_, f.index);
        dosfs::FileFacts now;
        if (!dosfs::file_facts(spare, now)) continue;  // gone
        if (!now.same_file(f.facts)) {
            not_ours(f.index);
            continue;
        }
        if (!fit_here(now)) {
            remove_ours(spare, f.facts);
            continue;
        }
        // Checked once more on the descriptor that writes: the file itself.
        if (out.open(spare, dosfs::Mode::OverRaw) && out.facts(now) && now.same_file(f.facts) && fit_here(now)) {
            index = f.index;
            facts = now;
            return true;
        }
        out.drop();
        not_ours(f.index);
    }
}

bool RewriteGroup::take_parked(long long size, dosfs::File& out, size_t& index, dosfs::FileFacts& facts) {
    while (!parked_.empty()) {
        const size_t i = best_fit(parked_, size);
        const Spare p = parked_[i];
        parked_.erase(parked_.begin() + static_cast<long>(i));
        const std::string there = spare_name(p);
        dosfs::FileFacts now;
        const bool known = dosfs::file_facts(there, now) && now.same_file(p.facts);
        if (!known || !fit_elsewhere(now) || !out.open(there, dosfs::Mode::OverRaw) || !out.facts(now) ||
            !now.same_file(p.facts) || !fit_elsewhere(now)) {
            out.drop();
            remove_ours(there, p.facts);
            continue;
        }
        // The open file itself gets its name here, then loses the old one:
        // no other file can be moved in its stead.
        bool linked = false;
        for (size_t tries = 0; !linked && tries < 2 * MOST_FILES; ++tries) {
            const size_t k = unused_index();
            const std::string here = spare_name(dir_, k);
            if (!note_spare(here, true)) break;
            linked = out.link_as(here);
            if (linked) {
                index = k;
            } else {
                note_spare(here, false);
                if (dosfs::last_error() != EEXIST) break;
                not_ours(k);
            }
        }
        if (!linked) {
            out.drop();
            parked_.push_back(p);
            remove_parked();  // they cannot come here (another file system, say)
            return false;
        }
        remove_ours(there, p.facts);
        out.facts(facts);
        return true;
    }
    return false;
}

bool RewriteGroup::make_spare(dosfs::File& out, size_t& index, dosfs::FileFacts& facts) {
    for (size_t tries = 0; tries < 2 * MOST_FILES; ++tries) {
        const size_t k = unused_index();
        const std::string spare = spare_name(dir_, k);
        if (!note_spare(spare, true)) return false;
        if (out.create_only(spare, dosfs::Mode::WriteRaw)) {
            index = k;
            out.facts(facts);
            return true;
        }
        const int err = dosfs::last_error();
        note_spare(spare, false);
        if (err != EEXIST) {
            dosfs::set_error(err);
            return false;
        }
        not_ours(k);
    }
    dosfs::set_error(EEXIST);
    return false;
}

bool RewriteGroup::open_new(const std::string& target, dosfs::File& out, long long size) {
    const std::string dir = whole_directory(target);
    if (!in_dir_ || dir != dir_) enter(dir, target);
    give_back_opened();
    dosfs::FileFacts owner;
    opened_owner_known_ = dosfs::file_facts(target, owner) && owner.regular;
    // The spare file that fits the new content best, so that writing over
    // it frees the fewest blocks (on some disks each freed block is a
    // costly wait): one of this directory, else one waiting in another
    // directory, moved here, else a new one.
    size_t index = 0;
    dosfs::FileFacts facts;
    if (!take_free(size, out, index, facts) && !take_parked(size, out, index, facts) &&
        !make_spare(out, index, facts))
        return false;
    opened_ = true;
    opened_index_ = index;
    opened_for_ = dir_ + target.substr(dosfs::directory_part(target).size());
    opened_size_ = size;
    opened_facts_ = facts;
    opened_owner_ = owner;
    return true;
}

void RewriteGroup::remove_spares(const std::vector<Spare>& spares) {
    for (const Spare& f : spares) remove_ours(spare_name(f), f.facts);
}

void RewriteGroup::remove_parked() {
    remove_spares(parked_);
    parked_.clear();
}

bool RewriteGroup::add(dosfs::File& out, size_t& entry, size_t needs) {
    const size_t n = entries_.size();
    // What is left of a spare file's old bytes goes; the target's owner and
    // mode come with the new content; its writing starts now, and the
    // flush at the commit then mostly waits.
    if (!out.truncate(out.tell()) || (opened_owner_known_ && !out.take_owner_and_mode(opened_owner_)) ||
        !out.start_writeback()) {
        const int err = dosfs::last_error();
        out.drop();
        give_back_opened();
        dosfs::set_error(err);
        return false;
    }
    bytes_ += out.tell();
    Entry e;
    e.target = opened_for_;
    e.dir = dir_;
    e.index = opened_index_;
    e.old_size = opened_size_;
    e.new_size = out.tell();
    e.needs = needs;
    e.facts = opened_facts_;
    e.out = std::move(out);
    entries_.push_back(std::move(e));
    opened_ = false;
    entry = n;
    return true;
}

bool RewriteGroup::flush_contents() {
    // Every content on disk first.  Where the file system can be flushed
    // as a whole and tells of a failed write, one flush serves the group
    // and the renames of the commit before (the first spare file was
    // opened before any of it was written, so a failure of any is reported
    // through it); else, or when that flush failed, fdatasync of each,
    // issued only after all were written, tells which content is on disk.
    dosfs::File& first = entries_.front().out;
    const bool together = (entries_.size() > 1 || waiting_) && first.file_system_sync_tells();
    for (Entry& e : entries_) e.written = together ? e.out.ready_for_sync() : e.out.sync_data();
    const bool flushed = together && first.sync_file_system();
    if (together && !flushed)
        for (Entry& e : entries_) e.written = e.written && e.out.sync_data();
    for (Entry& e : entries_) e.written = e.out.close() && e.written;
    return flushed;
}

// The renames of the last commit on disk: by the flush of their file
// system just made, else by a flush of each directory they were made in.
void RewriteGroup::settle_placed(bool flushed) {
    if (!waiting_) return;
    settled_ = outcomes_;
    for (const PlacedIn& p : placed_dirs_) {
        if (flushed || dosfs::sync_dir_of(p.target)) continue;
        for (size_t i = 0; i < settled_.size(); ++i)
            if (settled_[i] == Outcome::Placed && outcome_dirs_[i] == p.dir) settled_[i] = Outcome::NotDurable;
    }
    placed_dirs_.clear();
    waiting_ = false;
}

void RewriteGroup::flush_placed() { settle_placed(false); }

void RewriteGroup::commit() {
    give_back_opened();
    if (entries_.empty()) return;
    settle_placed(flush_contents());
    outcomes_.assign(entries_.size(), Outcome::NotWritten);
    outcome_dirs_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        outcome_dirs_.push_back(e.dir);
        const std::string spare = spare_name(e.dir, e.index);
        long long left = e.new_size;  // what the spare file holds afterwards; -1: none is left
        if (e.written && e.needs != NONE && (e.needs >= i || outcomes_[e.needs] == Outcome::NotRenamed)) {
            outcomes_[i] = Outcome::LeftOut;
        } else if (e.written) {
            bool placed = dosfs::exchange_files(spare, e.target);  // the spare name holds the old file then
            const int err = dosfs::last_error();
            if (placed) {
                left = e.old_size;
            } else if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
                placed = dosfs::replace_file(spare, e.target);
                if (placed) left = -2;
            }
            outcomes_[i] = placed ? Outcome::Placed : Outcome::NotRenamed;
            const bool dir_known = std::any_of(placed_dirs_.begin(), placed_dirs_.end(),
                                               [&e](const PlacedIn& p) { return p.dir == e.dir; });
            if (placed && !dir_known) placed_dirs_.push_back({e.dir, e.target});
        }
        if (left == -2) continue;  // its name holds nothing now
        if (outcomes_[i] == Outcome::Placed)
            keep_swapped_out(e, left);
        else
            keep_spare({e.dir, e.index, left, e.facts});
    }
    waiting_ = true;
    entries_.clear();
    bytes_ = 0;
    keep_few_parked();
}

// The target's old file, swapped out under the spare name: a spare file
// from now on when nobody else can have it open for writing, else removed.
void RewriteGroup::keep_swapped_out(const Entry& e, long long size) {
    const std::string spare = spare_name(e.dir, e.index);
    dosfs::FileFacts old;
    if (!dosfs::file_facts(spare, old)) return;
    if (fit_here(old)) {
        keep_spare({e.dir, e.index, size, old});
    } else if (old.regular && dosfs::remove_seen_file(spare)) {
        note_spare(spare, false);
    }
}

void RewriteGroup::keep_spare(Spare spare) {
    if (in_dir_ && spare.dir == dir_)
        free_.push_back(std::move(spare));
    else
        park(spare);
}

// A spare file of a directory left waits for the next ones' groups when it
// is known by its whole name and nobody else can read it; else it goes.
void RewriteGroup::park(const Spare& spare) {
    if (!dosfs::dry_run() && whole(spare.dir) && fit_elsewhere(spare.facts))
        parked_.push_back(spare);
    else
        remove_ours(spare_name(spare), spare.facts);
}

// No more wait than a full group can take: those that waited longest go.
void RewriteGroup::keep_few_parked() {
    if (parked_.size() <= MOST_FILES) return;
    const auto extra = static_cast<long>(parked_.size() - MOST_FILES);
    remove_spares(std::vector<Spare>(parked_.begin(), parked_.begin() + extra));
    parked_.erase(parked_.begin(), parked_.begin() + extra);
}

void RewriteGroup::finish() {
    // Also where nothing was rewritten: spare files of a killed run go.
    if (!in_dir_) {
        dir_ = whole_directory("");
        in_dir_ = true;
    }
    leave_dir();
}

void RewriteGroup::leave_dir() {
    if (!in_dir_) return;
    give_back_opened();
    // A file under a spare name that none of this run's spare files is
    // (the journal's were removed at the start) is someone else's: named
    // in the error log once, and left alone.
    for (size_t k = 0; k < MOST_FILES; ++k) {
        bool known = std::find(not_ours_.begin(), not_ours_.end(), k) != not_ours_.end();
        for (const Spare& f : free_) known = known || f.index == k;
        for (const Entry& e : entries_) known = known || (e.index == k && e.dir == dir_);
        dosfs::FileFacts f;
        if (!known && dosfs::file_facts(spare_name(dir_, k), f)) not_ours(k);
    }
    // The spare files wait for the next directories' groups, which take
    // them instead of making files anew: the blocks a removed file frees
    // are given back to the disk one by one, a costly wait on some disks,
    // while a rewrite into a spare file of about its size frees none.
    for (const Spare& f : free_) park(f);
    free_.clear();
    not_ours_.clear();
    dir_.clear();
    in_dir_ = false;
    keep_few_parked();
}

void RewriteGroup::release() {
    commit();
    flush_placed();
    leave_dir();
    remove_parked();
    reported_.clear();
}

void RewriteGroup::drop_spares() {
    give_back_opened();
    remove_spares(free_);
    free_.clear();
    remove_parked();
}

void remove_noted_spare_files(RunJournal& journal) {
    for (const auto& e : journal.entries("state")) {
        if (e.site != SPARE || e.value != OURS) continue;
        dosfs::FileFacts f;
        const bool there = dosfs::file_facts(e.name, f) && f.regular;
        if (!there || dosfs::remove_seen_file(e.name)) journal.confirm(SPARE, e.name, "state", GONE);
    }
}

}  // namespace mvk
