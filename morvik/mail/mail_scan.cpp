// mail_scan.cpp - the mail job scan of one site.
//
// Works in the site's spool directory (the current directory): takes the
// execute files "*.xqt" as the search before the walk listed them (that
// search is the run's one reading of the directory; a run that completes an
// interrupted one searches again), keeps the processed-job list "xqt.ok" of
// the jobs above the job index while it works, and for each job numbered
// above the job index charges it to the accounting log, rewrites it for the
// site's users and passes it through the mail wall.  Each handled job is noted in the run journal, so that a
// run that completes an interrupted one does not handle it again; the
// rewrites are made durable in groups that may span sites (rewrite.h), and
// a job is noted only once its rewrites are in place and on disk.  Reports
// each new job on the screen; unreadable files and job numbers beyond 32
// bits go to the error log, the job left untouched.
//
// May touch: the site's spool directory: "*.xqt" listed (before the walk, from
// the spool directory), each new job's execute file looked for, its
// "NNNN.dat" read, the processed-job list "xqt.ok" created, appended to and
// removed; the
// run journal (each job's steps and the job handled); starts "ls -l" appended
// to the error log with enhanced logging.  The wall files "mailwall.usr" and
// "mailwall.adr" beside the general user file are read by users.cpp and
// wall.cpp.
// Reports: the screen, the error log and the admin log (rewritten and refused
// jobs).
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"
#include "common/platform/fault.h"

#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/mail/users.h"
#include "morvik/mail/wall.h"
#include "morvik/run/run_state.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::has;
using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

struct WallFiles {
    std::string users;      // "mailwall.usr"
    std::string addresses;  // "mailwall.adr"
};

// The wall files lie in the general user file's directory; a path without
// a backslash after its first character ends the run.
WallFiles wall_files_of(const std::string& userfile) {
    const size_t backslash = userfile.find_last_of('\\');
    if (backslash == std::string::npos || backslash == 0) {
        say_text("\nWALLFILE - STRING-ERROR !\n\n");
        write_errlog("WALLFILE - STRING-ERROR !");
        end_program(1);
    }
    const std::string dir = userfile.substr(0, backslash + 1);
    return {dir + "mailwall.usr", dir + "mailwall.adr"};
}

// Bytes of the body: the size minus the position after the first empty
// line (read 199 characters per read); the whole size without one.
long body_length(dosfs::File& f) {
    mvk::LineReader in(f, 199);
    std::string piece;
    while (in.next(piece)) {
        if (piece.empty()) return static_cast<long>(in.size() - in.tell());
    }
    return static_cast<long>(in.size());
}

// The directory listing appended to the error log, for a data file that
// could not be opened.
void list_directory_into_errlog() {
    const std::string log = dosfs::host_path(g().error_log);
    if (!log.empty()) dosfs::run_shell("ls -l >> " + dosfs::shell_quote(log));
}

// The length record of a charged job: its data file's size, or its body's.
void charge_length(long job_number, const std::string& site_name) {
    Settings& s = g();
    const std::string dat = spool_name(job_number, ".dat");
    dosfs::File f(dat, dosfs::Mode::ReadText);
    if (!f) {
        const int err = dosfs::last_error();
        // The directory listed and the error output see the rewrites in
        // place, and no spare file.
        clear_spare_files();
        write_errlog("Could not open data file for mail length check.");
        write_errlog(dat);
        if (s.enhanced_logging) {
            dosfs::set_error(err);
            dosfs::report_error("fopen()");
            list_directory_into_errlog();
        }
        write_useramount(site_name, "none", 0, AMOUNT_LENGTH);
        return;
    }
    const long length = s.body_lengths_only ? body_length(f) : static_cast<long>(f.size());
    if (s.body_lengths_only && s.enhanced_logging) write_errlog("Only mail body length was logged.");
    f.close();
    write_useramount(site_name, "none", length, AMOUNT_LENGTH);
    run_progress().length_charged = true;
    if (s.enhanced_logging) write_errlog("Data file opend for mail lenght check.");
}

