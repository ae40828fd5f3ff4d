// entry.cpp - Telvarn's entry: configuration, static file, mail log, the
// site walk, the reorganisation of the mail log and the return to the
// start position.
//
// Reads the configuration file and the host's static file, opens the mail
// log for appending (creating it), enters the spool directory and returns
// to the start drive and directory at the end.  Ends with status 1 (also
// after most failures), -2 without argument or with a usage error, -11 when
// the spool directory cannot be entered, -1 when a way back fails.  With
// --summary the last line on the screen says what the run did.
//
// May touch: the configuration file (read only), the host's static file
// (static_file.cpp); the mail log (appended to, created, its end read); beside
// it "telvarn.lck" and the run journal "telvarn.jnl"; "telvarn.lck" in the
// spool directory; the error log ADMINDIR\telvarn; changes drive and directory
// and returns to the start.
// Reports: the screen, the error log, standard error (usage errors) and the
// exit status.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"

#include "common/run_report.h"
#include "common/services.h"

#include "telvarn/check.h"
#include "telvarn/settings.h"
#include "telvarn/spool_scan.h"
#include "telvarn/summary.h"
#include "telvarn/telvarn.h"
#include "telvarn/walk.h"

namespace telvarn {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

// The banner is a fixed text, exact on purpose, spelling and language included; the Telvarn run tests pin
// it at the head of the screen.
const char* const BANNER = "Telvarn V" MVK_VERSION " for Waffle 1.65. Counter of incoming mail for sub-sites.\n";
constexpr size_t CONFIG_READ = 199;

struct Config {
    std::string site_list_path, mail_log_path, count_type;
};

struct HostValues {
    std::string spool_dir, waffle_dir;
};

struct Start {
    dosfs::Position where;
    std::string shown_dir;      // shown when the way back fails
    std::string log_drive_dir;  // current directory of the mail log's drive at the start
};

// Fixed texts of the command line (usage, help): exact on purpose, spelling and language included;
// tests/telvarn/command_line_test.cpp and safety_test.cpp pin them.
const std::string USAGE =
    "Usage: telvarn [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n"
    "       telvarn --check CONFIGFILE\n"
    "       telvarn --help | --version\n";

const std::string HELP = USAGE +
    "\n"
    "Counts the incoming mail of the hub's sites: analyses every mail job in\n"
    "each site's spool directory, appends one line per mail to the mail log\n"
    "and summarises the mail log per recipient.\n"
    "\n"
    "  --dry-run   read and decide everything, print what a run would change,\n"
    "              change nothing\n"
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
    "Environment: DOS_DRIVES, WAFFLE, MVKDEBUG.  See telvarn(8).\n";

// Ends the run before its end with `status`, noting why for --summary and
// --metrics (Telvarn's status does not tell a good run from a failed one).
[[noreturn]] void stop(const char* cause, int status) {
    if (g().cause.empty()) g().cause = cause;
    end_program(status);
}

// "telvarn.lck" beside the mail log: a second run would log every mail twice.
void take_run_lock(const std::string& mail_log_path) {
    if (!mvk::take_run_lock(mail_log_path, "telvarn.lck", "Telvarn")) stop("another run holds the lock", 1);
}

bool has_drive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }
char drive_of(const std::string& path) { return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))); }

// "telvarn.lck" in the spool directory as well: a run with another mail
// log would log the same mail too.  A spool without a drive is refused
// before any work.
void take_spool_lock(const std::string& spool) {
    if (!has_drive(spool)) return;
    if (!mvk::take_spool_lock(spool, "telvarn.lck", "Telvarn")) stop("another run holds the spool lock", 1);
}

Config read_config(const std::string& path) {
    dosfs::File file(path, dosfs::Mode::ReadText);
    if (!file) {
        say_text("\nSorry, cannot open config file !\n\n");
        stop("configuration file not readable", 1);
    }
    Config config;
    mvk::LineReader in(file, CONFIG_READ);
    for (std::string* line : {&config.site_list_path, &config.mail_log_path, &config.count_type})
        if (!in.next(*line)) line->clear();
    return config;
}

HostValues read_static() {
    std::string node, further;
    mvk::telvarn_static("node", node);
    mvk::telvarn_static("alias", further);
    g().host_names = node + " " + further;
    HostValues host;
    if (!mvk::telvarn_static("spool", host.spool_dir) || !mvk::telvarn_static("waffle", host.waffle_dir))
        stop("static file without spool or waffle", 1);
    return host;
}

