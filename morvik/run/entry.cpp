// entry.cpp - Morvik's entry: configuration, environment, the phases of a
// run and the return to the start position.
//
// Reads the configuration file and the environment, takes the spool
// directory and the old news path from the static file, enters the spool,
// runs the site walk, the batching phase and the accounting phase, and ends
// with status 0, or 1 after a failure that ends the run, a usage error, a
// full disk or a news batcher that failed (after the rest of the run).
// With --summary the last line on the screen says what the run did.
//
// May touch: the configuration file and the site list (read only); the error
// log's directory: "morvik.lck", the run journal "morvik.jnl"; the spool
// directory: "morvik.lck", "mvkspool" (made); starts the news batcher
// (BATCHCMD, default batch.exe) through the shell; changes drive and directory
// and returns to the start.
// Reports: the screen, the error log, standard error (usage errors) and the
// exit status.
#include <cstdlib>
#include <cstdio>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"

#include "common/check_report.h"
#include "common/run_report.h"
#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/news/article.h"
#include "morvik/news/news.h"
#include "morvik/run/run.h"
#include "morvik/run/run_state.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

// The banner is a fixed text, exact on purpose, spelling and language included; every whole-run test pins it
// at the head of the screen.
const char* const BANNER = "Morvik V" MVK_VERSION " for Waffle 1.65. Mail and news distribution for sub-sites.\n";

struct Config {
    std::string user_file, site_list_file, counter_file, worktype_line, count_type;
};

struct Start {
    dosfs::Position where;
    std::string start_dir_shown;  // shown when the way back fails
};

const char* env(const char* name) { return std::getenv(name); }

// "morvik.lck" beside the error log: a second run on the same host would
// handle the same jobs at the same time.
void take_run_lock(const std::string& admfile) {
    if (!mvk::take_run_lock(admfile, "morvik.lck", "Morvik")) end_program(1);
}

// "morvik.lck" in the spool directory as well: a run with another error
// log would handle the same jobs too.  A spool without a drive is refused
// before any work.
void take_spool_lock(const std::string& spool) {
    if (spool.size() < 2 || spool[1] != ':') return;
    if (!mvk::take_spool_lock(spool, "morvik.lck", "Morvik")) end_program(1);
}

// Fixed texts of the command line (usage, help, the old syntax notice): exact on purpose,
// spelling and language included ("documantation" stays); tests/morvik/host_run_test.cpp,
// safety_test.cpp and run_test.cpp pin them.
const std::string USAGE =
    "Usage: morvik [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n"
    "       morvik --check CONFIGFILE\n"
    "       morvik --help | --version\n";

const std::string HELP = USAGE +
    "\n"
    "Distributes the hub's mail and news to its sub-sites: charges new mail\n"
    "jobs to the accounting log, rewrites the host's domain into each site's\n"
    "domain, refuses mail that crosses the mail wall, rewrites the sites' news\n"
    "batches, runs the news batcher and summarises the accounting log.\n"
    "\n"
    "  --dry-run   read and decide everything, print what a run would change,\n"
    "              change nothing and start no program\n"
    "  --check     check the configuration, the files and the programs a run\n"
    "              uses, report every problem, change nothing\n"
    "  --summary   end with one line of what the run did (for the cron log)\n"
    "  --metrics FILE  write the run's figures to the host file FILE for the\n"
    "              node exporter's textfile collector, however the run ends\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Options may stand before or after CONFIGFILE; \"--\" ends them.\n"
    "\n"
    "Environment: DOS_DRIVES, WAFFLE, WAFADMIN, WAFDOMAIN, WAFSUBDOMAIN,\n"
    "MAILAMOUNT, NOBATCH, BATCHCMD, MVKDEBUG.  See morvik(8).\n";

void show_usage() {
    say_text(BANNER);
    say_text("\nCommand line error....\n");
    say_text("Syntax : MORVIK 'CONFIGFILE'\n\n");
    say_text("Please read the documantation for further explanations...\n\n");
}

Config read_config(const std::string& path) {
    dosfs::File f(path, dosfs::Mode::ReadText);
    if (!f) {
        say_text("\nSorry, cannot open config file !\n\n");
        end_program(1);
    }
    Config c;
    mvk::LineReader in(f, 198);
    std::string* lines[] = {&c.user_file, &c.site_list_file, &c.counter_file, &c.worktype_line, &c.count_type};
    const size_t most[] = {198, 198, 198, 18, 18};
    for (int i = 0; i < 5; ++i)
        if (!in.next(*lines[i], most[i])) lines[i]->clear();
    return c;
}