// How the handling of a job ended.  Done: every step done and noted.
// Undecided: a user file could not be read, so a rewrite or refusal was
// not decided; the job counts as handled, but a run that fails leaves it
// to the rerun, which decides again.  Failed: a step could not be done (a
// refused write); the job index stays below it, and the rerun does the
// steps that are not noted.
enum class JobEnd { Done, Undecided, Failed };

// The job index stays below a job that failed.
void mark_unfinished(long job_number) {
    long& lowest = run_progress().lowest_unfinished_job;
    if (lowest == 0 || job_number < lowest) lowest = job_number;
}

// Refused writes and inputs that were there and could not be read, so
// far: a step that saw this number rise did not get done.
long failures_so_far() { return dosfs::write_failures() + dosfs::read_failures(); }

// The job's rewrite becomes durable and is noted, in this order and close
// together: its new files join the site's group of rewrites, which flushes
// them to disk and puts them in place; the admin log entry and the screen
// mark follow, then the note.  While the group waits, these wait with the
// held output, and `waiting` is set to tell later whether the rewrite is in
// place.  A rerun after a stop in between rewrites again, which changes
// nothing.
bool commit_rewrite(long job_number, const std::string& name, const std::string& sender, const Site& site,
                    long failures, std::shared_ptr<bool>& waiting) {
    work_on_files(job_number, site);
    const std::string& site_name = site.name;
    if (failures_so_far() != failures) return false;
    auto done = [job_number, name, sender, site_name] {
        mvk::write_admlog_once(g().journal, site_name, name, "rewritten", job_number, sender, "NULL",
                               mvk::ADM_MAIL_REWRITTEN);
        say_text(" ...OK !");
        ++run_progress().figures.rewritten;
        return g().journal.note(site_name, name, "rewritten");
    };
    waiting = waiting_rewrite();
    if (!waiting) return done();
    mvk::in_turn([done, placed = waiting] {
        if (*placed && !done()) *placed = false;
    });
    return true;
}

// The charge: the job's record reaches the log in one append, whole, and
// exactly once (noted as "charged").
bool charge_job(const std::string& name, long job_number, const std::string& site_name, std::string& sender) {
    Settings& s = g();
    bool not_charged = false;
    const long unread = dosfs::read_failures();
    hold_amount_record();
    find_username(name, site_name, sender, not_charged);
    const bool mail = !has(sender, "rnews");
    if (mail && s.accounting_on && !not_charged) charge_length(job_number, site_name);
    close_open_record(site_name);
    // A job file that is there and could not be read is not taken for
    // what was read of it: nothing is charged, the rerun decides again.
    if (dosfs::read_failures() != unread) {
        drop_amount_record();
        return false;
    }
    if (s.journal.handled(site_name, name, "charged")) {
        drop_amount_record();
        return true;
    }
    const bool charging = amount_record_held();
    if (!release_amount_record(s.journal, site_name, name)) return false;
    if (charging) ++run_progress().figures.charged;
    return true;
}

