// rewrite.h - domain rewriting of lines and of a job's files.
#pragma once

#include <string>

#include "common/platform/dosfile.h"

namespace morvik {

// convert_line: appends to `line2` the text of `line` with every occurrence
// of the first domain g().de replaced by the second domain g().sub; 1 when
// there was one, else 0 (`line2` untouched).  An occurrence that is part of
// the second domain standing in the line is not one: a converted line
// converts to itself.
int convert_line(const std::string& line, std::string& line2);

// work_on_files: rewrites job `num`'s execute file and its data file's
// header through the work file "morvik.dat".  -1 when a file cannot be
// renamed to the work file, else 1 (also after a reported failure, which
// leaves that file's old content under its own name).
int work_on_files(long num);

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
