// batchfile.cpp - the rewrite of one site's news batch file.
//
// May touch: the batch file and its work file "morvik.tmp" in the batch
// directory (the current directory), copies in the site's temporary news
// spool.  The old list bears the name "morvik.tmp" while the new one is
// written line by line beside it (mvk::Rewrite); the new list takes the
// batch file's place in one step once it is on disk, so the batch file is
// whole at every moment.  A leftover "morvik.tmp" of a killed run is kept.
// A line too long to hold (it names no article) goes through in parts.
// Reports: the screen and the error log.
#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/news/article.h"
#include "morvik/news/news_scan.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::write_errlog;

const char* const WORKFILE = "morvik.tmp";

// The site's messages stand on a line of their own under the mail messages,
// unless the worktype asks for news only.
std::string lead_in() { return g().worktype != Worktype::News ? "\n                " : ""; }

// A name in the current directory as a full path, so that the work files
// stay reachable whatever directory the copies' rewriting leaves current.
std::string here(const std::string& name) {
    const dosfs::Position pos = dosfs::position();
    if (pos.drive == 0) return name;
    return std::string(1, pos.drive) + ":" + (pos.dir == "\\" ? "" : pos.dir) + "\\" + name;
}

// Directory paths compared as Morvik writes them into batch lines.
std::string comparable(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return dosfs::lower(path);
}

void report_list_not_given_back(const std::string& work, const std::string& batch) {
    say("\n[RNEWS] ERROR renaming MORVIK.TMP back into %s !\n", batch.c_str());
    write_errlog("[RNEWS] Could not rename >" + work + "< back into >" + batch + "< !");
}

// The line that the new batch file gets for one line of the old one.
std::string batch_line_for(const std::string& line, const Site& site, const std::string& userfile,
                           const std::set<std::string>& in_use) {
    const Settings& s = g();
    NewsFlags& f = news_flags();
    f.from_site_user = false;
    f.path_carries_news_path = false;
    if (line.empty()) return line;
    std::string group, file;
    dosfs::File article;  // opened once for the sender check and the copy
    // A line without a file name part has no article to check the sender
    // of; it is still copied for a site that gets every path rewritten.
    if (split_batch_line(line, group, file)) f.from_site_user = subuser2(article, file, group, userfile, site);
    if (!f.from_site_user && !(site.rewrites_news_path && !f.path_carries_news_path)) return line;

    while (in_use.count(std::to_string(f.next_copy_number)) != 0) ++f.next_copy_number;
    std::string copy_path;
    if (!copy_and_rewrite_line(article, line, copy_path, s.static_values.spooldir2, site.name)) {
        if (dosfs::is_file(copy_path)) dosfs::remove_file(copy_path);
        write_errlog("[RNEWS] Error rewriting batchline !");
        return line;
    }
    ++f.next_copy_number;
    std::replace(copy_path.begin(), copy_path.end(), '\\', '/');
    work_on_newsfile(copy_path, site);
    return copy_path;
}

// A batch line too long to hold names no article that the host could open
// (no path is that long): it is reported as a line whose article cannot be
// opened, by its first characters, and goes into the new batch file as it
// is, in parts.
bool write_long_batch_line(const mvk::LineText& line, dosfs::File& out, const Site& site,
                           const std::set<std::string>& in_use) {
    const Settings& s = g();
    NewsFlags& f = news_flags();
    f.from_site_user = false;
    f.path_carries_news_path = false;
    const std::string shown = line.text(0, 64) + "...";
    const size_t cut = line.rfind("/");
    if (cut != mvk::LineText::npos && cut != 0) {
        say("Could not open file >%s< for reading !\n", shown.c_str());
        write_errlog("Could not open file >" + shown + "< for reading !");
    }
    if (site.rewrites_news_path) {
        while (in_use.count(std::to_string(f.next_copy_number)) != 0) ++f.next_copy_number;
        const std::string copy =
            s.static_values.spooldir2 + "\\mvkspool\\" + site.name + "\\" + std::to_string(f.next_copy_number);
        mvk::say_text("\n Error: [RNEWS] Cannot copy article to temporary spool.\n");
        write_errlog("[RNEWS] Cannot copy article to temporary spool !");
        if (dosfs::is_file(copy)) dosfs::remove_file(copy);
        write_errlog("[RNEWS] Error rewriting batchline !");
    }
    return line.write_line(out, "\n");
}

}  // namespace