// The wall: a refused job's notice goes out (noted as "noticed", with the
// notice kept when rmail.exe did not take it), then its files go, and only
// when all of them are gone is the job noted as "bounced": a rerun after a
// deletion that failed meets the job again, sends no second notice and
// deletes what is left.  The job's own rewrite, when it waits for its
// group, is put in place first: the wall reads the job as rewritten, and
// may delete it.  Other jobs' rewrites wait on for a job that passes; for
// one refused everything held goes out first, as it starts rmail.exe and
// deletes the job, which no later failure can take back.
JobEnd wall_job(const std::string& name, long job_number, const std::string& sender, const std::string& site_name,
                const WallFiles& wall, long failures, std::shared_ptr<bool>& rewritten) {
    Settings& s = g();
    const UserAnswer user = subuser(sender, wall.users);
    // A wall file that is there and cannot be read lets no job pass.
    if (user == UserAnswer::Failed) return JobEnd::Failed;
    if (user != UserAnswer::Accepted) return user == UserAnswer::Unreadable ? JobEnd::Undecided : JobEnd::Done;
    if (rewritten) {
        commit_rewrites();
        if (!*rewritten) return JobEnd::Failed;
        rewritten.reset();
    }
    std::string wall_address;
    if (!check_walladress(job_number, wall.addresses, sender, wall_address))
        return failures_so_far() != failures ? JobEnd::Failed : JobEnd::Done;
    commit_rewrites();
    // A notice sent by the run that stopped is not sent again.
    const bool noticed = s.journal.handled(site_name, name, "noticed");
    bool sent = true, noted = true;
    if (!noticed) {
        KeptNotice kept;
        sent = send_admin(sender, job_number, &kept);
        if (sent) {
            if (!kept.name.empty()) ++run_progress().notices_kept;
            // rmail.exe has it: a note the journal does not take now is
            // owed, and the job's files go all the same, so that no rerun
            // meets the job and sends its notice again.
            noted = s.journal.note_done_outside(site_name, name, "noticed",
                                                kept.name.empty() ? "" : kept_notice_note(kept));
        }
    }
    const RefusedJob files = sent ? refused_job_files(job_number) : RefusedJob{};
    mvk::write_admlog_once(s.journal, site_name, name, "refused", job_number, sender, wall_address,
                           mvk::ADM_MAIL_REFUSED);
    ++run_progress().figures.refused;
    if (sent && (!delete_refused_job(files) || !noted || !s.journal.note(site_name, name, "bounced")))
        return JobEnd::Failed;
    if (failures_so_far() != failures) return JobEnd::Failed;
    // A bounce that could not be prepared for want of a readable data
    // file keeps the job, as it always has.
    return sent ? JobEnd::Done : JobEnd::Undecided;
}

// Accounting, rewriting and the wall for one new job, each step skipped
// when the interrupted run's journal has it; the job stops at the first
// step that fails.
JobEnd handle_job(const std::string& name, long job_number, const std::string& userfile, const Site& site,
                  const WallFiles& wall) {
    Settings& s = g();
    const std::string& site_name = site.name;
    // A journal that refused a note can account for no further step.
    if (s.journal.broken()) return JobEnd::Failed;
    const long failures = failures_so_far();
    std::string sender;
    if (!charge_job(name, job_number, site_name, sender) || failures_so_far() != failures) return JobEnd::Failed;
    const bool mail = !has(sender, "rnews");
    bool undecided = false;

    std::shared_ptr<bool> rewritten;  // set while the job's rewrite waits for its group
    if (s.worktype != Worktype::None && mail && !s.journal.handled(site_name, name, "rewritten")) {
        const UserAnswer user = subuser(sender, user_file_of(site, userfile), site.own_domain_site);
        if (user == UserAnswer::Failed) return JobEnd::Failed;
        if (user == UserAnswer::Unreadable && !site.wall_only) undecided = true;
        const bool rewrite = user == UserAnswer::Accepted && !site.wall_only;
        if (rewrite && !commit_rewrite(job_number, name, sender, site, failures, rewritten)) return JobEnd::Failed;
    }

    // The wall asks "mailwall.usr" itself, not the site user file.
    JobEnd end = JobEnd::Done;
    if (mail && site.mail_wall) end = wall_job(name, job_number, sender, site_name, wall, failures, rewritten);
    if (end == JobEnd::Failed) return end;
    if (undecided || end == JobEnd::Undecided) return JobEnd::Undecided;
    if (mvk::output_held()) {
        // Noted in turn with the held output, once the group is in place
        // (this job's rewrite, or an earlier one's whose lines come first).
        mvk::in_turn([site_name, name, job_number, rewritten] {
            if ((rewritten && !*rewritten) || !g().journal.note(site_name, name)) mark_unfinished(job_number);
        });
        return JobEnd::Done;
    }
    return s.journal.note(site_name, name) ? JobEnd::Done : JobEnd::Failed;
}

// Notices that rmail.exe did not take in an earlier run, kept in this
// site's spool directory: handed over again, and removed once taken.
void resend_kept_notices(const std::string& site_name) {
    Settings& s = g();
    for (const auto& e : s.journal.entries("noticed")) {
        if (e.site != site_name || e.value.empty() || s.journal.handled(e.site, e.name, "resent")) continue;
        KeptNotice kept = kept_notice_of(e.value);
        if (hand_over_again(kept))
            s.journal.confirm(e.site, e.name, "resent");
        else
            s.journal.confirm(e.site, e.name, "noticed", kept_notice_note(kept));
    }
}