void show_settings(const Config& config, const HostValues& host, const std::string& admin_dir) {
    say("Site List File:  <%s>\n", config.site_list_path.c_str());
    say("Maillogfile:     <%s>\n", config.mail_log_path.c_str());
    say("Mail counttype:  <%s>\n", config.count_type.c_str());
    say("Spooldirectory:  <%s>\n", host.spool_dir.c_str());
    say("Admindirectory:  <%s>\n", admin_dir.c_str());
    say("Site-Aliase:     <%s>\n", g().host_names.c_str());
}

// True when the file's last byte is something other than a line feed.
bool ends_inside_a_line(const std::string& path) {
    dosfs::File file(path, dosfs::Mode::ReadRaw);
    const long long size = file ? file.size() : 0;
    return size > 0 && file.seek(size - 1) && file.get() != '\n';
}

void open_mail_log(const std::string& path) {
    Settings& state = g();
    state.mail_log_path = path;
    // A summary killed halfway left the log a second name: it goes first,
    // as a log with two names is not written.
    mvk::drop_second_name(path, "tmpmadm.mvk");
    // A last line without its line end (cut by a full disk, say) would
    // join the first new line; the first append ends it.
    state.mail_log_unended = ends_inside_a_line(path);
    if (!state.mail_log.open(path, dosfs::Mode::AppendText)) {
        say("Sorry, cannot open output logfile >%s<.\n\n", path.c_str());
        write_errlog("ERROR: Cannot open output logfile....");
        stop("mail log not opened", 1);
    }
}

Start record_start(const std::string& mail_log_path) {
    Start start;
    start.where = dosfs::position();
    start.shown_dir = start.where.drive == 0 ? start.where.dir : dosfs::upper(dosfs::current_dir(start.where.drive));
    if (has_drive(mail_log_path)) start.log_drive_dir = dosfs::current_dir(drive_of(mail_log_path));
    return start;
}

void enter_spool(const std::string& spool) {
    Settings& state = g();
    if (!has_drive(spool)) {
        say_text("You did not specify the drive in the environment variable WAFSPOOL !\n");
        say_text("=> drive:\\path     e.g. 'c:wafflespool'\n\n");
        state.mail_log.close();
        stop("spool directory without a drive", 1);
    }
    size_t backslash = spool.find('\\');
    // Without a backslash the directory is taken relative to the drive's own.
    const std::string dir = dosfs::upper(backslash == std::string::npos ? spool.substr(2) : spool.substr(backslash));
    bool ok = dosfs::set_drive(drive_of(spool));
    ok = ok && (dir.empty() || dosfs::change_dir(dir));
    if (!ok) {
        say("Sorry, could not change to directory >%s<.\n\n", dir.c_str());
        dosfs::report_error("chdir()");
        state.mail_log.close();
        stop("spool directory not entered", -11);
    }
}

void return_to_start_drive(const Start& start) {
    if (start.where.drive == 0)
        dosfs::restore(start.where);
    else
        dosfs::set_drive(start.where.drive);
}

struct LogPlace {
    char drive;
    std::string dir, name;
};

// Drive, directory and bare name of the mail log.  A directory that does
// not start at the root is the one the log was opened in at the start.
LogPlace place_of_log(const std::string& path, const std::string& drive_dir) {
    const std::string rest = path.substr(2);
    const size_t last = rest.find_last_of("\\/");
    if (last == std::string::npos) return LogPlace{drive_of(path), drive_dir, rest};
    const std::string dir = rest.substr(0, last);
    LogPlace place{drive_of(path), dir, rest.substr(last + 1)};
    if (dir.empty())
        place.dir.assign(1, '\\');  // the drive's root
    else if (dir[0] != '\\' && dir[0] != '/')
        place.dir = drive_dir + (drive_dir.ends_with('\\') ? "" : "\\") + dir;
    return place;
}

