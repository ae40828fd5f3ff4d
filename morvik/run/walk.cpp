// walk.cpp - the site walk: per-site values, the mail and news work of each
// site, and the job counter raised to the highest job met.
//
// A site list line ends at a carriage return (the character after it is
// dropped) or at a line feed, so that a list written by a Unix editor reads
// line by line.  A line naming a site that an earlier line named is
// reported and skipped: each site is walked once.  The jobs of a run are
// those in the sites' spools when the walk begins; one that arrives during
// the walk is the next run's, and the counter never passes it.  Works from the spool directory and returns to it after
// each site.  Ends
// the program (status 1) when the counter file or the site list cannot be
// read, or a site user file path cannot be formed.
//
// May touch: the site list (read only), the counter file (counter.cpp);
// lists each site's execute files before the walk (mail_scan.cpp), which is
// the run's one reading of each site's directory;
// puts the waiting rewrites in place and flushes them at the walk's end,
// and the accounting log and the run journal before the counter; enters
// and leaves each site's spool directory.
// Reports: the screen and the error log; ends the program (status 1) as said
// above.
#include <algorithm>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/news/news.h"
#include "morvik/run/run.h"
#include "morvik/run/settings.h"
#include "morvik/run/site.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

// Cuts the site list line into the site: its name and per-site values.
// A line without a domain gets `default_second_domain`; `news_path` is
// the news path of the last line that gave one.
Site take_site_line(std::string line, const std::string& userfile, const std::string& default_second_domain,
                    const std::string& news_path) {
    Site site;
    site.news_path = news_path;
    if (line.find('#') == std::string::npos) {
        site.name = line;
        site.second_domain = default_second_domain;
        return site;
    }
    site.own_domain_site = true;
    const size_t hash = line.find('#');
    const size_t double_hash = line.find("##");
    if (double_hash != std::string::npos) {
        site.rewrites_news_path = true;
        site.news_path = dosfs::lower(line.substr(double_hash + 2));
    }
    // The first "##" ends the domain.  When that pair begins at the first
    // "#" itself ("hub1##news"), the cut lies before the domain and leaves
    // the text after the first "#" whole.
    const bool cut = double_hash != std::string::npos && double_hash > hash;
    site.own_domain = cut ? line.substr(hash + 1, double_hash - hash - 1) : line.substr(hash + 1);
    site.name = line.substr(0, hash);
    site.second_domain = site.own_domain;
    size_t backslash = userfile.size() > 1 ? userfile.find_last_of('\\') : std::string::npos;
    if (backslash == std::string::npos || backslash == 0) {
        say_text("\nSpecific userfile - ERROR !\n\n");
        end_program(1);
    }
    site.site_user_file = userfile.substr(0, backslash + 1) + site.name + ".usr";
    return site;
}

// Power failure: what the new job index covers is on disk before the
// index is: the accounting log and the run journal (the rewrites were put
// in place and flushed at the walk's end).
bool on_disk_before_the_counter() {
    Settings& s = g();
    bool ok = !s.accounting_on || dosfs::sync_file(s.accounting_log);
    return s.journal.sync() && ok;
}

void mail_part(const Site& site, const std::string& userfile, long job_index, long& previous_highest) {
    Settings& s = g();
    const std::string& name = site.name;
    if (!dosfs::is_clean_name(name) || !dosfs::change_dir(name)) {
        say("\nMail: No spool directory for site >%s< !\n", name.c_str());
        write_errlog("Mail: No spool directory for site >" + name + "< !");
        return;
    }
    if (s.enhanced_logging) {
        write_errlog("Function MAIL_WORK started with parameters (next 2 lines) !");
        write_errlog(userfile);
        write_errlog(name);
    }
    previous_highest = mail_work(userfile, job_index, previous_highest, site);
    dosfs::change_dir("..");
}

// A later line naming a site that an earlier line named: the site was
// walked (or tried) for the earlier line, whose values count; walking it
// again would charge its new jobs twice.
void skip_listed_twice(const std::string& name) {
    say("\nSite: %-10s", name.c_str());
    say("\nSite >%s< is listed twice, its later line is skipped !\n", name.c_str());
    write_errlog("Site >" + name + "< is listed twice, its later line is skipped !");
}