// The last resort for a job whose handling ran out of memory (or met a text
// too long for any string): it is reported and left as it is, and the run
// goes on with the next job.  Such a job is not noted as done, and it does
// not hold the job index either: every run would meet the same limit.
JobEnd handle_job_or_report(const std::string& name, long job_number, const std::string& userfile, const Site& site,
                            const WallFiles& wall) {
    std::string why;
    try {
        return handle_job(name, job_number, userfile, site, wall);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::length_error&) {
        why = "a text too long";
    }
    drop_amount_record();
    say_text(" ...ERROR !");
    write_errlog("Job >" + name + "< could not be handled (" + why + "), left as it is !");
    return JobEnd::Undecided;
}

// The execute files of jobs that were in the spool when the walk began:
// one that arrived since is numbered above all of them (the host numbers
// its jobs by one sequence) and is left for the next run, so that the job
// index never passes a job that landed in a site the walk had passed.
std::vector<std::string> jobs_of_this_run(std::vector<std::string> listed) {
    const long newest = run_progress().newest_job;
    std::erase_if(listed, [newest](const std::string& name) {
        long number = 0;
        return job_number_of(name, number) && number > newest;
    });
    return listed;
}

// What the scan of a site works through.
struct SiteJobs {
    std::vector<std::string> names;
    bool any = false;         // the directory holds an execute file
    bool before_walk = false;  // as listed before the walk, the old jobs left out
};

// The site's execute files as the search before the walk found them, so
// that the directory is not read again.  A run that completes an
// interrupted one searches anew: a work file the interrupted run left may
// have given a job file its name back since.
bool listed_before_the_walk(const std::string& site_name, SiteJobs& jobs) {
    auto& all = run_state().listed_jobs;
    auto it = all.find(site_name);
    if (it == all.end()) return false;
    const ListedJobs listed = std::move(it->second);
    all.erase(it);
    if (g().journal.resumed()) return false;
    jobs.any = listed.any;
    jobs.before_walk = true;
    for (size_t from = 0, end; (end = listed.names.find('\0', from)) != std::string::npos; from = end + 1)
        jobs.names.push_back(listed.names.substr(from, end - from));
    return true;
}

// A job listed before the walk whose execute file went since (sent on, or
// refused by an earlier site's wall) is passed by, as a search now would
// not list it.
bool gone_since_the_walk(const SiteJobs& jobs, const std::string& name) {
    return jobs.before_walk && dosfs::is_clean_name(name) && !dosfs::is_file(name);
}

}  // namespace

long list_jobs_before_the_walk(const std::string& site_dir, long job_index) {
    const long unread = dosfs::read_failures();
    const std::vector<std::string> names = dosfs::find_files_keeping_names(site_dir + "\\*.xqt");
    ListedJobs listed;
    long newest = -1;
    for (const std::string& name : names) {
        listed.any = true;
        long number = 0;
        const bool numbered = job_number_of(name, number);
        if (numbered && number > newest) newest = number;
        // An old job is passed by without a word (a name with a control
        // character is reported whatever its number).
        if (numbered && number <= job_index && dosfs::is_clean_name(name)) continue;
        listed.names += name;
        listed.names += '\0';
    }
    // A directory that could not be read is searched again by its scan,
    // which reports it.
    if (dosfs::read_failures() == unread) run_state().listed_jobs[site_dir] = std::move(listed);
    return newest;
}

int kept_notices_pending() {
    const Settings& s = g();
    int n = 0;
    for (const auto& e : s.journal.entries("noticed"))
        n += !e.value.empty() && !s.journal.handled(e.site, e.name, "resent");
    return n;
}

void add_zeros_to_filename(std::string& filename, long number) {
    if (number >= 1000) return;
    const Settings& s = g();
    if (s.enhanced_logging) {
        write_errlog("ADD_ZEROS_TO_FILENAME (next 2 lines)....");
        write_errlog(filename);
    }
    const size_t digits = std::to_string(number).size();
    if (digits < 4) filename.insert(0, 4 - digits, '0');
    if (s.enhanced_logging) write_errlog(filename);
}

