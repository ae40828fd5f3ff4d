// spool_scan.cpp - per-site scan of incoming mail jobs and their analysis.
//
// Reads the site's execute and data files (never changes them), writes and
// removes the processed-job list "x.ok" in the site directory and appends
// mail lines to the mail log, a few at a time; each line is appended
// through the run journal, so that a run that completes an interrupted one
// logs every mail exactly once.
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
#include "common/platform/fault.h"

#include "common/run_journal.h"
#include "common/screen.h"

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
std::string named_data_file_of(const std::string& line) {
    const std::string rest = line.substr(2);
    size_t digit = rest.find_first_of("0123456789");
    return digit == std::string::npos ? std::string() : rest.substr(digit) + ".D";
}

// The address between `open` and `close` around an "@", or the text cut
// before an `open` that follows the "@".
std::string address_in(const std::string& text, char open, char close) {
    size_t open_at = text.find(open);
    if (open_at != std::string::npos) {
        size_t at = text.find('@', open_at);
        size_t close_at = at == std::string::npos ? at : text.find(close, at);
        if (close_at != std::string::npos) return text.substr(open_at + 1, close_at - open_at - 1);
    }
    size_t at = text.find('@');
    size_t cut = at == std::string::npos ? at : text.find(open, at);
    return cut == std::string::npos ? text : text.substr(0, cut);
}

void collect_jobs() {
    mvk::ProcessedList list(mvk::TELVARN_LIST);
    // The names go into the list together, before it is read back; with
    // enhanced logging each one at once, in its turn with its trace.
    if (!g().enhanced_logging) list.hold_adds();
    // Names already listed (by a run that ended early) are neither added
    // nor traced again.
    // The listing of this search serves the look-ups of the scan's files.
    for (const std::string& name : dosfs::find_files_keeping_listing("*.x")) {
        // A name with a line end, a tab or another control byte is no DOS
        // name (outsiders name the files of a spool): never listed or
        // counted.
        if (!dosfs::is_clean_name(name) && !dosfs::fault::any_job_name()) {
            list.write_held();  // what it reports stands before this
            say("X-File >%s< has a control character in its name, not counted !\n", mvk::visible_name(name).c_str());
            write_errlog("WORK_IN_SPOOLDIR: Job <" + mvk::visible_name(name) +
                         "> has a control character in its name, not counted.");
            continue;
        }
        if (list.holds(name)) continue;
        list.add(name);
        if (g().enhanced_logging) {
            say(".X-File found: <%s>\n", name.c_str());
            write_errlog("WORK_IN_SPOOLDIR: .X-file found: <" + name + ">.");
        }
    }
    list.write_held();
}

// The mail lines of a site go into the mail log together, at most this
// many jobs or bytes at a time (one write of the log, one of the journal):
// what a crash can take back is a few lines that the rerun writes again.
constexpr long PENDING_JOBS_MOST = 64;
constexpr size_t PENDING_BYTES_MOST = 8 * 1024;

// The message of a mail log that refused its lines; nothing more is
// appended in this run.
void report_unwritten_log() {
    const Settings& state = g();
    const std::string why = dosfs::error_text(state.mail_log.error());
    say("Sorry, cannot write to output logfile >%s< (%s) !\n", state.mail_log_path.c_str(), why.c_str());
    write_errlog("ERROR: Cannot write to output logfile <" + state.mail_log_path + "> (" + why +
                 "), no further mail is logged in this run.");
}

// Holds the mail line of `job` for the mail log.  The screen and the error
// log are held with it, so that what follows the line is given out after
// the line is written, and the message of a log that refused it stands
// before the first line held.  False when nothing more is appended in this
// run (a failed write or note), so that no later line can join a cut one
// and no line goes in that the journal cannot account for.
bool log_mail(const std::string& site, const std::string& job, const std::string& text) {
    Settings& state = g();
    if (state.mail_log_broken) return false;
    if (state.pending_lines.empty()) {
        mvk::hold_output();
        state.pending_message = mvk::reserve_held();
        state.pending_jobs = 0;
        state.pending_bytes = 0;
    }
    const bool first = state.mail_log_unended && state.pending_lines.empty();
    state.pending_lines.push_back(mvk::LogAppend{site, job, first ? "\n" + text : text});
    state.pending_bytes += text.size();
    return true;
}

// True when the lines held so far should go into the log now.
bool pending_lines_full() {
    const Settings& state = g();
    return !state.pending_lines.empty() &&
           (state.pending_jobs >= PENDING_JOBS_MOST || state.pending_bytes >= PENDING_BYTES_MOST);
}

