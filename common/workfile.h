// workfile.h - work files of the rename-and-rewrite steps.
//
// A work file ("morvik.dat", "morvik.tmp", "tmpmadm.mvk") holds the old
// content of a file while its new content is written.  One met before a
// rewrite is left from a killed run and may be the only copy of a job, a
// batch file or a log: it is kept under the first free numbered name.
//
// Rewrite does one such rewrite so that a crash at any point leaves the
// file whole under its own name, with its old or its new content: the old
// content gets the work name as a second name of the file (renamed to it
// where the file system has no second names), the new content is written
// to "mvknew.$$$" beside it, flushed to disk and put in the file's place in
// one step, and only then is the work name removed.
//
// May touch: nothing itself (declarations; see workfile.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/run_journal.h"

namespace mvk {

// When `work` exists, renames it to the first free name with the extension
// ".001", ".002", ... and logs "Leftover work file >OLD< kept as >NEW< !".
// False when it exists and could not be moved away.  `kept_as` receives
// the new name.
bool keep_leftover(const std::string& work, std::string* kept_as = nullptr);
// The same before a rewrite of `target`: a work file that is only a second
// name of `target` itself (a run killed before the new content took its
// place) holds nothing else and is removed instead.
bool keep_leftover(const std::string& work, const std::string& target);
// Before `target` (a log) is written in place: its work name `work_leaf`
// beside it that is only a second name of `target` itself (a rewrite
// killed before its new content took the log's place) is removed, so that
// the log has one name again and may be written.  True when it is gone or
// was never there.
bool drop_second_name(const std::string& target, const std::string& work_leaf);

// The state of a work file in the run journal: from the moment the new
// content of `target` is in place until the work name is gone, the journal
// says "committed TARGET", so that a later run knows that a work file left
// in between holds only the superseded content.
void note_rewrite_committed(RunJournal& journal, const std::string& work, const std::string& target);
void note_work_file_gone(RunJournal& journal, const std::string& work);
// Before a rewrite through `work`, or when its directory is entered, a
// work file that the interrupted run's journal names as the work file of a
// target (whichever target of the directory is rewritten now): one that is
// only a second name of its target is removed; one that the journal proves
// superseded is removed, with the error-log line "Leftover work file >WORK<
// of the finished rewrite of >TARGET< removed !"; one whose target is gone
// (renamed to the work name, killed before the new content was in place)
// gets the target's name back ("Leftover work file >WORK< given back its
// name >TARGET< !").  Anything else stays for keep_leftover.
void drop_superseded_work_file(RunJournal& journal, const std::string& work);

// Writes `text` to `path` through a temporary file in the same directory
// that replaces it in one step, flushed to disk first.  True when the new
// content is in place; a failed flush of the directory afterwards is noted
// as a refused write (dosfs::write_failure()), so the run is not complete.
bool replace_with(const std::string& path, const std::string& text, bool text_mode);

class Rewrite {
public:
    // `target` as spelled on disk; `work` in the same directory.  With a
    // journal, the rewrite is noted in it before the work name is given
    // ("linking TARGET", or "moving TARGET" where the file is renamed), so
    // that a later run knows whose a work file left by a killed run is
    // (drop_superseded_work_file()).
    Rewrite(std::string target, std::string work, RunJournal* journal = nullptr);
    ~Rewrite();
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // The old content under the work name.  False (errno set) when it
    // cannot be given, as a failed rename: nothing has changed.
    bool begin();
    // The old content through the work name; the new one into the
    // temporary file.
    bool open_old(dosfs::File& in, dosfs::Mode mode);
    bool open_new(dosfs::File& out, dosfs::Mode mode);
    // Flushes `out` to disk, closes it and puts it in the file's place.
    // False when a step failed: the old content is still the file's.  A
    // failed flush of the directory after that is noted as a refused write
    // (the run is not complete) and the new content stays in place.
    bool commit(dosfs::File& out);
    // Removes the work name after a commit; false when that failed.
    bool finish();
    // After a failure: the new content dropped, the old one under the
    // file's name.  False when it could not get its name back (it is then
    // under the work name only).
    bool abandon();

private:
    void note_state(const char* how);
    bool given_up();  // begin() failed: nothing changed
    std::string target_, work_, temp_;
    RunJournal* journal_ = nullptr;
    bool linked_ = false, renamed_ = false, committed_ = false, done_ = false;
};

// Rewrites of many files, in one directory or several, made durable
// together (group commit).  Each new content is written in full to a spare
// file of its own beside its target ("mvk00.$$$", "mvk01.$$$", ...);
// commit() then flushes all of them to disk (their writing started as each
// was complete, then one flush of the file system, or fdatasync of each
// where that cannot tell of a failed write) and puts each in its target's
// place in one step.  Until its step a target keeps its old content; a
// crash at any moment leaves every target whole, with its old or its new
// content, and spare files that hold nothing else (written over by a later
// group, removed by release()).  Where the file system can swap two names
// (renameat2 RENAME_EXCHANGE) a target's old file becomes a spare file for
// a later group, so that rewriting makes and frees no files; elsewhere the
// new content is renamed over the target.
//
// The renames of a commit reach disk with the next commit's flush when
// that is a flush of the file system (which makes every rename before it
// durable too), else with a flush of each directory they were made in; or
// at once with flush_placed().  Only then is what became of them settled
// (settled()), so that whatever is noted of them follows them to disk.
//
// A spare file is only ever a file this group made (exclusively, private
// to the run's user, its name noted in the run journal first) or a target's
// old file that it swapped out, known by device and inode: each is checked
// again on its open descriptor before it is written over or moved, and one
// that someone else could have open for writing (not the run's user's, a
// second name, writable by others) is not used; one that someone else could
// read does not go to another directory.  A file met under a spare name
// that is none of these is reported in the error log and left as it is.
// A new content takes its target's owner (where the run may set it) and
// permission bits before it is put in place.
class RewriteGroup {
public:
    // A group stays within these bounds, so that memory, open files and
    // the work a crash can undo stay small.
    static constexpr size_t MOST_FILES = 64;
    static constexpr long long MOST_BYTES = 8ll << 20;

