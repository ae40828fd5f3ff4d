// rewrite.cpp - domain rewriting of lines and of a job's files.
//
// A job file's new content, with bare line feeds, is written beside it and
// joins the run's group of rewrites (mvk::RewriteGroup), which spans sites:
// the group's new contents are flushed to disk together and each is then
// put in its job file's place under its own on-disk name, so the job file
// is whole at every moment, with its old or its new content.  Until those
// renames are on disk (with the next group's flush, or the flush before a
// program starts or the counter is written) the screen and log output that
// follows is held, so that a rewrite that fails there is reported where it
// stood and no note of a job comes before its rewrite on disk.  A work file "morvik.dat" left by a
// killed run is kept, not deleted.  Reports failures on the screen and in
// the error log.
//
// May touch: a job's "NNNN.xqt" and "NNNN.dat" in the site's spool directory
// (read, rewritten in place through the group's spare files "mvk00.$$$", ...,
// which an interrupted run's journal names: removed at the walk's start);
// a leftover work file "morvik.dat" kept as "morvik.001", ...; the run journal
// (the work file's state).
// Reports: the screen and the error log.
#include <memory>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/line_convert.h"
#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

const char* const WORK = "morvik.dat";

// Every line converted, or (data file) the header up to and including its
// first empty line converted, its identifier fields kept, and the body
// copied as it is.  A line goes through in parts, so that a line of any
// length costs no more memory than a short one; the converter carries what
// a replacement at the border of two parts needs.
template <class Converter>
bool copy_converted(dosfs::File& in, dosfs::File& out, bool header_only, Converter convert) {
    mvk::LineReader lines(in, 199);
    std::string part, text;
    bool ended = false, line_start = true;
    while (lines.next_part(part, mvk::LINE_PART, ended)) {
        if (header_only && line_start && ended && part.empty())
            return out.write("\n") && copy_to_end(in, lines.size(), out);
        text.clear();
        convert.add(part, text);
        if (ended) {
            convert.finish(text);
            text += '\n';
        }
        if (!out.write(text)) return false;
        line_start = ended;
    }
    if (line_start) return true;
    text.clear();
    convert.finish(text);  // a last line without a line end gets one
    return out.write(text + "\n");
}

bool copy_rewritten(dosfs::File& in, dosfs::File& out, bool header_only, const Site& site) {
    if (header_only) return copy_converted(in, out, true, HeaderConverter(site));
    return copy_converted(in, out, false, LineConverter(site));
}

void report_not_written(const std::string& name) {
    say("Could not write >%s< !", name.c_str());
    write_errlog("Could not write file >" + name + "< , its old content is kept !");
}

// The rewrites that wait for their group's commit, each with the place of
// its messages should it fail there.
struct Waiting {
    size_t entry;  // in the group
    size_t place;  // in the held output
    std::string name;
    const char* tag;
};

// A job whose rewrite waits: its entries, and where to tell whether all of
// them were put in place.
struct WaitingJob {
    std::vector<size_t> entries;
    std::shared_ptr<bool> placed;
};

// The rewrites of one commit of the group and their jobs.
struct Batch {
    std::vector<Waiting> waiting;
    std::vector<WaitingJob> jobs;
    size_t held_end = 0;  // where its held output ends (once committed)
};

struct Pending {
    mvk::RewriteGroup group;
    Batch gathering;                 // joining the group
    Batch placed;                    // committed, their renames not yet known to be on disk
    std::shared_ptr<bool> last;      // of the last work_on_files, when it waits
    bool work_name_checked = false;  // a leftover work file was looked for in this site
    bool grouping = false;           // a site's scan gathers the rewrites (begin_rewrites)
};

Pending& pending() {
    static Pending p;
    return p;
}

void report_not_written(const std::string& name);
void report_not_renamed(const std::string& name, const char* tag);

