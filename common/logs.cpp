// logs.cpp - error log, admin log and date stamp.
//
// May touch: the error log (Morvik: WAFADMIN; Telvarn: ADMINDIR\telvarn),
// appended to and created; Morvik's admin log entries go to the same file,
// those of a job's steps through the run journal (noted, and looked for by
// a rerun).
// Reports: the screen (" ### Logfile-ERROR ! ###" for a line the log would not
// take).
#include "common/logs.h"

#include <cstdio>
#include <ctime>

#include "common/platform/dosfile.h"

#include "common/run_journal.h"
#include "common/screen.h"

namespace mvk {
namespace {

struct LogState {
    std::string path;
    std::string site, first, second;
};

LogState& state() {
    static LogState s;
    return s;
}

void log_failed() { say_text("\n ### Logfile-ERROR ! ###\n\n"); }

bool append_to_log(const std::string& text) {
    if (state().path.empty()) return false;
    dosfs::File f(state().path, dosfs::Mode::AppendText);
    if (!f) return false;
    f.write(text);
    return f.close();
}

}  // namespace

void set_errlog_path(std::string path) { state().path = std::move(path); }
const std::string& errlog_path() { return state().path; }

std::string get_date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[30] = {};
    size_t n = std::strftime(buf, 25, "%d-%b-%Y %H:%M", &local);
    return std::string(buf, n);
}

bool begins_with_date_stamp(std::string_view line) {
    static constexpr char FORM[] = "99-aaa-9999 99:99";  // 9 a digit, a a letter
    static_assert(sizeof FORM - 1 == DATE_STAMP_LEN);
    if (line.size() < DATE_STAMP_LEN) return false;
    for (size_t i = 0; i < DATE_STAMP_LEN; ++i) {
        const char c = line[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!(FORM[i] == '9' ? digit : FORM[i] == 'a' ? letter : c == FORM[i])) return false;
    }
    return true;
}

void write_errlog(std::string_view line) {
    std::string text = get_date();
    text += " -- ";
    text += line;
    text += '\n';
    in_turn([text = std::move(text)] {
        if (!append_to_log(text)) log_failed();
    });
}

// In turn with the held output: an entry given out later is of the site
// whose work it was.
void set_admlog_site(std::string site, std::string first_domain, std::string second_domain) {
    in_turn([site = std::move(site), first = std::move(first_domain), second = std::move(second_domain)] {
        state().site = site;
        state().first = first;
        state().second = second;
    });
}

// The admin-log entries below (and the logfile notice above) are fixed texts,
// exact on purpose, spelling and language included; the whole-run tests, tests/common/services_test.cpp and
// hubstat's line readers depend on them byte for byte.
namespace {

std::string admlog_entry(long jobnr, std::string_view sender, std::string_view group, int wahl);

}  // namespace

void write_admlog(long jobnr, std::string_view sender, std::string_view group, int wahl) {
    in_turn([text = admlog_entry(jobnr, sender, group, wahl)] {
        if (!append_to_log(text)) log_failed();
    });
}

void write_admlog_once(RunJournal& journal, const std::string& site, const std::string& name,
                       const std::string& step, long jobnr, std::string_view sender, std::string_view group,
                       int wahl) {
    in_turn([&journal, site, name, step, text = admlog_entry(jobnr, sender, group, wahl)] {
        if (journal.handled(site, name, step + " logged")) return;  // the interrupted run's
        dosfs::File f(state().path, dosfs::Mode::AppendText);
        const bool ok = f && append_once(journal, site, name, step + " entry", step + " logged", f, text, true);
        if (!(f.close() && ok)) log_failed();
    });
}

bool recover_admlog(RunJournal& journal, const std::string& step) {
    if (state().path.empty()) return true;
    return recover_appends(journal, step + " entry", step + " logged", state().path);
}

namespace {

std::string admlog_entry(long jobnr, std::string_view sender, std::string_view group, int wahl) {
    const std::string date = get_date();
    const std::string who(sender), grp(group);
    std::string text;
    switch (wahl) {
    case ADM_MAIL_REWRITTEN:
        text = strf("%s -- Job: %ld -- Sender: %s\n", date.c_str(), jobnr, who.c_str());
        text += strf("                     %s: %s  ->  %s\n", state().site.c_str(), state().first.c_str(),
                     state().second.c_str());
        break;
    case ADM_NEWS_USER:
        text = strf("%s -- Newsjob %s/%ld -- Sender: %s\n", date.c_str(), grp.c_str(), jobnr, who.c_str());
        break;
    case ADM_MAIL_REFUSED:
        text = strf("%s -- Job: %ld -- Sender: %s\n", date.c_str(), jobnr, who.c_str());
        text += strf("                     Mail refused (WALL) : %s\n", grp.c_str());
        break;
    default:
        break;
    }
    return text;
}

}  // namespace

}  // namespace mvk
