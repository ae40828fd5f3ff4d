// logs.h - the error log, Morvik's admin log and the date stamp.
//
// Each call opens the log, appends and closes it, so every line is complete
// on disk when the call returns.  A log that cannot be written costs only
// that line, with the notice " ### Logfile-ERROR ! ###" on the screen.
//
// May touch: nothing itself (declarations; see logs.cpp).
// Reports: nothing itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mvk {

// Path of the error log (Morvik: WAFADMIN; Telvarn: admin dir + "\telvarn").
void set_errlog_path(std::string path);
const std::string& errlog_path();

// "%s -- %s\n" with the date stamp and `line`, CR LF on disk.
void write_errlog(std::string_view line);

// Values of the admin log's first entry: the site worked on, the first
// domain and the site's second domain (in turn with held output).
void set_admlog_site(std::string site, std::string first_domain, std::string second_domain);

enum AdmEntry { ADM_MAIL_REWRITTEN = 1, ADM_NEWS_USER = 2, ADM_MAIL_REFUSED = 3 };
// One admin-log entry, chosen by `wahl` (1 rewritten job, 2 news article of
// a site's user, 3 job refused by the mail wall).
void write_admlog(long jobnr, std::string_view sender, std::string_view group, int wahl);

class RunJournal;
// The same entry for step `step` of the job `site`/`name`, made exactly
// once through the run journal (append_once, steps "STEP entry" and "STEP
// logged"): not again when the interrupted run's journal has it, and
// recognised in the log by recover_admlog() when the run was stopped
// before it could note it.
void write_admlog_once(RunJournal& journal, const std::string& site, const std::string& name,
                       const std::string& step, long jobnr, std::string_view sender, std::string_view group,
                       int wahl);
// Before a run writes an entry: the entries of step `step` that the
// interrupted run announced but did not confirm are looked for in the log.
bool recover_admlog(RunJournal& journal, const std::string& step);

// The current local date and time as "%d-%b-%Y %H:%M", e.g. "05-Mar-1994 09:07".
std::string get_date();

// Length of a date stamp as get_date() writes it.
constexpr size_t DATE_STAMP_LEN = 17;
// True when `line` begins with the shape of a date stamp "dd-Mon-yyyy hh:mm":
// digits, letters and separators where get_date() puts them.  The summaries
// tell the records of their logs by it.
bool begins_with_date_stamp(std::string_view line);

}  // namespace mvk