void reorganise(const Start& start) {
    const std::string& path = g().mail_log_path;
    if (!has_drive(path)) {
        say_text("You did not specify the drive in argument 1 for TELVARN !\n");
        say_text("=> drive:\\path\\file     e.g. 'c:waffle\adminmailadm'\n\n");
        return;
    }
    const LogPlace log = place_of_log(path, start.log_drive_dir);
    if (!dosfs::set_drive(log.drive) || !dosfs::change_dir(log.dir)) {
        say_text("Admin directory does not seem to exist !\n\n");
        return_to_start_drive(start);
        stop("mail log directory not entered", 1);
    }
    if (g().enhanced_logging) say_text("Changed to Admin directory for mail file summary !\n");
    say_text("\nReorganisation of maillogfile started ...... ");
    eval_amountfile(log.name);
    say_text(" DONE !\n\n");
}

void run(int argc, char** argv) {
    Settings& state = g();
    const char* debug = std::getenv(mvk::host::ENV_DEBUG);
    state.enhanced_logging = debug != nullptr && mvk::has(debug, "1");
    const mvk::Options options = mvk::read_options(argc, argv);
    if (options.action == mvk::Options::Action::UsageError) {
        mvk::show_usage_error("telvarn", options, USAGE);
        end_program(-2);
    }
    if (options.action != mvk::Options::Action::Run) {
        say_text(options.action == mvk::Options::Action::Help ? HELP : "telvarn " MVK_VERSION "\n");
        end_program(0);
    }
    if (options.check && options.has_config) {
        // A check is no run: no banner, no summary, no metrics, no report.
        state.check_only = true;
        end_program(check_host(options.config));
    }
    state.summary_wanted = options.summary;
    state.metrics_file = options.metrics;
    dosfs::clear_screen();
    say_text(BANNER);
    if (!options.has_config) {
        say_text("Usage: TELVARN.EXE <CONFIGFILE>\n");
        say_text("  e.g. TELVARN.EXE c:\\waffle\\bin\\telvarn.cfg \n\n");
        stop("no configuration file", -2);
    }

    const Config config = read_config(options.config);
    state.count_body_only = mvk::has(config.count_type, "body") || mvk::has(config.count_type, "BODY");
    const HostValues host = read_static();
    const std::string admin_dir = host.waffle_dir + "\\admin";
    show_settings(config, host, admin_dir);
    mvk::set_errlog_path(admin_dir + "\\telvarn");
    say_text("\n");
    if (state.enhanced_logging) write_errlog("Enhanced Logging started -> ENV-Variable MVKDEBUG !");

    take_run_lock(config.mail_log_path);
    take_spool_lock(host.spool_dir);
    open_mail_log(config.mail_log_path);
    // "telvarn.jnl": the jobs logged in this run, until it is over.  Mail
    // that an interrupted run logged is in the log and gets its summary.
    state.journal.open(mvk::beside(config.mail_log_path, "telvarn.jnl"));
    if (mvk::refuse_foreign_journal(state.journal, mvk::beside(config.mail_log_path, "telvarn.jnl"))) end_program(1);
    // Notes go out together, before the mail lines they announce
    // (mvk::append_all_once); a line's done note waits for the next ones.
    state.journal.hold_notes();
    if (state.journal.any_handled()) state.summarise_log = true;
    if (state.journal.resumed()) {
        // A line the interrupted run appended without noting it is
        // recognised, or cut off, before anything is appended.
        state.mail_log.close();
        const bool mended = mvk::recover_appends(state.journal, "logging", "", config.mail_log_path);
        open_mail_log(config.mail_log_path);
        if (!mended) state.mail_log_broken = true;
    }
    const Start start = record_start(config.mail_log_path);
    enter_spool(host.spool_dir);

    if (state.enhanced_logging) say_text("Before \"work(boxlistfile);\"\n");
    // A configuration input that is there and could not be read: no
    // values to trust, the run ends before any site (the end names it).
    if (dosfs::read_failures() != 0) end_program(1);
    work(config.site_list_path);
    if (state.enhanced_logging) say_text("Behind \"work(boxlistfile);\"\n");
    state.mail_log.close();
    // The reorganisation rewrites the log, where a rerun could no longer
    // find the lines in place: the notes held go out before it, and its
    // own notes are written through (each before the step it notes).
    state.journal.end_holding();

    // After a refused journal note a line may be in the log that only the
    // next run can tell by its place: no reorganisation moves it.
    if (state.mail_log_broken || state.journal.broken())
        say_text("The maillogfile could not be written, no reorganisation in this run.\n\n");
    else if (state.summarise_log)
        reorganise(start);
    else
        say_text("Now new email was found, no maillogfile reorganisation needed.\n\n");

    state.finished = true;
    if (!dosfs::restore(start.where)) {
        say("Sorry, could not change back to directory >%s<.\n", start.shown_dir.c_str());
        dosfs::report_error("chdir()");
        stop("start directory not entered again", -1);
    }
    say_text("\n");
}

}  // namespace

