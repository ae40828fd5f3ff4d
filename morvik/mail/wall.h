// wall.h - the mail wall: wall users' mail to wall addresses is refused.
#pragma once

#include <string>

namespace morvik {

// check_walladress: 1 when a wall address of the file `walladrs` occurs in
// job `num`'s command line (then `maddr` holds the recipients), else 0.
int check_walladress(long num, const std::string& walladrs, const std::string& sender, std::string& maddr);

// send_admin: sends job `num`'s mail, headed by a notice, to "wallalias"
// and back to `sender` through rmail.exe.  1 when sent, 0 when the bounce
// could not be prepared (job kept).  The caller records the refusal and
// then deletes the job (delete_refused_job), so that a run stopped in
// between leaves the refused job to the next run rather than a job gone
// without its record.
int send_admin(const std::string& sender, long num);
// The refused job's file names, formed (and traced with enhanced logging)
// execute, command, data file, as its deletion has always named them.
struct RefusedJob {
    std::string xqt, cmd, dat;
};
RefusedJob refused_job_files(long num);
// Deletes the command, data and execute file, in this order.
void delete_refused_job(const RefusedJob& job);

}  // namespace morvik