// What became of the rewrites of `b`, whose renames are on disk now (or
// could not be flushed there): a failure's message takes its place in the
// held output, and each job learns whether all of it is in place.  A job
// counts as rewritten only when all of it is in place and on disk; else
// the next run rewrites it again, which changes nothing.
void settle(Batch& b) {
    const mvk::RewriteGroup& group = pending().group;
    for (const Waiting& w : b.waiting) {
        switch (group.settled(w.entry)) {
        case mvk::RewriteGroup::Outcome::NotWritten:
            mvk::fill_held(w.place, [name = w.name] { report_not_written(name); });
            break;
        case mvk::RewriteGroup::Outcome::NotRenamed:
            mvk::fill_held(w.place, [name = w.name, tag = w.tag] { report_not_renamed(name, tag); });
            break;
        default:  // in place, or left out with its execute file (reported there); a
            break;    // failed flush of the directory is named at the end of the run
        }
    }
    for (const WaitingJob& j : b.jobs) {
        bool all = true;
        for (size_t e : j.entries) all = all && group.settled(e) == mvk::RewriteGroup::Outcome::Placed;
        *j.placed = all;
    }
    b = Batch{};
}

// The output held for `b` given out (with `up_to`: only what came before
// that place in the held output), the journal notes it makes in one write.
void give_out(bool all, size_t up_to = 0) {
    mvk::RunJournal& journal = g().journal;
    const bool holding = journal.holding_notes();
    journal.hold_notes();
    if (all) {
        if (mvk::output_held()) mvk::release_output();
    } else {
        mvk::release_held_until(up_to);
    }
    if (holding)
        journal.write_held_notes();
    else
        journal.end_holding();
}

// The group full (or about to take a file it cannot hold): its contents
// are made durable and put in place.  The renames of the commit before are
// on disk with that flush, and only then is what its jobs did given out
// and noted; those of this commit wait for the next flush.
void commit_group() {
    Pending& p = pending();
    if (p.group.empty()) return;
    const bool earlier = p.group.placed_waiting();
    p.group.commit();
    if (earlier) {
        const size_t up_to = p.placed.held_end;
        settle(p.placed);
        give_out(false, up_to);
    }
    p.placed = std::move(p.gathering);
    p.gathering = Batch{};
    p.placed.held_end = mvk::held_end();
}

// Rewrites one job file; `tag` names it in the messages ("XQT", "DAT").
// The new content joins the group of rewrites: the job file keeps its old
// content until the group is committed.
void report_not_renamed(const std::string& name, const char* tag) {
    say("[MAIL %s] Could not rename >%s< into MORVIK.DAT ! :-(\n\n", tag, name.c_str());
    write_errlog(mvk::strf("[MAIL %s] Could not rename file >", tag) + name + "< into MORVIK.DAT !");
}

// `entry` is set to the rewrite's entry in the group (NONE without one);
// it is put in place only if the entry `needs` was.
bool rewrite_job_file(const std::string& name, const char* tag, bool header_only, const Site& site, size_t& entry,
                     size_t needs = mvk::RewriteGroup::NONE) {
    entry = mvk::RewriteGroup::NONE;
    Pending& p = pending();
    const std::string job = dosfs::spelled(name);  // written anew under the name it has
    // A work file of a killed run of the one-file-at-a-time rewrite may be
    // the only copy of a job: kept, once per site (this rewrite makes none).
    if (!p.work_name_checked) {
        mvk::keep_leftover(WORK, job);
        p.work_name_checked = true;
    }
    dosfs::File in;
    if (!in.open(job, dosfs::Mode::ReadText)) {
        if (!dosfs::is_file(job)) {
            report_not_renamed(name, tag);
            return false;
        }
        say_text("Could not open temporary workfile MORVIK.DAT for reading !");
        write_errlog("Could not open temporary workfile MORVIK.DAT for reading !");
        return true;
    }
    // A job's files stay in one group (work_on_files() made room for both).
    if (needs == mvk::RewriteGroup::NONE && (!p.group.room_for(1) || p.group.cannot_join(job))) commit_group();
    dosfs::File out;
    if (!p.group.open_new(job, out, in.size())) {
        say("Could not open >%s< for writing !", name.c_str());
        write_errlog("Could not open file >" + name + "< for writing !");
        return true;
    }
    // What was read of a file that failed to be read is not the job.
    const bool ok = copy_rewritten(in, out, header_only, site) && in.error() == 0;
    in.close();
    if (!ok || !p.group.add(out, entry, needs)) {
        out.drop();
        entry = mvk::RewriteGroup::NONE;
        report_not_written(name);
        return true;
    }
    // What follows waits for the commit, so that a failure there is
    // reported where this rewrite stands.
    mvk::hold_output();
    p.gathering.waiting.push_back({entry, mvk::reserve_held(), name, tag});
    return true;
}

}  // namespace