std::string spool_name(long number, const char* ext) {
    std::string name = std::to_string(number) + ext;
    add_zeros_to_filename(name, number);
    return name;
}

bool job_number_of(const std::string& name, long& number) {
    long long n = 0;
    for (size_t i = 0; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        n = n * 10 + (name[i] - '0');
        if (n > INT32_MAX) return false;
    }
    number = static_cast<long>(n);
    return true;
}

long mail_work(const std::string& userfile, long job_index, long previous_highest, const Site& site) {
    Settings& s = g();
    const std::string& site_name = site.name;
    long highest_new_job = 0;
    int new_jobs_here = 0;
    const WallFiles wall = site.mail_wall ? wall_files_of(userfile) : WallFiles{};
    // What an interrupted run left in this directory that its journal accounts for.
    drop_superseded_work_file();
    resend_kept_notices(site_name);

    const long unread = dosfs::read_failures();
    SiteJobs listed;
    if (!listed_before_the_walk(site_name, listed)) {
        listed.names = jobs_of_this_run(dosfs::find_files("*.xqt"));
        listed.any = !listed.names.empty();
    }
    const std::vector<std::string>& jobs = listed.names;
    if (dosfs::read_failures() != unread) {
        // Which jobs wait here is not known: the job index stays where it
        // was, so that the next run meets every one of them.
        const std::string why = dosfs::error_text(dosfs::last_error());
        say("\nMail: Spool directory of site >%s< could not be read (%s) !\n", site_name.c_str(), why.c_str());
        write_errlog("Mail: Spool directory of site >" + site_name + "< could not be read (" + why + ") !");
        mark_unfinished(job_index + 1);
        stop_charging();
        return previous_highest;
    }
    if (!listed.any) {
        say_text(" -> [RMAIL] No email found !");
        return previous_highest;
    }
    // Completing an interrupted run: its journal, not its list, tells which
    // jobs it handled (the list also names the job it was busy with).
    if (s.journal.resumed() && dosfs::is_file("xqt.ok")) dosfs::remove_file("xqt.ok");
    mvk::ProcessedList done(mvk::MORVIK_LIST);
    begin_rewrites();
    for (const std::string& name : jobs) {
        if (gone_since_the_walk(listed, name)) continue;
        // A name with a line end, a tab or another control byte is no DOS
        // name (outsiders name the files of a spool): never listed, noted
        // or handled.
        if (!dosfs::is_clean_name(name) && !dosfs::fault::any_job_name()) {
            write_errlog("Job >" + mvk::visible_name(name) + "< has a control character in its name, job left untouched !");
            continue;
        }
        long job_number = 0;
        const bool numbered = job_number_of(name, job_number);
        // An old job is not entered in the list: every run passes it by, a
        // rerun too (the job index never falls).
        if (numbered && job_number <= job_index) continue;
        if (done.holds(name)) continue;
        done.add(name);
        if (!numbered) {
            write_errlog("Job number of >" + name + "< is beyond 32 bits, job left untouched !");
            continue;
        }
        if (s.journal.handled(site_name, name)) {
            // Handled by the interrupted run: not again, but the job index
            // still rises above it.
            if (job_number > highest_new_job) highest_new_job = job_number;
            continue;
        }
        if (++new_jobs_here > 1) say("\n%16s", "");
        say(" -> [RMAIL] Queued email found, Index: %ld", job_number);
        if (job_number > highest_new_job) highest_new_job = job_number;
        ++run_progress().figures.new_jobs;
        const long unread = dosfs::read_failures();
        if (handle_job_or_report(name, job_number, userfile, site, wall) == JobEnd::Failed) {
            mark_unfinished(job_number);
            if (dosfs::read_failures() != unread) stop_charging();
        }
    }
    finish_rewrites();
    dosfs::remove_file("xqt.ok");
    if (new_jobs_here == 0) say_text(" -> [RMAIL] No NEW email found !");
    return highest_new_job;
}

}  // namespace morvik