    RewriteGroup() = default;
    ~RewriteGroup();
    // The run journal in which the names of the spare files are noted
    // before they are made (nullptr: none), so that the next run removes
    // what a killed one left (remove_noted_spare_files()).
    void set_journal(RunJournal* journal) { journal_ = journal; }
    RewriteGroup(const RewriteGroup&) = delete;
    RewriteGroup& operator=(const RewriteGroup&) = delete;

    // Opens the spare file for the new content of `target` (spelled as on
    // disk), about `size` bytes long (-1: not known).  False (errno set)
    // when it cannot be made; nothing has changed then.
    bool open_new(const std::string& target, dosfs::File& out, long long size = -1);
    // The new content in `out` is complete: it joins the group as entry
    // `entry` (for outcome()), left out when the entry `needs` (NONE:
    // none) could not be put in place.  False (errno set) when it could not be
    // written out; the target keeps its old content.
    static constexpr size_t NONE = ~size_t{0};
    bool add(dosfs::File& out, size_t& entry, size_t needs = NONE);
    // Room for `files` more entries; without it the group is to be
    // committed first.  An empty group has room for two.
    bool room_for(size_t files) const;
    bool empty() const { return entries_.empty(); }
    // Whether the group is to be committed before `target` joins it: it
    // lies in another directory, and one of them is not known by its whole
    // name (its place would change with the current directory).
    bool cannot_join(const std::string& target) const;

