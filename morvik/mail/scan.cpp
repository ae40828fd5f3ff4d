// scan.cpp - the mail job scan of one site.
//
// Works in the site's spool directory (the current directory): lists the
// execute files "*.xqt" once, keeps the processed-job list "xqt.ok" while
// it works, and for each job numbered above the job index charges it to the
// accounting log, rewrites it for the site's users and passes it through
// the mail wall.  Each handled job is noted in the run journal, so that a
// run that completes an interrupted one does not handle it again; the
// rewrites of a site are made durable in groups (rewrite.h), and a job is
// noted only once its rewrites are in place.  Reports
// each new job on the screen; unreadable files and job numbers beyond 32
// bits go to the error log, the job left untouched.
#include <cstdint>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"

#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/mail/users.h"
#include "morvik/mail/wall.h"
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
    const size_t bs = userfile.find_last_of('\\');
    if (bs == std::string::npos || bs == 0) {
        say_text("\nWALLFILE - STRING-ERROR !\n\n");
        write_errlog("WALLFILE - STRING-ERROR !");
        end_program(1);
    }
    const std::string dir = userfile.substr(0, bs + 1);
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
    const std::string log = dosfs::host_path(g().admfile);
    if (!log.empty()) dosfs::run_shell("ls -l >> " + dosfs::shell_quote(log));
}

// The length record of a charged job: its data file's size, or its body's.
void charge_length(long aktuell, const std::string& boxname) {
    Settings& s = g();
    const std::string dat = spool_name(aktuell, ".dat");
    dosfs::File f(dat, dosfs::Mode::ReadText);
    if (!f) {
        const int err = dosfs::last_error();
        commit_rewrites();  // the directory listed and the error output see the rewrites in place
        write_errlog("Could not open data file for mail length check.");
        write_errlog(dat);
        if (s.sdb) {
            dosfs::set_error(err);
            dosfs::report_error("fopen()");
            list_directory_into_errlog();
        }
        write_useramount(boxname, "none", 0, AMOUNT_LENGTH);
        return;
    }
    const long length = s.onlybody ? body_length(f) : static_cast<long>(f.size());
    if (s.onlybody && s.sdb) write_errlog("Only mail body length was logged.");
    f.close();
    write_useramount(boxname, "none", length, AMOUNT_LENGTH);
    s.domadm = true;
    if (s.sdb) write_errlog("Data file opend for mail lenght check.");
}

// Accounting, rewriting and the wall for one new job.
void handle_job(const std::string& name, long aktuell, const std::string& userfile, const std::string& boxname,
                const WallFiles& wall) {
    Settings& s = g();
    bool amountfail = false;
    std::string sender;
    // The job's record reaches the log in one append, whole, and only once:
    // the job in hand when a run stopped may have been charged by it.
    hold_amount_record();
    find_username(name, sender, amountfail);
    const bool mail = !has(sender, "rnews");
    if (mail && s.mailamount && !amountfail) charge_length(aktuell, boxname);
    close_open_record(boxname);
    if (s.journal.handled(boxname, name, "charged"))
        drop_amount_record();
    else if (release_amount_record())
        s.journal.note(boxname, name, "charged");

    if (s.cmdtype > 0 && mail && subuser(sender, userfile) == 1 && !s.onlywall) {
        work_on_files(aktuell);
        mvk::write_admlog(aktuell, sender, "NULL", mvk::ADM_MAIL_REWRITTEN);
        say_text(" ...OK !");
    }

    // The wall asks "mailwall.usr" itself, not the site user file.
    const bool enhanced = s.enhanced;
    s.enhanced = false;
    if (mail && s.dowall && subuser(sender, wall.users) == 1) {
        // The wall reads the job as rewritten, and may delete it.
        commit_rewrites();
        std::string wrec;
        if (check_walladress(aktuell, wall.addresses, sender, wrec) == 1) {
            // A bounce sent by the run that stopped is not sent again.
            const bool bounced = s.journal.handled(boxname, name, "bounced");
            const int sent = bounced ? 1 : send_admin(sender, aktuell);
            if (sent == 1 && !bounced) s.journal.note(boxname, name, "bounced");
            const RefusedJob files = sent == 1 ? refused_job_files(aktuell) : RefusedJob{};
            mvk::write_admlog(aktuell, sender, wrec, mvk::ADM_MAIL_REFUSED);
            if (sent == 1) delete_refused_job(files);
        }
    }
    s.enhanced = enhanced;
}

}  // namespace

int add_zeros_to_filename(std::string& filename, long number) {
    if (number >= 1000) return 1;
    const Settings& s = g();
    if (s.sdb) {
        write_errlog("ADD_ZEROS_TO_FILENAME (next 2 lines)....");
        write_errlog(filename);
    }
    const size_t digits = std::to_string(number).size();
    if (digits < 4) filename.insert(0, 4 - digits, '0');
    if (s.sdb) write_errlog(filename);
    return 1;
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

long mail_work(const std::string& userfile, long high, long mem, const std::string& boxname) {
    Settings& s = g();
    long big = 0;
    int newjobs = 0;
    const WallFiles wall = s.dowall ? wall_files_of(userfile) : WallFiles{};

    const std::vector<std::string> jobs = dosfs::find_files("*.xqt");
    if (jobs.empty()) {
        say_text(" -> [RMAIL] No email found !");
        return mem;
    }
    // Completing an interrupted run: its journal, not its list, tells which
    // jobs it handled (the list also names the job it was busy with).
    if (s.journal.resumed() && dosfs::is_file("xqt.ok")) dosfs::remove_file("xqt.ok");
    mvk::ProcessedList done(mvk::MORVIK_LIST);
    begin_rewrites();
    for (const std::string& name : jobs) {
        if (done.holds(name)) continue;
        done.add(name);  // old jobs are entered too
        long aktuell = 0;
        if (!job_number_of(name, aktuell)) {
            write_errlog("Job number of >" + name + "< is beyond 32 bits, job left untouched !");
            continue;
        }
        if (aktuell <= high) continue;
        if (s.journal.handled(boxname, name)) {
            // Handled by the interrupted run: not again, but the job index
            // still rises above it.
            if (aktuell > big) big = aktuell;
            continue;
        }
        if (++newjobs > 1) say("\n%16s", "");
        say(" -> [RMAIL] Queued email found, Index: %ld", aktuell);
        if (aktuell > big) big = aktuell;
        handle_job(name, aktuell, userfile, boxname, wall);
        // Noted once its rewrites are in place (in turn with the held output).
        mvk::in_turn([boxname, name] { g().journal.note(boxname, name); });
    }
    finish_rewrites();
    dosfs::remove_file("xqt.ok");
    if (newjobs == 0) say_text(" -> [RMAIL] No NEW email found !");
    return big;
}

}  // namespace morvik