void read_environment(Settings& s) {
    const char* error_log = env(mvk::host::ENV_ADMIN);
    if (error_log == nullptr) {
        say_text("Die Umgebungsvariable WAFADMIN wurde nicht gesetzt. !\n");
        say_text("Bitte aendern Sie dies !\n\n");
        end_program(1);
    }
    s.error_log = error_log;
    mvk::set_errlog_path(s.error_log);
    take_run_lock(s.error_log);
    // "morvik.jnl": the jobs handled until the new job index is written.
    s.journal.open(mvk::beside(s.error_log, "morvik.jnl"));
    if (mvk::refuse_foreign_journal(s.journal, mvk::beside(s.error_log, "morvik.jnl"))) end_program(1);
    // An admin log entry that the interrupted run wrote but could not note
    // is recognised before this run writes to the log.
    for (const char* step : {"rewritten", "refused"}) mvk::recover_admlog(s.journal, step);
    if (s.enhanced_logging) write_errlog("Enhanced Logging started -> ENV-Variable MVKDEBUG !");

    const char* domain = env(mvk::host::ENV_DOMAIN);
    const char* subdomain = domain ? env(mvk::host::ENV_SUBDOMAIN) : nullptr;
    if (domain == nullptr || subdomain == nullptr) {
        say_text("Die Umgebungsvariablen WAFDOMAIN und WAFSUBDOMAIN muessen \n");
        say_text("gesetzt sein. Dies ist nicht der Fall ! :-(\n\n");
        write_errlog("Environment variable WAFDOMAIN or WAFSUBDOMAIN has not been set !");
        end_program(1);
    }
    s.first_domain = domain;
    s.default_second_domain = subdomain;

    if (const char* amount = env(mvk::host::ENV_AMOUNT)) {
        s.accounting_log = amount;
        s.accounting_on = true;
    } else {
        write_errlog("Environment Variable MAILAMOUNT not set !");
        write_errlog("            Mail accounting will not be done !");
    }
}

void show_settings(const Settings& s) {
    say("Waffle spool directory     : >%s<\n", s.static_values.spooldir.c_str());
    say("Logfile for Morvik         : >%s<\n", s.error_log.c_str());
    say("First domain for this site : >%s<\n", s.first_domain.c_str());
    say("Default second domain      : >%s<\n", s.default_second_domain.c_str());
    if (s.accounting_on) say("User maillogfile           : >%s<\n", s.accounting_log.c_str());
}

Start record_start() {
    Start st;
    st.where = dosfs::position();
    st.start_dir_shown = st.where.drive == 0 ? st.where.dir : dosfs::upper(dosfs::current_dir(st.where.drive));
    return st;
}

// Drive letter and directory part of a path that begins with "X:".
std::string directory_part_of_spool(const std::string& spool) {
    size_t backslash = spool.find('\\');
    std::string dir = backslash == std::string::npos ? spool.substr(2) : spool.substr(backslash);
    return dosfs::upper(dir);
}

void enter_spool(const Settings& s) {
    const std::string& spool = s.static_values.spooldir;
    if (spool.size() < 2 || spool[1] != ':') {
        say_text("You did not specify the drive in the environment variable WAFSPOOL !\n");
        say_text("=> drive:\\path     e.g. 'c:wafflespool'\n\n");
        write_errlog("WAFSPOOL environmet variable - no drive specified !");
        end_program(1);
    }
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(spool[0])));
    const std::string dir = directory_part_of_spool(spool);
    bool ok = dosfs::set_drive(drive);
    ok = ok && (dir.empty() || dosfs::change_dir(dir));
    if (!ok) {
        say("Error : could not change to directory '%s' \n", dir.c_str());
        write_errlog("Could not change to spooldir specified in WAFSPOOL !");
        dosfs::report_error("chdir()");
        end_program(1);
    }
}