namespace {

// Why a run did not complete: the cause its entry named, else what went
// wrong at its end.  Empty for a complete run.
std::string failure_cause(const Settings& state, bool complete, int status) {
    if (complete) return std::string();
    if (!state.cause.empty()) return state.cause;
    const dosfs::WriteFailure& refused = dosfs::write_failure();
    if (refused.err != 0) return ">" + refused.path + "< could not be written";
    const dosfs::WriteFailure& unread = dosfs::read_failure();
    if (unread.err != 0) return ">" + unread.path + "< could not be read";
    if (state.mail_log_broken) return "mail log not written";
    if (state.journal.broken()) return "journal not written";
    if (state.finished) return "mail log not flushed to disk";
    return status == -1 ? "spool directory not entered again" : "run ended early";
}

// The one line of --summary: what the run did, whether it completed, how it ended and when it began.
// A fixed text, exact on purpose, spelling and language included; tests/telvarn/command_line_test.cpp
// pins it.
void say_summary(const Settings& state, const mvk::RunClock& clock, const std::string& cause, int status) {
    const std::string outcome = cause.empty() ? std::string("complete") : "failed (" + cause + ")";
    say("Telvarn summary: sites %ld, mail jobs %ld, mail log lines %ld, seconds %.2f, %s, status %d, started %s\n",
        state.sites_walked, state.mail_jobs, state.log_lines, clock.seconds_so_far(), outcome.c_str(), status,
        clock.start_text().c_str());
}

// The run's figures for the host's monitoring (--metrics).  The names are
// those a monitor's rules use: stable on purpose.
std::string metrics_of(const Settings& state, const mvk::RunClock& clock, bool complete, int status) {
    return mvk::metrics_text(
        "telvarn",
        {
            {"last_run_start_time_seconds", "Time the last run started, seconds since the epoch.",
             clock.start_seconds()},
            {"last_run_duration_seconds", "How long the last run took.", clock.seconds_so_far()},
            {"last_run_exit_status", "Exit status of the last run (1 also after a complete run).",
             static_cast<double>(status)},
            {"last_run_complete", "1 when the last run left nothing to the next one, else 0.", complete ? 1.0 : 0.0},
            {"last_run_sites", "Site list lines the last run walked.", static_cast<double>(state.sites_walked)},
            {"last_run_mail_jobs", "Mail jobs the last run analysed.", static_cast<double>(state.mail_jobs)},
            {"last_run_mail_log_lines", "Lines the last run appended to the mail log.",
             static_cast<double>(state.log_lines)},
        });
}

}  // namespace

int telvarn_main(int argc, char** argv) {
    const mvk::RunClock clock;
    int status = 1;
    begin_run();
    try {
        run(argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    // A run ended inside a site still logs the mail it analysed there.
    write_pending_mail_lines();
    Settings& state = g();
    if (state.check_only) {
        std::fflush(stdout);
        return status;
    }
    state.mail_log.close();
    // On disk before the journal goes: a power failure cannot take lines
    // that the journal no longer names.
    const bool synced = state.finished && dosfs::sync_file(state.mail_log_path);
    // The journal goes once every job is logged, the log summarised and on
    // disk (a power failure cannot take lines the journal no longer
    // names); else the next run completes this one.
    const bool complete = state.finished && !state.mail_log_broken && dosfs::write_failures() == 0 &&
                          dosfs::read_failures() == 0 && !state.journal.broken() && synced;
    if (complete)
        state.journal.finish();
    else
        state.journal.finish_kept();
    mvk::say_write_failure("Telvarn");
    mvk::release_run_lock();
    mvk::say_dry_run_report(status);
    const std::string cause = failure_cause(state, complete, status);
    // The status as the shell sees it (-11 is 245).
    const int shown = status & 0xff;
    if (state.summary_wanted) say_summary(state, clock, cause, shown);
    std::fflush(stdout);
    // A dry run changes nothing, also not the monitor's file.
    if (!state.metrics_file.empty() && !dosfs::dry_run())
        mvk::write_metrics("telvarn", state.metrics_file, metrics_of(state, clock, complete, shown));
    return status;
}

}  // namespace telvarn