bool convert_line(const std::string& line, const Site& site, std::string& converted) {
    return convert_line(line, g().first_domain, site.second_domain, converted);
}

bool convert_line(const std::string& line, const std::string& from, const std::string& to, std::string& converted) {
    // An empty first domain occurs nowhere: nothing to replace.
    if (from.empty()) return false;
    // A first domain that stands inside the second domain in the line is
    // the second domain already (an address of the site, or a line
    // rewritten before): it stays, so that a line is never rewritten twice.
    std::vector<size_t> inner;
    for (size_t o = to.find(from); o != std::string::npos; o = to.find(from, o + 1)) inner.push_back(o);
    auto next = [&](size_t start) {
        for (size_t at = line.find(from, start); at != std::string::npos; at = line.find(from, at + 1)) {
            bool in_to = false;
            for (size_t o : inner) in_to |= at >= o && line.compare(at - o, to.size(), to) == 0;
            if (!in_to) return at;
        }
        return std::string::npos;
    };
    size_t at = next(0);
    if (at == std::string::npos) return false;
    size_t copied = 0;
    while (at != std::string::npos) {
        converted.append(line, copied, at - copied);
        converted += to;
        copied = at + from.size();
        at = next(copied);
    }
    converted.append(line, copied, std::string::npos);
    return true;
}

bool copy_to_end(dosfs::File& in, long long size, dosfs::File& out) {
    char last = '\n';
    while (in.tell() < size) {
        const std::string piece = in.read(4096);
        if (piece.empty()) break;
        if (!out.write(piece)) return false;
        last = piece.back();
    }
    return last == '\n' || out.write("\n");
}

void commit_rewrites() {
    Pending& p = pending();
    commit_group();
    if (p.group.placed_waiting()) {
        p.group.flush_placed();
        settle(p.placed);
    }
    p.last.reset();
    give_out(true);
}

void begin_rewrites() {
    pending().group.set_journal(&g().journal);
    pending().grouping = true;
    // The notes of a site's jobs wait for their group's commit (or go with
    // the note of an append, which must be written before it).
    g().journal.hold_notes();
}

std::shared_ptr<bool> waiting_rewrite() { return pending().last; }

void finish_rewrites() {
    // The group waits on for the next sites' rewrites; the notes made so
    // far go (the site's other work, its news, writes through).
    g().journal.end_holding();
    pending().group.finish();
    pending().work_name_checked = false;
    pending().grouping = false;
}

void release_spare_files() {
    commit_rewrites();
    pending().group.release();
}

void clear_spare_files() {
    commit_rewrites();
    pending().group.drop_spares();
}

void start_spare_files() {
    release_spare_files();
    mvk::remove_noted_spare_files(g().journal);
}

void drop_superseded_work_file() { mvk::drop_superseded_work_file(g().journal, WORK); }

bool work_on_files(long job_number, const Site& site) {
    // The data file is put in place only after its execute file, as the
    // rewrite of a job that could not take its execute file stops there.
    Pending& p = pending();
    p.group.set_journal(&g().journal);
    p.last.reset();
    // Both files of a job go into one group.
    if (!p.group.room_for(2)) commit_group();
    size_t xqt = mvk::RewriteGroup::NONE, dat = mvk::RewriteGroup::NONE;
    bool result = rewrite_job_file(spool_name(job_number, ".xqt"), "XQT", false, site, xqt);
    if (result) result = rewrite_job_file(spool_name(job_number, ".dat"), "DAT", true, site, dat, xqt);
    WaitingJob job;
    for (size_t e : {xqt, dat})
        if (e != mvk::RewriteGroup::NONE) job.entries.push_back(e);
    if (p.grouping && !job.entries.empty()) {
        job.placed = std::make_shared<bool>(false);
        p.last = job.placed;
        p.gathering.jobs.push_back(std::move(job));
    }
    if (!pending().grouping) {  // a rewrite on its own is in place when it returns, and leaves no spare file
        commit_rewrites();
        finish_rewrites();
        release_spare_files();
    }
    return result;
}

}  // namespace morvik
