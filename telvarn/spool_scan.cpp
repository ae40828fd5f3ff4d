// spool_scan.cpp - per-site scan of incoming mail jobs and their analysis.
//
// Reads the site's execute and data files (never changes them), writes and
// removes the processed-job list "x.ok" in the site directory and appends
// mail lines to the mail log; each line is appended through the run
// journal, so that a run that completes an interrupted one logs every mail
// exactly once.
// Reports unreadable execute files and a mail log that cannot be written
// on the screen and in the error log.
//
// May touch: the site's spool directory: "*.x" and "*.d" listed, execute and
// data files read (never changed), the processed-job list "x.ok" created,
// appended to and removed; the mail log (appended to, through the run
// journal).
// Reports: the screen and the error log.
#include "telvarn/spool_scan.h"

#include <new>
#include <optional>
#include <stdexcept>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "telvarn/datafile_index.h"
#include "telvarn/mail_log.h"
#include "telvarn/settings.h"

namespace telvarn {
namespace {

using mvk::has;
using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

constexpr const char* JOB_LIST = "x.ok";
constexpr size_t JOB_NAME_READ = 18;
constexpr size_t EXECUTE_READ = 198;
constexpr size_t SENDER_READ = 198;
constexpr size_t BODY_READ = 498;

// The recipient text: the line from its ninth character on.
std::string recipient_text(const std::string& line) { return line.size() > 8 ? line.substr(8) : std::string(); }

// "F D.siteA1234" gives "1234.D": from the first digit behind "F " on.
std::string datfile_name(const std::string& line) {
    const std::string rest = line.substr(2);
    size_t digit = rest.find_first_of("0123456789");
    return digit == std::string::npos ? std::string() : rest.substr(digit) + ".D";
}

// The address between `open` and `close` around an "@", or the text cut
// before an `open` that follows the "@".
std::string address_in(const std::string& s, char open, char close) {
    size_t o = s.find(open);
    if (o != std::string::npos) {
        size_t at = s.find('@', o);
        size_t c = at == std::string::npos ? at : s.find(close, at);
        if (c != std::string::npos) return s.substr(o + 1, c - o - 1);
    }
    size_t at = s.find('@');
    size_t cut = at == std::string::npos ? at : s.find(open, at);
    return cut == std::string::npos ? s : s.substr(0, cut);
}

void collect_jobs() {
    mvk::ProcessedList list(mvk::TELVARN_LIST);
    // Names already listed (by a run that ended early) are neither added
    // nor traced again.
    for (const std::string& name : dosfs::find_files("*.x")) {
        if (list.holds(name)) continue;
        list.add(name);
        if (g().sdb) {
            say(".X-File found: <%s>\n", name.c_str());
            write_errlog("WORK_IN_SPOOLDIR: .X-file found: <" + name + ">.");
        }
    }
}

// Appends the mail line of `job` to the mail log exactly once, through
// the run journal (mvk::append_once), and flushes it.  After a failed
// write or note nothing more is appended, so that no later line can join
// a cut one and no line goes in that the journal cannot account for.
bool log_mail(const std::string& site, const std::string& job, const std::string& text) {
    Settings& s = g();
    if (s.counth_broken) return false;
    if (mvk::append_once(s.journal, site, job, "logging", "", s.counth, s.counth_cut ? "\n" + text : text, true)) {
        s.counth_cut = false;
        ++s.log_lines;
        return true;
    }
    s.counth_broken = true;
    if (s.counth.error() == 0) return false;  // the journal refused: the end of the run names it
    const std::string why = dosfs::error_text(s.counth.error());
    say("Sorry, cannot write to output logfile >%s< (%s) !\n", s.outlogfile.c_str(), why.c_str());
    write_errlog("ERROR: Cannot write to output logfile <" + s.outlogfile + "> (" + why +
                 "), no further mail is logged in this run.");
    return false;
}

// True when the mail's line reached the mail log.
bool count_mail(const std::string& site, const std::string& job, const std::string& touser,
                const std::string& datname) {
    // The screen shows the texts as they are; only the mail log's records
    // must stay one line each.
    const char* to = touser.c_str();
    dosfs::File data(datname, dosfs::Mode::ReadText);
    if (!data) {
        const bool logged = log_mail(site, job, failed_mail_line(mvk::get_date(), site, touser));
        say("Site: >%s<, To: >%s<, From: FERR, Len: 0\n", site.c_str(), to);
        return logged;
    }
    long long size = data.size();
    std::string from;
    get_sender(data, from);
    const std::string date = mvk::get_date();
    if (g().onlybody) size = get_body_len(data);
    data.close();
    const bool logged = log_mail(site, job, mail_line(date, site, touser, from, size));
    say("Site: >%s<, To: >%s<, ", site.c_str(), to);
    say("From: >%s<, Len: >%lld<\n", from.c_str(), size);
    return logged;
}

void analyse_job(const std::string& site, const std::string& job, std::optional<DataFileIndex>& datafiles) {
    Settings& s = g();
    // Logged by the interrupted run that this one completes.
    if (s.journal.handled(site, job)) return;
    if (s.sdb) say("Site: >%s<, X-File: >%s<\n", site.c_str(), job.c_str());
    std::string touser, datfile;
    if (!mailtype(job, touser, datfile)) {
        if (s.sdb) say_text("Returnvalue 0 for Mail-Search.. -> e.g. News....\n");
        return;
    }
    ++s.mail_jobs;
    if (s.sdb) say("TOUSER: <%s>, DAT-FILE: <%s>.\n", touser.c_str(), datfile.c_str());
    if (datfile.empty()) {
        write_errlog("WORK_IN_SPOOLDIR: Job <" + job + "> names no data file, not counted.");
        return;
    }
    // One search of the site's data files serves all of its jobs.
    if (!datafiles) datafiles.emplace(dosfs::find_files("*.d"), ".D");
    const size_t at = datafiles->first_containing(dosfs::upper(datfile));
    if (s.sdb) {
        const size_t misses = at == DataFileIndex::none ? datafiles->size() : at;
        for (size_t i = 0; i < misses; ++i) say_text("NO MATCH: Searching next .D-File .....\n");
    }
    if (at == DataFileIndex::none) return;
    s.doreorg = true;
    count_mail(site, job, touser, datafiles->name(at));
}

// The last resort for a job whose analysis ran out of memory (or met a text
// too long for any string): it is reported and left as it is, and the scan
// goes on with the next job.
void analyse_job_or_report(const std::string& site, const std::string& job,
                           std::optional<DataFileIndex>& datafiles) {
    std::string why;
    try {
        analyse_job(site, job, datafiles);
        return;
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::length_error&) {
        why = "a text too long";
    }
    say("Site: >%s<, X-File: >%s< could not be analysed !\n", site.c_str(), job.c_str());
    write_errlog("WORK_IN_SPOOLDIR: Job <" + job + "> could not be analysed (" + why + "), not counted.");
}

}  // namespace

std::string recipient_of(const std::string& line, const std::string& alias) {
    size_t at = line.find('@');
    if (at != std::string::npos) {
        const std::string domain = line.substr(at + 1);
        return recipient_text(alias.find(domain) != std::string::npos ? line.substr(0, at) : line);
    }
    size_t bang = line.find('!');
    if (bang == std::string::npos) return recipient_text(line);
    const std::string rest = line.substr(bang + 1);
    if (rest.find_first_of("@!%<>()[]") != std::string::npos) return recipient_text(line);
    const bool sdb = g().sdb;
    if (sdb) say("Adresse mit BANG gefunden <%s>.\n", line.substr(bang).c_str());
    const std::string text = recipient_text(line);
    const std::string host = text.substr(0, text.find('!'));
    if (sdb) say("Domain: %s, User: %s\n", host.c_str(), rest.c_str());
    return alias.find(host) != std::string::npos ? rest : text;
}

bool mailtype(const std::string& filename, std::string& touser, std::string& datfile) {
    dosfs::File f(filename, dosfs::Mode::ReadText);
    if (!f) {
        say("Coud not open >%s<\n", filename.c_str());
        write_errlog("MAILTYPE: Could not open file <" + filename + "> for reading.");
        return false;
    }
    bool data_line = false, rmail_line = false;
    mvk::LineReader in(f, EXECUTE_READ);
    std::string line;
    while (in.next(line)) {
        if (has(line, "F ")) {
            datfile = datfile_name(line);
            data_line = true;
        }
        if (has(line, "C rmail")) {
            touser = recipient_of(line, g().alias);
            rmail_line = true;
        }
    }
    return data_line && rmail_line;
}

void get_sender(dosfs::File& testh, std::string& from) {
    const bool sdb = g().sdb;
    from = "UNKNOWN-ERR";
    mvk::LineReader in(testh, SENDER_READ);
    std::string line;
    while (in.next(line)) {
        if (line.empty()) {
            if (sdb) {
                say_text("End of header found !\n");
                write_errlog("GET_SENDER: End of header found.");
            }
            break;
        }
        // Only a line that begins with it names the sender: "From:" inside
        // another field or a subject is not the sender.
        if (line.starts_with("From ")) {
            from = line.substr(5);
        } else if (line.starts_with("From:")) {
            from = line.substr(5);
            if (sdb) {
                say_text("From:-Line found, exit search loop....\n");
                write_errlog("GET_SENDER: From:-line found, exit search loop.");
            }
            break;
        }
    }
    from = address_in(address_in(from, '<', '>'), '(', ')');
    if (sdb) write_errlog("GET_SENDER: Mail is from: <" + from + ">.");
    testh.seek(0);
}

long long get_body_len(dosfs::File& handle) {
    const bool sdb = g().sdb;
    mvk::LineReader in(handle, BODY_READ);
    long long len = in.size();
    std::string line;
    while (in.next(line)) {
        if (!line.empty()) continue;
        len = in.size() - in.tell();
        if (sdb) {
            say_text("GET_BODY_LEN: end oh mailheader found....\n");
            write_errlog("GET_BODY_LEN: end of mailheader found");
        }
        break;
    }
    handle.seek(0);
    if (sdb) write_errlog("GET_BODY_LEN: Length: <" + std::to_string(len) + ">");
    return len;
}

void work_in_spooldir(const std::string& site) {
    const bool sdb = g().sdb;
    collect_jobs();
    dosfs::File list(JOB_LIST, dosfs::Mode::ReadText);
    if (!list) {
        if (sdb) {
            say_text("Cannot open X.OK, maybe it was not created because of no data..\n");
            write_errlog("Cannot open X.OK, maybe it was not created because of no data.");
        }
        return;
    }
    std::optional<DataFileIndex> datafiles;
    mvk::LineReader in(list, JOB_NAME_READ);
    std::string job;
    while (in.next(job)) analyse_job_or_report(site, job, datafiles);
    if (list.close() && sdb) {
        say("X-List-File closed for site <%s> !\n", site.c_str());
        write_errlog("WORK_IN_SPOOLDIR: X-List-File closed for site <" + site + ">.");
    }
    if (dosfs::remove_file(JOB_LIST) && sdb) {
        say("File X.OK removed for site <%s> !\n", site.c_str());
        write_errlog("WORK_IN_SPOOLDIR: File X.OK deleted for site <" + site + ">.");
    }
}

}  // namespace telvarn