void batching_phase(const Config& c) {
    const char* nobatch = env(mvk::host::ENV_NOBATCH);
    if (nobatch != nullptr && mvk::has(nobatch, "1")) {
        say_text("No batching will be done...\n\n");
        return;
    }
    const char* cmd = env(mvk::host::ENV_BATCHCMD);
    const std::string batcher = cmd ? cmd : mvk::host::BATCHER;
    if (run_progress().news_left) {
        // A batch file kept lines that an input could not decide: sent now,
        // they would go out as they are.  The next run batches them.
        say("\nNews batcher >%s< not started, an input could not be read ! Temporary news spool kept.\n\n",
            batcher.c_str());
        write_errlog(mvk::strf("News batcher >%s< not started, an input could not be read ! Temporary news spool "
                               "kept.",
                               batcher.c_str()));
        return;
    }
    if (run_progress().copies_not_on_disk) {
        // A batch file still names articles whose rewritten copies could
        // not be flushed: they must not go out as they are.  The run ends
        // with status 1 (the failed flush), and the next run makes the
        // copies and starts the batcher.
        say("\nNews batcher >%s< not started, article copies could not be written ! Temporary news spool kept.\n\n",
            batcher.c_str());
        write_errlog(mvk::strf("News batcher >%s< not started, article copies could not be written ! Temporary news "
                               "spool kept.",
                               batcher.c_str()));
        return;
    }
    const int status = dosfs::run_shell(batcher);
    run_progress().figures.batcher_ran = true;
    run_progress().figures.batcher = status;
    if (status != 0) {
        // The batch files still name the copies: they stay until the next
        // news work of each site, which keeps the ones still named.  The
        // run goes on and ends with status 1: the news did not go out.
        say("\nNews batcher >%s< ended with status %d ! Temporary news spool kept.\n\n", batcher.c_str(), status);
        write_errlog(mvk::strf("News batcher >%s< ended with status %d ! Temporary news spool kept.", batcher.c_str(),
                               status));
        return;
    }

    dosfs::File f(c.site_list_file, dosfs::Mode::ReadText);
    if (!f) {
        say_text("Sorry, cannot open MORVIK boxfile for reading... !\n");
        write_errlog("ERROR: Cannot open boxfile for reading (delspool) !");
        return;
    }
    mvk::LineReader in(f, 199);
    std::string line;
    while (in.next(line)) {
        if (line.empty()) continue;
        del_old_spoolfiles(batch_site_name(line));
    }
    say_text("\n\n");
}

void return_to_start_drive(const Start& st) {
    if (st.where.drive == 0)
        dosfs::restore(st.where);
    else
        dosfs::set_drive(st.where.drive);
}

// The accounting log's directory part, as the accounting phase cuts the
// path: empty for a drive-relative name (the drive's current directory).
struct AmountPlace {
    char drive;
    std::string dir, name;
};

AmountPlace place_of_amount_log(const std::string& path) {
    AmountPlace p{static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))), "", ""};
    // The directory is told by backslashes; a path written with slashes
    // only is split at those, so that the work file lies beside the log.
    const char sep = path.find('\\') == std::string::npos && path.find('/') != std::string::npos ? '/' : '\\';
    size_t first = path.find(sep), last = path.rfind(sep);
    if (first == std::string::npos) {
        p.name = path.substr(2);  // drive-relative: the drive's current directory
    } else {
        p.dir = first == last ? std::string(1, sep) : path.substr(first, last - first);
        p.name = path.substr(last + 1);
    }
    return p;
}

void say_no_amount_drive() {
    say_text("You did not specify the drive in the environment variable MAILAMOUNT !\n");
    say_text("=> drive:\\path\\file     e.g. 'c:waffle\adminmailadm'\n\n");
}

// The accounting phase's two checks, made before any work: a charge made
// into a log that the phase cannot reach would be lost for good.  The
// directory is only tested.
void check_amount_log(const Settings& s) {
    if (!s.accounting_on) return;
    const std::string& path = s.accounting_log;
    if (path.size() < 2 || path[1] != ':') {
        say_no_amount_drive();
        end_program(1);
    }
    const AmountPlace p = place_of_amount_log(path);
    const std::string dir = std::string(1, p.drive) + ":" + p.dir;
    if (!dosfs::drive_exists(p.drive) || (!p.dir.empty() && !dosfs::is_dir(dir))) {
        say_text("Admin directory does not seem to exist !\n\n");
        end_program(1);
    }
}

void accounting_phase(Settings& s, const Start& st) {
    // Mail charged by an interrupted run is summarised by the run that
    // completes it.
    if (s.journal.any_handled()) run_progress().length_charged = true;
    if (!s.accounting_on || !run_progress().length_charged) return;
    // A run whose journal could not take its notes, or whose charge failed,
    // may have left a charge that only the next run can tell by its place
    // in the log: no summary moves it.
    if (s.journal.broken() || amount_log_broken()) return;
    say_text("Extendet Maillog started....... \n\n");
    const std::string& path = s.accounting_log;
    if (path.size() < 2 || path[1] != ':') {
        say_no_amount_drive();
        return_to_start_drive(st);
        end_program(1);
    }
    const AmountPlace p = place_of_amount_log(path);
    bool ok = dosfs::set_drive(p.drive);
    ok = ok && (p.dir.empty() || dosfs::change_dir(p.dir));
    if (!ok) {
        say_text("Admin directory does not seem to exist !\n\n");
        return_to_start_drive(st);
        end_program(1);
    }
    eval_amountfile(p.name);
}

