// wall.h - the mail wall: wall users' mail to wall addresses is refused.
//
// May touch: nothing itself (declarations; see wall.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

namespace morvik {

// check_walladress: whether a wall address of the file `wall_address_file`
// occurs in job `job_number`'s command line (then `wall_address` holds the
// recipients).
bool check_walladress(long job_number, const std::string& wall_address_file, const std::string& sender,
                     std::string& wall_address);

// A notice that rmail.exe did not take, kept under a numbered name in the
// site's spool directory, with the recipients that still want it.
struct KeptNotice {
    std::string name;  // "swtmp.001"
    std::vector<std::string> recipients;
};

// send_admin: sends job `job_number`'s mail, headed by a notice, to "wallalias"
// and back to `sender` through rmail.exe.  True when sent or kept (`kept`
// then names the kept notice), false when the bounce could not be prepared
// or kept (job kept).  The caller records the refusal and then deletes the job
// (delete_refused_job), so that a run stopped in between leaves the
// refused job to the next run rather than a job gone without its record.
bool send_admin(const std::string& sender, long job_number, KeptNotice* kept = nullptr);
// A kept notice as the run journal holds it ("NAME<TAB>RECIPIENT...", each
// part framed as a journal field) and back.
std::string kept_notice_note(const KeptNotice& kept);
KeptNotice kept_notice_of(const std::string& note);
// Hands a kept notice in the current directory to rmail.exe again for
// each recipient it names; true when all took it (the notice is then
// removed), else `kept` keeps those that did not.
bool hand_over_again(KeptNotice& kept);
// The refused job's file names, formed (and traced with enhanced logging)
// execute, command, data file, as its deletion has always named them.
struct RefusedJob {
    std::string xqt, cmd, dat;
};
RefusedJob refused_job_files(long job_number);
// Deletes a bounce "swtmp.xxx" left by a removal that failed, then the
// command, data and execute file, in this order, up to the first removal
// that fails: true when all are gone.  The execute file goes last, so that
// a job left in part is still met by the next run.
bool delete_refused_job(const RefusedJob& job);

}  // namespace morvik