    // Makes every entry's content durable and puts it in place; the renames
    // of the commit before are on disk from then on.  outcome(entry) then
    // tells what became of an entry of this commit: in place (its rename
    // on disk once settled), not written (its flush to disk failed), not
    // renamed (it could not be put in place), or left out (the entry it
    // needs could not be put in place); in the last three the target has
    // its old content.  settled(entry) tells the same of an entry of the
    // commit whose renames were made durable last, and also whether the
    // flush of a directory failed (noted as a refused write: the step
    // counts as not done and is done again by the next run).
    enum class Outcome { Placed, NotDurable, NotWritten, NotRenamed, LeftOut };
    void commit();
    Outcome outcome(size_t entry) const { return entry < outcomes_.size() ? outcomes_[entry] : Outcome::LeftOut; }
    Outcome settled(size_t entry) const { return entry < settled_.size() ? settled_[entry] : Outcome::LeftOut; }
    // The renames of the last commit wait for a flush.
    bool placed_waiting() const { return waiting_; }
    // They are made durable now; settled() tells of them then.
    void flush_placed();
    // The work in the current directory is over (before any entry: in
    // the current one): its spare files, those of a killed run among them,
    // wait for the groups of the next directories on the same file system
    // (moved there as they need them; the fewest that serve a group stay).
    void finish();
    // The work is over: the group committed, its renames on disk, and no
    // spare file is left.
    void release();
    // Before another program is started (the group committed): no spare
    // file stands in any directory, so that it sees the spool as it is.
    void drop_spares();

private:
    struct Entry {
        std::string target;       // by its whole DOS name
        std::string dir;          // its directory (and that of its spare file)
        size_t index = 0;         // of its spare file
        long long old_size = -1;  // of the target, as given to open_new()
        long long new_size = 0;
        dosfs::File out;          // kept open from add() to the flush
        dosfs::FileFacts facts;   // of its spare file
        size_t needs = NONE;
        bool written = false;
    };
    // A spare file by its directory and number, with the size of what it
    // holds (-1: not known), and which file it is.
    struct Spare {
        std::string dir;
        size_t index;
        long long size;
        dosfs::FileFacts facts;
    };
    static std::string spare_name(const std::string& dir, size_t n);
    static std::string spare_name(const Spare& s) { return spare_name(s.dir, s.index); }
    static size_t best_fit(const std::vector<Spare>& spares, long long size);  // spares.size(): none
    void enter(const std::string& dir, const std::string& target);
    bool flush_contents();  // sets each entry's `written`; true: one flush of the file system did
    void settle_placed(bool flushed);
    void give_back_opened();
    size_t unused_index() const;
    // The three ways to a spare file for a new content, opened in `out`.
    bool take_free(long long size, dosfs::File& out, size_t& index, dosfs::FileFacts& facts);
    bool take_parked(long long size, dosfs::File& out, size_t& index, dosfs::FileFacts& facts);
    bool make_spare(dosfs::File& out, size_t& index, dosfs::FileFacts& facts);
    bool note_spare(const std::string& spare, bool ours);
    void remove_ours(const std::string& spare, const dosfs::FileFacts& facts);
    void not_ours(size_t index);  // a file of someone else's stands under the spare name
    void report_not_ours(const std::string& spare);
    void keep_swapped_out(const Entry& e, long long size);
    void keep_spare(Spare spare);  // free in the current directory, or waiting elsewhere
    void park(const Spare& spare);
    void keep_few_parked();
    void remove_spares(const std::vector<Spare>& spares);
    void remove_parked();
    void leave_dir();  // finish() of the current directory, if there is one

    std::string dir_;      // the current directory, by its whole DOS name where it lies on a drive
    bool in_dir_ = false;  // dir_ holds it
    std::vector<Entry> entries_;
    std::vector<Outcome> outcomes_;  // of the last commit
    std::vector<std::string> outcome_dirs_;  // the directory of each
    std::vector<Outcome> settled_;   // of the commit whose renames were made durable last
    bool waiting_ = false;           // the last commit is not settled yet
    // Each directory in which the last commit put a content in place, with
    // one such target, while that waits for a flush.
    struct PlacedIn {
        std::string dir, target;
    };
    std::vector<PlacedIn> placed_dirs_;
    long long bytes_ = 0;
    std::vector<Spare> free_;  // spare files of dir_ that no entry uses
    // The spare file opened last, until it joins the group.
    bool opened_ = false;
    size_t opened_index_ = 0;
    std::string opened_for_;
    long long opened_size_ = -1;
    dosfs::FileFacts opened_facts_;  // of the spare file
    dosfs::FileFacts opened_owner_;  // of the target, whose owner and mode the new content takes
    bool opened_owner_known_ = false;
    std::vector<Spare> parked_;           // spare files of other directories that no entry uses, waiting
    std::vector<size_t> not_ours_;        // numbers of dir_ whose names someone else's file holds
    std::vector<std::string> reported_;  // such files named in the error log in this run
    RunJournal* journal_ = nullptr;
};

// At the start of a run's rewrites: the spare files that an interrupted
// run's journal names are removed (what stands under such a name now is
// at worst a file planted there, which may go).
void remove_noted_spare_files(RunJournal& journal);

}  // namespace mvk