void run(int argc, char** argv) {
    Settings& s = g();
    const mvk::Options opt = mvk::read_options(argc, argv);
    if (opt.action == mvk::Options::Action::UsageError) {
        mvk::show_usage_error("morvik", opt, USAGE);
        end_program(1);
    }
    if (opt.action != mvk::Options::Action::Run) {
        say_text(opt.action == mvk::Options::Action::Help ? HELP : "morvik " MVK_VERSION "\n");
        end_program(0);
    }
    s.summary = opt.summary;
    s.metrics_file = opt.metrics;
    if (!opt.has_config) {
        show_usage();
        end_program(1);
    }
    if (opt.check) {
        // A check is no run: no banner, no summary, no metrics, no report.
        s.check_only = true;
        end_program(check_host(opt.config));
    }
    const char* debug = env(mvk::host::ENV_DEBUG);
    s.enhanced_logging = debug != nullptr && mvk::has(debug, "1");

    const Config c = read_config(opt.config);
    s.body_lengths_only = mvk::has(c.count_type, "body") || mvk::has(c.count_type, "BODY");
    read_environment(s);

    dosfs::clear_screen();
    say_text(BANNER);
    mvk::morvik_static(mvk::STATIC_SPOOL, s.static_values, s.first_domain);
    take_spool_lock(s.static_values.spooldir);
    show_settings(s);

    s.worktype = read_worktype(c.worktype_line).type;
    if (s.enhanced_logging) {
        write_errlog("Worktype (next line).....");
        write_errlog(c.worktype_line);
    }
    mvk::morvik_static(mvk::STATIC_NEWS_NAME, s.static_values, s.first_domain);
    say("Old Newspath from STATIC   : >%s<\n", s.static_values.oldpath.c_str());
    if (s.enhanced_logging) {
        write_errlog("Old Newspath (next line).....");
        write_errlog(s.static_values.oldpath);
    }
    check_amount_log(s);
    // A charge that the interrupted run made but could not note is
    // recognised in the log before anything is appended to it.
    recover_amount_log(s.journal);

    const Start st = record_start();
    enter_spool(s);
    dosfs::make_dir("mvkspool");

    work(c.counter_file, c.user_file, c.site_list_file, c.worktype_line);
    batching_phase(c);
    accounting_phase(s, st);

    if (!dosfs::restore(st.where)) {
        say("Error : could not change to directory '%s' \n", st.start_dir_shown.c_str());
        write_errlog("Cound not return to START directory !");
        dosfs::report_error("chdir()");
        end_program(1);
    }
}

}  // namespace