// The jobs of this run are those in the sites' spools before the walk
// begins: the highest number among them bounds the jobs the walk handles
// and the new job index.  A job that arrives during the walk bears a
// higher number (one sequence numbers the host's jobs); were it taken in a
// later site, the index would pass a job that landed in a site already
// walked, and that job would be old for every later run.
// The same search keeps what each site's scan needs of its directory, so
// that the run reads each site's directory once.
long newest_job_before_the_walk(const std::string& site_list_file, long job_index) {
    dosfs::File list(site_list_file, dosfs::Mode::ReadRaw);
    long newest = -1;
    if (!list) return newest;
    const long long size = mvk::file_len(list);
    mvk::ListedSites listed;
    while (list.tell() < size) {
        std::string line;
        if (mvk::ffgets_unix(line, 209, list) < 0 && list.error() != 0) break;  // noted: the run ends with 1
        const std::string name = line.substr(0, line.find('#'));
        if (name.empty() || !dosfs::is_clean_name(name) || listed.named_before(name)) continue;
        newest = std::max(newest, list_jobs_before_the_walk(name, job_index));
    }
    return newest;
}

}  // namespace

namespace {

// The spare files of the sites' rewrites wait from site to site; they go
// when the walk ends, however it ends.
struct SpareFilesReleased {
    // None of an earlier walk in this process, nor of an interrupted run.
    SpareFilesReleased() { start_spare_files(); }
    ~SpareFilesReleased() { release_spare_files(); }
};

}  // namespace

void work(const std::string& counter_file, const std::string& userfile, const std::string& site_list_file,
          const std::string& worktype_line) {
    Settings& s = g();
    const SpareFilesReleased spare_files_released;
    // Every job of the run is judged by one reading of each user and wall file.
    const mvk::RunWork run_work;
    long job_index = read_counter(counter_file);
    long previous_highest = job_index, highest_job = job_index;

    dosfs::File list(site_list_file, dosfs::Mode::ReadRaw);
    if (!list) {
        say("Error: Could not open site resource file -> %s !\n", site_list_file.c_str());
        write_errlog("Could not open site resource file >" + site_list_file + "< !");
        end_program(1);
    }
    // A configuration input (the configuration file, the static file, the
    // counter) that is there and could not be read leaves the run without
    // values it can trust: it ends before any job, the end names the file.
    if (dosfs::read_failures() != 0) end_program(1);
    const long long size = mvk::file_len(list);
    const WorktypeLine asked = read_worktype(worktype_line);
    if (asked.mail || s.accounting_on) run_progress().newest_job = newest_job_before_the_walk(site_list_file, job_index);
    std::string news_path;  // a line without one keeps that of an earlier line
    mvk::ListedSites listed;
    while (list.tell() < size) {
        std::string line;
        // A list that could not be read to its end: what was read of the
        // line names no site, and the job index stays where it was.
        if (mvk::ffgets_unix(line, 209, list) < 0 && list.error() != 0) {
            long& lowest = run_progress().lowest_unfinished_job;
            if (lowest == 0 || job_index + 1 < lowest) lowest = job_index + 1;
            run_progress().news_left = true;  // the sites not walked have their news unrewritten
            break;
        }
        Site site = take_site_line(line, userfile, s.default_second_domain, news_path);
        if (listed.named_before(site.name)) {
            skip_listed_twice(site.name);
            continue;
        }
        news_path = site.news_path;
        ++run_progress().figures.sites;
        mvk::set_admlog_site(site.name, s.first_domain, site.second_domain);
        say("\nSite: %-10s", site.name.c_str());
        const mvk::SiteWork site_work;  // a site user file is read once for its site

        if (!asked.mail && !asked.news && !s.accounting_on) {
            say_text("\nNo type of work specified !\n");
            if (s.enhanced_logging) write_errlog("Warning, NO WORKTYPE, MAILLOG not specified !");
        }
        site.mail_wall = asked.wall;
        site.wall_only = asked.wall_only;

        if (asked.mail || s.accounting_on) mail_part(site, userfile, job_index, previous_highest);
        if (asked.news) {
            // An input of the news work that could not be read (the feeds
            // file, a batch file, an article, a user file): the batch files
            // must not go out as they are in this run.
            const long unread = dosfs::read_failures();
            news_work(site, userfile);
            if (dosfs::read_failures() != unread) run_progress().news_left = true;
        }
        if (previous_highest > highest_job) highest_job = previous_highest;
    }
    list.close();
    // The rewrites still waiting are put in place and flushed, and what
    // their jobs did is noted, before the job index is decided.
    commit_rewrites();
    run_progress().notices_kept += kept_notices_pending();
    if (highest_job > job_index) job_index = highest_job;
    // A job whose handling failed stays above the job index, so that the
    // next run does it; the journal tells that run which jobs above the
    // index this one completed.
    const long unfinished = run_progress().lowest_unfinished_job;
    if (unfinished != 0 && unfinished - 1 < job_index) job_index = unfinished - 1;
    say_text("\n");
    run_progress().counter_written = on_disk_before_the_counter() && write_counter(counter_file, job_index);
}

}  // namespace morvik
