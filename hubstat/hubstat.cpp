// hubstat.cpp - hubstat's entry: command line, reading the logs, output.
//
// Reads the logs named on the command line (read only), prints the report
// on the screen and, when asked, writes it as an HTML page.  Errors go to
// the error stream, each naming the file and the cause.
#include "hubstat/hubstat.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/dosfs.h"

#include "common/screen.h"

#include "hubstat/html_report.h"
#include "hubstat/options.h"
#include "hubstat/read_logs.h"
#include "hubstat/text_report.h"

namespace hubstat {
namespace {

void complain(const std::string& text) { std::fprintf(stderr, "hubstat: %s\n", text.c_str()); }

// The page must never take the place of a log it reports on.
bool page_overwrites_a_log(const Options& o) {
    const std::string page = dosfs::host_path(o.html);
    if (page.empty()) return false;
    for (const std::string* log : {&o.accounting, &o.maillog})
        if (!log->empty() && dosfs::host_path(*log) == page) return true;
    return false;
}

bool read_report(const Options& o, Report& report) {
    bool ok = true;
    std::string error;
    if (!o.accounting.empty()) {
        LogReport log;
        if (read_accounting_log(o.accounting, log, error))
            report.logs.push_back(std::move(log));
        else
            complain(error), ok = false;
    }
    if (!o.maillog.empty()) {
        LogReport log;
        if (read_mail_log(o.maillog, log, error))
            report.logs.push_back(std::move(log));
        else
            complain(error), ok = false;
    }
    return ok;
}

}  // namespace

int hubstat_main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        complain(error);
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (o.help) {
        mvk::say_text(USAGE);
        return 0;
    }
    if (o.version) {
        mvk::say("hubstat %s\n", VERSION);
        return 0;
    }
    if (o.accounting.empty() && o.maillog.empty()) {
        complain("no log given");
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!o.html.empty() && page_overwrites_a_log(o)) {
        complain(mvk::strf("the HTML page %s would replace a log it reports on", o.html.c_str()));
        return 2;
    }
    Report report;
    if (!read_report(o, report)) return 1;
    mvk::say_text(text_report(report));
    std::fflush(stdout);
    if (!o.html.empty() && !write_html_report(o.html, report, error)) {
        complain(error);
        return 1;
    }
    return 0;
}

}  // namespace hubstat
