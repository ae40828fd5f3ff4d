// rewrite.h - domain rewriting of lines and of a job's files.
//
// May touch: nothing itself (declarations; see rewrite.cpp).
// Reports: nothing itself.
#pragma once

#include <memory>
#include <string>

#include "common/platform/dosfile.h"

#include "morvik/run/site.h"

namespace morvik {

// convert_line: appends to `converted` the text of `line` with every
// occurrence of the domain `from` replaced by the domain `to`; true when
// there was one (else `converted` is untouched).  An occurrence that is part
// of `to` standing in the line is not one: a converted line converts to itself.
bool convert_line(const std::string& line, const std::string& from, const std::string& to, std::string& converted);
// The same for a line of `site`: the host's first domain into the site's
// second domain.
bool convert_line(const std::string& line, const Site& site, std::string& converted);

// work_on_files: rewrites job `job_number`'s execute file and its data file's
// header for `site`.  False when a file cannot be taken for the rewrite (it
// is not there), else true (also after a reported failure, which leaves that file's
// old content under its own name).  The new contents join the run's group
// of rewrites (between begin_rewrites() and finish_rewrites() of a site's
// scan; the group spans sites): they are the job's files only after the
// group is committed, and until their renames are on disk the screen and
// log output is held; outside such a scan they are in place when it
// returns.
bool work_on_files(long job_number, const Site& site);
// A site's scan begins: rewrites are gathered into the group.
void begin_rewrites();
// The rewrite of the last work_on_files when it waits for its group: set,
// once its renames are on disk, to whether all of it was put in place;
// nullptr when nothing of it waits.
std::shared_ptr<bool> waiting_rewrite();

// Makes the waiting rewrites durable, puts them in place and flushes their
// renames to disk, then gives out the held output (with the message of
// any rewrite that failed there).  Before anything reads or deletes a
// rewritten job, before a program is started, and before the job counter.
void commit_rewrites();
// The end of a site's scan: the group and its spare files wait for the
// next sites' rewrites, and rewrites are no longer gathered.
void finish_rewrites();
// The end of the site walk (also when it ends early): commit_rewrites(),
// and no spare file stays.
void release_spare_files();
// Before another program is started (rmail.exe, the directory listing):
// commit_rewrites(), and no spare file stands in any site's directory.
void clear_spare_files();
// The start of the site walk: the spare files that an interrupted run's
// journal names are removed, and no other spare file stays.
void start_spare_files();

// In a site's spool directory, before its jobs: a work file "morvik.dat"
// left by an interrupted run whose journal proves that the rewrite it
// belonged to was finished holds only the superseded content: it is
// removed, with one error-log line.  Any other stays for the leftover rule.
void drop_superseded_work_file();

// The rest of `in`, up to the size `size` taken at opening, written to
// `out` as it is read, piece by piece (never a whole file in memory); a
// last line without a line end gets one.  False when a write failed.
bool copy_to_end(dosfs::File& in, long long size, dosfs::File& out);

}  // namespace morvik
