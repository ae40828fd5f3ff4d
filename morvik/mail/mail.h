// mail.h - Morvik's mail work on one site's spool directory, and the spool
// names of a job's files.
//
// May touch: nothing itself (declarations; see scan.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "morvik/run/site.h"

namespace morvik {

// mail_work: scans the current directory (a site's spool) for new mail jobs,
// charges, rewrites and walls them.  Returns `previous_highest` when the directory holds
// no execute file, else the highest new job number (0 when none was new).
long mail_work(const std::string& userfile, long job_index, long previous_highest, const Site& site);

// The highest job number among the execute files of the site directory
// `site_dir` (relative to the current directory); -1 without one.
long newest_job_in(const std::string& site_dir);

// Mail wall notices kept by earlier runs that rmail.exe has still not
// taken (those of sites this run did not reach included).
int kept_notices_pending();

// add_zeros_to_filename: `filename` begins with the digits of `number`;
// for numbers up to 999 zeros are put in front until the digit part has
// four characters.
void add_zeros_to_filename(std::string& filename, long number);

// The spool name of job `number`'s file with the extension `ext` (".xqt"):
// job 7 is "0007.xqt", job 12345 is "12345.xqt".
std::string spool_name(long number, const char* ext);

// The job number of an execute file's name: its leading decimal digits (0
// without any).  False when they make a number beyond 32 bits.
bool job_number_of(const std::string& name, long& number);

}  // namespace morvik