// True when the mail's line is held for the mail log.
bool count_mail(const std::string& site, const std::string& job, const std::string& recipient,
                const std::string& data_file) {
    // The screen shows the texts as they are; only the mail log's records
    // must stay one line each.
    dosfs::File data(data_file, dosfs::Mode::ReadText);
    // A data file that is there and cannot be read is no missing one: the
    // mail is not logged, the next run counts it.
    if (!data && !dosfs::counts_as_absent(data.error())) {
        say("Site: >%s<, To: >%s<, data file >%s< could not be read !\n", site.c_str(), recipient.c_str(),
            data_file.c_str());
        write_errlog("WORK_IN_SPOOLDIR: Data file <" + data_file + "> could not be read, not counted.");
        return false;
    }
    if (!data) {
        const bool logged = log_mail(site, job, failed_mail_line(mvk::get_date(), site, recipient));
        say("Site: >%s<, To: >%s<, From: FERR, Len: 0\n", site.c_str(), recipient.c_str());
        return logged;
    }
    long long size = data.size();
    std::string sender;
    get_sender(data, sender);
    const std::string date = mvk::get_date();
    if (g().count_body_only) size = get_body_len(data);
    data.close();
    if (data.error() != 0) {
        say("Site: >%s<, To: >%s<, data file >%s< could not be read !\n", site.c_str(), recipient.c_str(),
            data_file.c_str());
        write_errlog("WORK_IN_SPOOLDIR: Data file <" + data_file + "> could not be read, not counted.");
        return false;
    }
    const bool logged = log_mail(site, job, mail_line(date, site, recipient, sender, size));
    say("Site: >%s<, To: >%s<, ", site.c_str(), recipient.c_str());
    say("From: >%s<, Len: >%lld<\n", sender.c_str(), size);
    return logged;
}

void analyse_job(const std::string& site, const std::string& job, std::optional<DataFileIndex>& datafiles) {
    Settings& state = g();
    // Logged by the interrupted run that this one completes.
    if (state.journal.handled(site, job)) return;
    if (state.enhanced_logging) say("Site: >%s<, X-File: >%s<\n", site.c_str(), job.c_str());
    std::string recipient, named_data_file;
    if (!mailtype(job, recipient, named_data_file)) {
        if (state.enhanced_logging) say_text("Returnvalue 0 for Mail-Search.. -> e.g. News....\n");
        return;
    }
    ++state.mail_jobs;
    if (state.enhanced_logging) say("TOUSER: <%s>, DAT-FILE: <%s>.\n", recipient.c_str(), named_data_file.c_str());
    if (named_data_file.empty()) {
        write_errlog("WORK_IN_SPOOLDIR: Job <" + job + "> names no data file, not counted.");
        return;
    }
    // One search of the site's data files serves all of its jobs.
    if (!datafiles) datafiles.emplace(dosfs::find_files("*.d"), ".D");
    const size_t at = datafiles->first_containing(dosfs::upper(named_data_file));
    if (state.enhanced_logging) {
        const size_t misses = at == DataFileIndex::none ? datafiles->size() : at;
        for (size_t i = 0; i < misses; ++i) say_text("NO MATCH: Searching next .D-File .....\n");
    }
    if (at == DataFileIndex::none) return;
    state.summarise_log = true;
    count_mail(site, job, recipient, datafiles->name(at));
}

