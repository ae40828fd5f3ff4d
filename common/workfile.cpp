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

namespace {

// A work file by its whole DOS name, whatever the current directory.
std::string whole_name(const std::string& path) { return dosfs::dos_name(dosfs::host_path(path)); }

const char* const WORK_STATE = "work";
const char* const COMMITTED = "committed ";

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
    const std::string committed = COMMITTED;
    if (state == nullptr || state->compare(0, committed.size(), committed) != 0) return;
    const std::string target = state->substr(committed.size());
    if (dosfs::is_file(work) && !dosfs::same_file(work, target) && dosfs::remove_file(work))
        write_errlog("Leftover work file >" + work + "< of the finished rewrite of >" + target + "< removed !");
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

Rewrite::Rewrite(std::string target, std::string work)
    : target_(std::move(target)), work_(std::move(work)), temp_(dosfs::directory_part(target_) + NEW_CONTENT) {}

Rewrite::~Rewrite() {
    if ((linked_ || renamed_) && !committed_ && !done_) abandon();
}

bool Rewrite::begin() {
    if (dosfs::link_file(target_, work_)) {
        linked_ = true;
        return true;
    }
    if (!no_links_here(dosfs::last_error())) return false;
    // No second names here: the old content moves to the work name until
    // the new one is in place.
    if (!dosfs::rename_file(target_, work_)) return false;
    renamed_ = true;
    return true;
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

RewriteGroup::~RewriteGroup() {
    if (!entries_.empty()) commit();
    release();
}

bool RewriteGroup::room_for(size_t files) const {
    if (entries_.empty()) return true;
    const int test_bound = dosfs::fault::group_files();
    const size_t bound = test_bound > 0 ? std::max<size_t>(2, static_cast<size_t>(test_bound)) : MOST_FILES;
    return entries_.size() + files <= bound && bytes_ < MOST_BYTES;
}

std::string RewriteGroup::spare_name(size_t n) const { return dir_ + strf("mvk%02zu.$$$", n); }

bool RewriteGroup::other_directory(const std::string& target) const {
    return !in_dir_ || whole_directory(target) != dir_;
}

bool RewriteGroup::open_new(const std::string& target, dosfs::File& out) {
    const std::string dir = whole_directory(target);
    if (!in_dir_ || dir != dir_) {
        if (!entries_.empty()) commit();
        leave_dir();
        dir_ = dir;
        in_dir_ = true;
        if (parked_dir_ == dir_) {
            parked_ = 0;  // the spare files waiting here are this directory's own again
            parked_dir_.clear();
        }
        if (parked_ > 0 && !dosfs::same_file_system(parked_spare(), target)) remove_parked();
    }
    const size_t n = entries_.size();
    if (spares_ < n + 1) spares_ = n + 1;
    opened_for_ = target;
    const std::string spare = spare_name(n);
    // A spare file is written over in place only when no other name shares
    // it (an old job file swapped out by an earlier group, say, whose other
    // name must keep its content) and it is a plain file; else it is made
    // anew, whatever stood under the name (a planted link is not followed).
    // One waiting from the last directory is taken before one is made.
    int names = dosfs::link_count(spare);
    if (names == 0 && take_parked(spare)) names = dosfs::link_count(spare);
    if (names == 1 && out.open(spare, dosfs::Mode::OverRaw)) return true;
    return out.create(spare, dosfs::Mode::WriteRaw);
}

std::string RewriteGroup::parked_spare() const { return parked_dir_ + strf("mvk%02zu.$$$", parked_ - 1); }

bool RewriteGroup::take_parked(const std::string& spare) {
    if (parked_ == 0) return false;
    // The highest one goes, so that those left stay numbered without a gap.
    const bool taken = dosfs::rename_file(parked_spare(), spare);
    if (taken)
        --parked_;
    else if (dosfs::last_error() != EEXIST)  // something else stands under the name: it is made anew
        remove_parked();
    if (parked_ == 0) parked_dir_.clear();
    return taken;
}

void RewriteGroup::remove_parked() {
    while (parked_ > 0)
        if (const std::string spare = parked_dir_ + strf("mvk%02zu.$$$", --parked_); dosfs::is_file(spare))
            dosfs::remove_file(spare);
    parked_dir_.clear();
}

bool RewriteGroup::add(dosfs::File& out, size_t& entry, size_t needs) {
    const size_t n = entries_.size();
    // What is left of a spare file's old bytes goes; its writing starts
    // now, and the flush at the commit then mostly waits.
    if (!out.truncate(out.tell()) || !out.start_writeback()) {
        const int err = dosfs::last_error();
        out.drop();
        dosfs::set_error(err);
        return false;
    }
    bytes_ += out.tell();
    Entry e;
    e.target = opened_for_;
    e.spare = spare_name(n);
    e.needs = needs;
    e.out = std::move(out);
    entries_.push_back(std::move(e));
    entry = n;
    return true;
}

void RewriteGroup::flush_contents() {
    // Every content on disk first.  Where the file system can be flushed
    // as a whole and tells of a failed write, one flush serves the group
    // (the first spare file was opened before any of it was written, so a
    // failure of any is reported through it); else, or when that flush
    // failed, fdatasync of each, issued only after all were written, tells
    // which content is on disk.
    dosfs::File& first = entries_.front().out;
    const bool together = entries_.size() > 1 && first.file_system_sync_tells();
    for (Entry& e : entries_) e.written = together ? e.out.ready_for_sync() : e.out.sync_data();
    if (together && !first.sync_file_system())
        for (Entry& e : entries_) e.written = e.written && e.out.sync_data();
    for (Entry& e : entries_) e.written = e.out.close() && e.written;
}

void RewriteGroup::commit() {
    flush_contents();
    outcomes_.assign(entries_.size(), Outcome::NotWritten);
    bool any = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (!e.written) continue;
        if (e.needs != NONE && (e.needs >= i || outcomes_[e.needs] == Outcome::NotRenamed)) {
            outcomes_[i] = Outcome::LeftOut;
            continue;
        }
        bool placed = dosfs::exchange_files(e.spare, e.target);  // the spare name holds the old file then
        const int err = dosfs::last_error();
        if (!placed && (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP))
            placed = dosfs::replace_file(e.spare, e.target);
        outcomes_[i] = placed ? Outcome::Placed : Outcome::NotRenamed;
        any = any || placed;
    }
    if (any) dosfs::sync_dir_of(entries_.front().target);
    entries_.clear();
    bytes_ = 0;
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
    // Spare files are numbered from 0 without a gap (those of a killed run
    // are found the same way).  They wait for the next directory's group,
    // which takes them instead of making files anew: the blocks a file
    // frees are given back to the disk one by one, a costly wait on some
    // disks, while a rewrite into a spare file frees none.
    size_t n = spares_;
    while (n < MOST_FILES && dosfs::is_file(spare_name(n))) ++n;
    remove_parked();  // those of an earlier directory that were not taken
    // Only spare files known by their whole name can wait elsewhere.
    const bool whole = dir_.size() >= 2 && dir_[1] == ':';
    if (dosfs::dry_run() || !whole) {
        while (n > 0)
            if (const std::string spare = spare_name(--n); dosfs::is_file(spare)) dosfs::remove_file(spare);
    } else if (n > 0) {
        parked_dir_ = dir_;
        parked_ = n;
    }
    spares_ = 0;
    dir_.clear();
    in_dir_ = false;
}

void RewriteGroup::release() {
    leave_dir();
    remove_parked();
}

}  // namespace mvk