std::set<std::string> copies_named_by_batch(const std::string& batchdir, const std::string& site_name) {
    const std::string own = comparable(g().static_values.spooldir2 + "\\mvkspool\\" + site_name);
    std::set<std::string> named;
    for (const std::string& list : {batchdir + "\\" + site_name, batchdir + "\\" + WORKFILE}) {
        dosfs::File f(list, dosfs::Mode::ReadText);
        if (!f) continue;
        mvk::LineReader reader(f, 0);
        mvk::LineStart line;
        std::string group, file;
        while (reader.read_start(line)) {
            // A line too long to hold names no copy: copies have numbers as names.
            if (line.whole && split_batch_line(line.text, group, file) && comparable(group) == own)
                named.insert(dosfs::upper(file));
        }
    }
    return named;
}

void rewrite_batch_file(const Site& site, const std::string& userfile, const std::set<std::string>& in_use) {
    const std::string& site_name = site.name;
    const std::string lead = lead_in();
    const std::string work = here(WORKFILE);
    const std::string batch = here(dosfs::spelled(site_name));
    // The batch directory is current here: the leftover is logged by its
    // own name, as every leftover work file is.
    mvk::drop_superseded_work_file(g().journal, WORKFILE);
    if (!mvk::keep_leftover(WORKFILE, batch)) {
        say("%s -> [RNEWS] MORVIK.TMP cannot be moved away, batch file not worked on !", lead.c_str());
        write_errlog("[RNEWS] Leftover work file >" + work + "< cannot be kept, batch file >" + batch +
                     "< not worked on !");
        return;
    }
    mvk::Rewrite rw(batch, work, &g().journal);
    // An empty site name names no batch file (and here() would name the
    // batch directory itself).
    if (site_name.empty() || !rw.begin()) {
        if (!site_name.empty() && dosfs::exists(batch))
            write_errlog("[RNEWS] Could not rename >" + batch + "< into MORVIK.TMP !");
        say("%s -> [RNEWS] No spooled articles !", lead.c_str());
        return;
    }
    dosfs::File in, out;
    const bool readable = rw.open_old(in, dosfs::Mode::ReadText);
    if (!readable || !rw.open_new(out, dosfs::Mode::WriteText)) {
        say("%s -> [RNEWS] No spooled articles !", lead.c_str());
        write_errlog(!readable ? "[RNEWS] Could not open >" + work + "< for reading !"
                               : "[RNEWS] Could not open >" + batch + "< for writing !");
        in.close();
        if (!rw.abandon()) report_list_not_given_back(work, batch);
        return;
    }
    say("%s -> [RNEWS] Working on batch file..... !", lead.c_str());

    mvk::LineReader reader(in, 0);
    mvk::LineStart line;
    bool ok = true;
    const long unread = dosfs::read_failures();
    while (ok && reader.read_start(line)) {
        if (!line.whole) {
            ok = write_long_batch_line(mvk::LineText(in, line), out, site, in_use);
            continue;
        }
        std::string new_line;
        try {
            new_line = batch_line_for(line.text, site, userfile, in_use);
        } catch (const std::bad_alloc&) {
            // The last resort: the article stays as the line names it.
            write_errlog("[RNEWS] Out of memory on batch line >" + line.text.substr(0, 64) + "<, kept as it is !");
            new_line = line.text;
        }
        ok = out.write(new_line + "\n");
    }
    ok = ok && !reader.more();
    in.close();
    // A line decided without an input that could not be read (a user
    // file, an article) would go out wrong: the batch file stays as it
    // was, and nothing is batched in this run.
    if (dosfs::read_failures() != unread) {
        ok = false;
        run_progress().news_left = true;
    }
    // The copies it names are on disk before the batch file is: all of
    // them were written in full above, one flush makes them durable, and
    // only then is the new list flushed and put in place (rw.commit).  A
    // crash before the rename leaves the old list, which names none of
    // them; the next run's clean-up of the site's spool directory removes
    // them.  The copies of the next site's batch file cannot share this
    // flush: they are made only after this list is in place, since the
    // batch directory's work names hold one rewrite at a time.
    const bool copies_durable = sync_article_copies();
    if (!copies_durable) run_progress().copies_not_on_disk = true;
    if (!ok || !copies_durable || !rw.commit(out)) {
        say("\n[RNEWS] ERROR writing batch file %s, the old one is kept !\n", batch.c_str());
        write_errlog("[RNEWS] Could not write batch file >" + batch + "<, the old one is kept !");
        if (!rw.abandon()) report_list_not_given_back(work, batch);
        return;
    }
    mvk::note_rewrite_committed(g().journal, WORKFILE, batch);
    if (!rw.finish()) {
        say("\n[RNEWS] ERROR deleting %s !\n", work.c_str());
        write_errlog("[RNEWS] Could not delete >" + work + "< !");
    } else {
        mvk::note_work_file_gone(g().journal, WORKFILE);
    }
}

}  // namespace morvik