// The last resort for a job whose analysis ran out of memory (or met a text
// too long for any string): it is reported and left as it is, and the scan
// goes on with the next job.
void analyse_job_or_report(const std::string& site, const std::string& job,
                           std::optional<DataFileIndex>& datafiles) {
    std::string why;
    try {
        analyse_job(site, job, datafiles);
        ++g().pending_jobs;
        if (pending_lines_full()) write_pending_mail_lines();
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

void write_pending_mail_lines() {
    Settings& state = g();
    if (state.pending_lines.empty()) return;
    // Appended exactly once through the run journal (mvk::append_all_once)
    // and flushed to the system.
    if (mvk::append_all_once(state.journal, state.pending_lines, "logging", "", state.mail_log, true)) {
        state.mail_log_unended = false;
        state.log_lines += static_cast<long>(state.pending_lines.size());
    } else {
        state.mail_log_broken = true;
        // A journal that refused a note: the end of the run names it.
        if (state.mail_log.error() != 0) mvk::fill_held(state.pending_message, report_unwritten_log);
    }
    state.pending_lines.clear();
    mvk::release_output();
}

std::string recipient_of(const std::string& line, const std::string& host_names) {
    size_t at = line.find('@');
    if (at != std::string::npos) {
        const std::string domain = line.substr(at + 1);
        return recipient_text(host_names.find(domain) != std::string::npos ? line.substr(0, at) : line);
    }
    size_t bang = line.find('!');
    if (bang == std::string::npos) return recipient_text(line);
    const std::string rest = line.substr(bang + 1);
    if (rest.find_first_of("@!%<>()[]") != std::string::npos) return recipient_text(line);
    const bool enhanced_logging = g().enhanced_logging;
    if (enhanced_logging) say("Adresse mit BANG gefunden <%s>.\n", line.substr(bang).c_str());
    const std::string text = recipient_text(line);
    const std::string host = text.substr(0, text.find('!'));
    if (enhanced_logging) say("Domain: %s, User: %s\n", host.c_str(), rest.c_str());
    return host_names.find(host) != std::string::npos ? rest : text;
}

bool mailtype(const std::string& job, std::string& recipient, std::string& named_data_file) {
    dosfs::File job_file(job, dosfs::Mode::ReadText);
    if (!job_file) {
        say("Coud not open >%s<\n", job.c_str());
        write_errlog("MAILTYPE: Could not open file <" + job + "> for reading.");
        return false;
    }
    bool data_line = false, rmail_line = false;
    mvk::LineReader in(job_file, EXECUTE_READ);
    std::string line;
    while (in.next(line)) {
        if (has(line, "F ")) {
            named_data_file = named_data_file_of(line);
            data_line = true;
        }
        if (has(line, "C rmail")) {
            recipient = recipient_of(line, g().host_names);
            rmail_line = true;
        }
    }
    if (job_file.error() != 0) {
        // What was read of it is not the job: the next run reads it again.
        say("Could not read >%s<\n", job.c_str());
        write_errlog("MAILTYPE: Could not read file <" + job + ">, not counted.");
        return false;
    }
    return data_line && rmail_line;
}

void get_sender(dosfs::File& data, std::string& sender) {
    const bool enhanced_logging = g().enhanced_logging;
    sender = "UNKNOWN-ERR";
    mvk::LineReader in(data, SENDER_READ);
    std::string line;
    while (in.next(line)) {
        if (line.empty()) {
            if (enhanced_logging) {
                say_text("End of header found !\n");
                write_errlog("GET_SENDER: End of header found.");
            }
            break;
        }
        // Only a line that begins with it names the sender: "From:" inside
        // another field or a subject is not the sender.
        if (line.starts_with("From ")) {
            sender = line.substr(5);
        } else if (line.starts_with("From:")) {
            sender = line.substr(5);
            if (enhanced_logging) {
                say_text("From:-Line found, exit search loop....\n");
                write_errlog("GET_SENDER: From:-line found, exit search loop.");
            }
            break;
        }
    }
    sender = address_in(address_in(sender, '<', '>'), '(', ')');
    if (enhanced_logging) write_errlog("GET_SENDER: Mail is from: <" + sender + ">.");
    data.seek(0);
}

long long get_body_len(dosfs::File& data) {
    const bool enhanced_logging = g().enhanced_logging;
    mvk::LineReader in(data, BODY_READ);
    long long body_len = in.size();
    std::string line;
    while (in.next(line)) {
        if (!line.empty()) continue;
        body_len = in.size() - in.tell();
        if (enhanced_logging) {
            say_text("GET_BODY_LEN: end oh mailheader found....\n");
            write_errlog("GET_BODY_LEN: end of mailheader found");
        }
        break;
    }
    data.seek(0);
    if (enhanced_logging) write_errlog("GET_BODY_LEN: Length: <" + std::to_string(body_len) + ">");
    return body_len;
}

void work_in_spooldir(const std::string& site) {
    const bool enhanced_logging = g().enhanced_logging;
    collect_jobs();
    // The list this scan wrote, never one with a second name (which may
    // be anyone's, and name a file off the drives).
    dosfs::File list;
    if (!list.open_unshared(JOB_LIST, dosfs::Mode::ReadText)) {
        if (enhanced_logging) {
            say_text("Cannot open X.OK, maybe it was not created because of no data..\n");
            write_errlog("Cannot open X.OK, maybe it was not created because of no data.");
        }
        return;
    }
    std::optional<DataFileIndex> datafiles;
    mvk::LineReader in(list, JOB_NAME_READ);
    std::string job;
    while (in.next(job)) analyse_job_or_report(site, job, datafiles);
    write_pending_mail_lines();
    if (list.close() && enhanced_logging) {
        say("X-List-File closed for site <%s> !\n", site.c_str());
        write_errlog("WORK_IN_SPOOLDIR: X-List-File closed for site <" + site + ">.");
    }
    if (dosfs::remove_file(JOB_LIST) && enhanced_logging) {
        say("File X.OK removed for site <%s> !\n", site.c_str());
        write_errlog("WORK_IN_SPOOLDIR: File X.OK deleted for site <" + site + ">.");
    }
}

}  // namespace telvarn
