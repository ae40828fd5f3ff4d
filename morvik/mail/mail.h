// mail.h - Morvik's mail work on one site's spool directory, and the spool
// names of a job's files.
//
// May touch: nothing itself (declarations; see mail_scan.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "morvik/run/site.h"

namespace morvik {

// mail_work: scans the current directory (a site's spool) for new mail jobs,
// charges, rewrites and walls them.  Returns `previous_highest` when the directory holds
// no execute file, else the highest new job number (0 when none was new).
long mail_work(const std::string& userfile, long job_index, long previous_highest, const Site& site);

// The execute files of a site's directory as the search before the walk
// found them, for the site's scan: only the names the scan acts on (a job
// numbered above the job index, a number beyond 32 bits, a control
// character), packed, so that the old jobs of a large spool take no room.
struct ListedJobs {
    bool any = false;   // the directory held an execute file
    std::string names;  // those kept, in the search's order, each ended by '\0'
};

// Searches the site directory `site_dir` (relative to the current
// directory) for its execute files, keeps what its scan needs of them
// (ListedJobs, by the site's name) and the directory's names that are not
// numbered for the scan's look-ups, so that a run reads the directory once.
// Returns the highest job number among them; -1 without one.
long list_jobs_before_the_walk(const std::string& site_dir, long job_index);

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