std::string batch_site_name(const std::string& line) {
    size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

namespace {

// The one line of --summary: what the run did, how it ended and when it began.
// A fixed text, exact on purpose, spelling and language included; cron logs are read by it and
// tests/morvik/host_run_test.cpp and news_run_test.cpp pin it.
void say_summary(const RunFigures& f, const mvk::RunClock& clock, int status) {
    const std::string batcher = f.batcher_ran ? std::to_string(f.batcher) : std::string("not run");
    say("Morvik summary: sites %ld, new jobs %ld, charged %ld, rewritten %ld, refused %ld, article copies %ld, "
        "batcher %s, seconds %.2f, status %d, started %s\n",
        f.sites, f.new_jobs, f.charged, f.rewritten, f.refused, f.copies, batcher.c_str(), clock.seconds_so_far(),
        status, clock.start_text().c_str());
}

// The run's figures for the host's monitoring (--metrics).  A run counts
// as complete when it ended with status 0: nothing is left to the next one.
// The names are those a monitor's rules use: stable on purpose.
std::string metrics_of(const RunProgress& done, const mvk::RunClock& clock, int status) {
    const RunFigures& f = done.figures;
    return mvk::metrics_text(
        "morvik",
        {
            {"last_run_start_time_seconds", "Time the last run started, seconds since the epoch.",
             clock.start_seconds()},
            {"last_run_duration_seconds", "How long the last run took.", clock.seconds_so_far()},
            {"last_run_exit_status", "Exit status of the last run.", static_cast<double>(status)},
            {"last_run_complete", "1 when the last run left nothing to the next one, else 0.",
             status == 0 ? 1.0 : 0.0},
            {"last_run_sites", "Site list lines the last run walked.", static_cast<double>(f.sites)},
            {"last_run_new_jobs", "New jobs the last run met.", static_cast<double>(f.new_jobs)},
            {"last_run_jobs_charged", "Jobs the last run charged to the accounting log.",
             static_cast<double>(f.charged)},
            {"last_run_jobs_rewritten", "Jobs the last run rewrote into a site's domain.",
             static_cast<double>(f.rewritten)},
            {"last_run_jobs_refused", "Jobs the mail wall refused in the last run.", static_cast<double>(f.refused)},
            {"last_run_notices_sent", "Copies of mail wall notices rmail.exe took in the last run.",
             static_cast<double>(f.notices_sent)},
            {"last_run_notices_kept", "Mail wall notices the last run kept for the next one.",
             static_cast<double>(done.notices_kept)},
            {"last_run_article_copies", "Article copies the last run made.", static_cast<double>(f.copies)},
            {"last_run_batcher_started", "1 when the last run started the news batcher, else 0.",
             f.batcher_ran ? 1.0 : 0.0},
            {"last_run_batcher_exit_status", "Exit status of the news batcher (-1: not startable, 0: not started).",
             f.batcher_ran ? static_cast<double>(f.batcher) : 0.0},
        });
}

// A dry run also looks up what the bridges would start for the programs it
// would have started: the mailer behind rmail.exe and the news command
// behind the batcher.  Without them the real run's rmail.exe or batcher
// fails and the run ends with status 1.  Each missing one is named; the
// alias file's faults are named as well (they bounce notices, the status
// does not tell).  False when a program is missing.
bool bridge_programs_found(const RunProgress& done) {
    mvk::Problems missing("morvik"), noted("morvik");
    const bool rmail_started = done.figures.notices_sent != 0 || done.notices_kept != 0;
    if (rmail_started) {
        if (const char* mailer = env("MVK_SENDMAIL"); mailer != nullptr && *mailer != '\0')
            mvk::check_program(missing, "MVK_SENDMAIL", mailer, false);
        mvk::check_alias_file(noted);
    }
    if (done.figures.batcher_ran && done.figures.batcher == 0)
        if (const char* news = env("MVK_NEWS_BATCH"); news != nullptr && *news != '\0')
            mvk::check_program(missing, "MVK_NEWS_BATCH", news, false);
    for (const auto* list : {&missing, &noted})
        for (const std::string& line : list->lines()) say("dry-run: %s\n", line.c_str());
    return missing.lines().empty();
}

}  // namespace

int morvik_main(int argc, char** argv) {
    const mvk::RunClock clock;
    int status = 0;
    // A run starts from nothing, also a second one in the same process.
    run_state() = RunState{};
    dosfs::forget_write_failure();
    try {
        run(argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    Settings& s = g();
    if (s.check_only) {
        std::fflush(stdout);
        return status;
    }
    // A job left to the next run or a notice not taken: not complete.
    const RunProgress& done = run_progress();
    const bool unfinished = done.lowest_unfinished_job != 0 || done.notices_kept != 0 || s.journal.broken();
    // The journal goes once the new job index is written (it then covers
    // every job the journal names) and nothing failed.  Else the next run
    // completes this one.  A run ended by a failure after the index leaves
    // no journal: its records stay in the log for the next summary.
    if (done.counter_written && dosfs::write_failures() == 0 && dosfs::read_failures() == 0 && !unfinished)
        s.journal.finish();
    else
        s.journal.finish_kept();
    const bool full = mvk::say_write_failure("Morvik");
    if ((full || unfinished) && status == 0) status = 1;
    // A news batcher that failed leaves the news unsent: not a success.
    if (done.figures.batcher_ran && done.figures.batcher != 0 && status == 0) status = 1;
    mvk::release_run_lock();
    if (dosfs::dry_run() && !bridge_programs_found(done) && status == 0) status = 1;
    mvk::say_dry_run_report(status);
    if (s.summary) say_summary(done.figures, clock, status);
    std::fflush(stdout);
    // A dry run changes nothing, also not the monitor's file.
    if (!s.metrics_file.empty() && !dosfs::dry_run())
        mvk::write_metrics("morvik", s.metrics_file, metrics_of(done, clock, status));
    return status;
}

}  // namespace morvik
