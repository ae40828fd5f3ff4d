// hubstat.cpp - hubstat's entry: command line, reading, recording, output.
//
// Reads the logs named on the command line (read only).  With --record it
// adds their records to the history store and prints how many were new;
// otherwise it reports, from the logs or (--db) from the store, on the
// screen as text, CSV or JSON and, when asked, as an HTML page.  Errors go
// to the error stream, each naming the file and the cause.
//
// May touch: the logs named by --accounting, --maillog, --adminlog (read
// only); the history store of --record or --db (store.cpp); the page of --html
// (html_report.cpp).  A store or page given as a host path gets a drive of
// its own for its directory.
// Reports: the screen (the report, the count of records recorded, --help,
// --version) and standard error ("hubstat: ..." for each failure and usage
// error).
#include "hubstat/hubstat.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/screen.h"

#include "hubstat/export.h"
#include "hubstat/html_report.h"
#include "hubstat/names.h"
#include "hubstat/options.h"
#include "hubstat/records.h"
#include "hubstat/report.h"
#include "hubstat/store.h"
#include "hubstat/text_report.h"

namespace hubstat {
namespace {

// A store or page given as a host path ("/var/lib/morvik/history.db") is
// reached through a drive of its own (map_host_dir); messages name it as
// it was given.
struct HostPath {
    std::string given, dos;
};
std::vector<HostPath>& host_paths() {
    static std::vector<HostPath> paths;
    return paths;
}

std::string as_given(std::string text) {
    for (const HostPath& p : host_paths())
        for (size_t at = text.find(p.dos); at != std::string::npos; at = text.find(p.dos, at + p.given.size()))
            text.replace(at, p.dos.size(), p.given);
    return text;
}

void complain(const std::string& text) { std::fprintf(stderr, "hubstat: %s\n", as_given(text).c_str()); }

// Turns a value that is an absolute host path into the DOS path of its
// name on a drive mapped to its directory; false when no letter is free.
bool reach_host_path(std::string& value) {
    if (value.empty() || value[0] != '/') return true;
    const size_t slash = value.find_last_of('/');
    const std::string dir = slash == 0 ? std::string("/") : value.substr(0, slash);
    const char letter = dosfs::map_host_dir(dir);
    if (letter == 0) return false;
    std::string dos = std::string(1, letter) + ":\\" + value.substr(slash + 1);
    host_paths().push_back({value, dos});
    value = dos;
    return true;
}

int usage_error(const std::string& text) {
    complain(text);
    std::fputs(USAGE, stderr);
    return 2;
}

bool any_log(const Options& o) { return !o.accounting.empty() || !o.maillog.empty() || !o.adminlog.empty(); }

// An output file must never take the place of a log or of the store.
bool page_overwrites_an_input(const Options& o) {
    const std::string page = dosfs::host_path(o.html);
    if (page.empty()) return false;
    for (const std::string* input : {&o.accounting, &o.maillog, &o.adminlog, &o.db})
        if (!input->empty() && dosfs::host_path(*input) == page) return true;
    return false;
}

bool report_options_given(const Options& o) {
    return !o.from.empty() || !o.to.empty() || !o.by_text.empty() || !o.top_text.empty() || !o.format_text.empty() ||
           !o.html.empty();
}

// The time a report was made: SOURCE_DATE_EPOCH when set (reproducible
// reports), else now.
std::string report_time() {
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    if (fixed != nullptr && *fixed != '\0') {
        char* end = nullptr;
        const long long t = std::strtoll(fixed, &end, 10);
        if (*end == '\0') return made_at(t);
    }
    return made_at(static_cast<long long>(std::time(nullptr)));
}

// For --record: a log that cannot be opened (Telvarn has not run yet, a
// log rotated away) is named and left out, so that the others are still
// recorded; false when none is left.
bool keep_openable_logs(Options& o) {
    bool any = false;
    struct Log {
        std::string& path;
        const char* what;
    };
    for (const Log& log : {Log{o.accounting, "accounting log"}, Log{o.maillog, "mail log"},
                           Log{o.adminlog, "admin log"}}) {
        if (log.path.empty()) continue;
        dosfs::File file(log.path, dosfs::Mode::ReadText);
        if (file) {
            any = true;
            continue;
        }
        complain(mvk::strf("cannot open %s %s: %s, not recorded", log.what, log.path.c_str(),
                           dosfs::error_text(file.error()).c_str()));
        log.path.clear();
    }
    return any;
}

// Reads the logs that `o` names, handing their records to `to` as they
// come.  The admin log goes first, so that its traces of routed mail are
// known when the accounting log names routed mail without its site; the
// logs' sources and failures keep the order accounting, mail, admin log.
bool read_logs(const Options& o, LogReading& to, ReportSettings& settings) {
    struct Log {
        const std::string& path;
        const char* what;
        bool (*read)(const std::string&, LogReading&, std::string&);
        bool ReportSettings::*kind;
        std::string error;
    };
    Log logs[] = {{o.accounting, "accounting log", read_accounting_records, &ReportSettings::sent, {}},
                  {o.maillog, "mail log", read_mail_records, &ReportSettings::received, {}},
                  {o.adminlog, "admin log", read_admin_records, &ReportSettings::refused, {}}};
    RoutedSites routed;
    to.routed = &routed;
    to.traces = o.accounting.empty() ? nullptr : &routed;
    bool ok = true;
    for (const int i : {2, 0, 1}) {
        Log& log = logs[i];
        if (!log.path.empty() && !log.read(log.path, to, log.error)) ok = false;
    }
    for (const Log& log : logs) {
        if (log.path.empty()) continue;
        if (!log.error.empty()) {
            complain(log.error);
            continue;
        }
        settings.*(log.kind) = true;
        settings.sources.push_back(std::string(log.what) + " " + log.path);
    }
    to.routed = to.traces = nullptr;
    settings.not_understood = to.not_understood;
    return ok;
}

int record(Options o) {
    // The store is opened with the first record (or after the last log), so
    // that a log that cannot be read is told first, as the only failure.
    if (!keep_openable_logs(o)) return 1;
    Store store;
    bool opened = false;
    std::string store_error;
    auto open_store = [&] {
        if (opened) return store_error.empty();
        opened = true;
        return store.open(o.record, true, store_error) && store.begin(store_error);
    };
    long long n = 0;
    LogReading reading;
    reading.numbered = true;
    reading.take = [&](Record& r) {
        ++n;
        if (open_store()) store.add(r, store_error);
    };
    ReportSettings unused;
    if (!read_logs(o, reading, unused)) return 1;  // the store gives the run up
    long long added = 0;
    if (!open_store() || !store.commit(added, store_error)) {
        complain(store_error);
        return 1;
    }
    mvk::say("%lld %s read, %lld new added to %s\n", n, n == 1 ? "record" : "records", added,
             as_given(o.record).c_str());
    if (reading.not_understood) mvk::say_text(not_understood_line(reading.not_understood));
    return 0;
}

int report(const Options& o) {
    ReportSettings settings;
    settings.from = o.from;
    settings.to = o.to;
    settings.by = o.by;
    settings.top = o.top;
    settings.made = report_time();
    ReportBuilder builder(settings);
    if (!o.db.empty()) {
        Store store;
        std::string error;
        if (!store.open(o.db, false, error) ||
            !store.each(o.from, o.to, [&](const Record& r) { builder.add(r); }, error)) {
            complain(error);
            return 1;
        }
        settings.sent = settings.received = settings.refused = true;
        settings.sources.push_back("history store " + as_given(o.db));
    } else {
        LogReading reading;
        reading.take = [&](Record& r) { builder.add(r); };
        if (!read_logs(o, reading, settings)) return 1;
    }
    const Report r = builder.finish(settings);
    switch (o.format) {
        case Format::Text: mvk::say_text(text_report(r)); break;
        case Format::Csv: std::fputs(csv_report(r).c_str(), stdout); break;
        case Format::Json: std::fputs(json_report(r).c_str(), stdout); break;
    }
    std::fflush(stdout);
    std::string error;
    if (!o.html.empty() && !write_html_report(o.html, r, error)) {
        complain(error);
        return 1;
    }
    return 0;
}

}  // namespace

int hubstat_main(int argc, char** argv) {
    use_utf8_locale();
    Options o;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) return usage_error(error);
    for (std::string* value : {&o.record, &o.db, &o.html})
        if (!reach_host_path(*value)) {
            complain(mvk::strf("no drive letter is free for %s", value->c_str()));
            return 1;
        }
    if (o.help) {
        mvk::say_text(USAGE);
        return 0;
    }
    if (o.version) {
        mvk::say("hubstat %s\n", VERSION);
        return 0;
    }
    if (!o.record.empty() && !o.db.empty()) return usage_error("--record and --db do not go together");
    if (!o.record.empty() && report_options_given(o))
        return usage_error("--record only records: report in a run of its own");
    if (!o.db.empty() && any_log(o)) return usage_error("--db reports from the store: give no log with it");
    if (o.db.empty() && !any_log(o)) return usage_error("no log given");
    if (!o.from.empty() && !o.to.empty() && o.from > o.to)
        return usage_error(mvk::strf("--from %s is after --to %s", o.from.c_str(), o.to.c_str()));
    if (!o.html.empty() && page_overwrites_an_input(o)) {
        complain(mvk::strf("the HTML page %s would replace a log it reports on", as_given(o.html).c_str()));
        return 2;
    }
    return o.record.empty() ? report(o) : record(o);
}

}  // namespace hubstat
