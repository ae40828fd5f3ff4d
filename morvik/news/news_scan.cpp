// news_scan.cpp - news job scan of one site: the feeds file, the clean-up of the
// site's temporary news spool and the header check of each article.
//
// Works from the spool directory and returns to it.  Reads the host's feeds
// file and the articles that the batch file names; the batch file itself is
// rewritten by batchfile.cpp.  Reports on the screen, in the error log and
// in the admin log (an article of a site's user).
//
// May touch: the host's feeds file beside the static file and the articles a
// batch file names (read only); changes the current directory (batch
// directory, back to the spool).
// Reports: the screen, the error log and the admin log (an article of a site's
// user).
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/users.h"
#include "morvik/news/article.h"
#include "morvik/news/news.h"
#include "morvik/news/news_scan.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::has;
using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

bool starts_with(const std::string& text, const char* part) { return text.rfind(part, 0) == 0; }

// The article number of the admin log: the decimal value the name begins with.
long article_number(const std::string& file) { return std::strtol(file.c_str(), nullptr, 10); }

// Whether the user of the "From:" line is a user of the site.
bool decide_sender(const std::string& line, const std::string& file, const std::string& group,
                  const std::string& userfile, const Site& site) {
    const std::string user = sender_name(line);
    // No name at all would be accepted by the first entry of any user file.
    if (user.empty()) return false;
    if (subuser(user, user_file_of(site, userfile), site.own_domain_site) != UserAnswer::Accepted) return false;
    mvk::write_admlog(article_number(file), user, group, mvk::ADM_NEWS_USER);
    say("\nSUB-Sender: %s News: %s/%s", user.c_str(), group.c_str(), file.c_str());
    return true;
}

struct FeedsEntry {
    bool readable = false;
    std::optional<std::string> dir;  // the site's batch directory
};

FeedsEntry read_feeds(const std::string& site_name) {
    FeedsEntry entry;
    const char* waffle = std::getenv(mvk::host::ENV_STATIC);
    const std::optional<std::string> path = waffle ? feeds_path(waffle) : std::nullopt;
    dosfs::File feeds;
    if (!path || !feeds.open(*path, dosfs::Mode::ReadText)) return entry;
    entry.readable = true;
    entry.dir = batch_directory(feeds, site_name);
    return entry;
}

}  // namespace

std::optional<std::string> feeds_path(const std::string& waffle) {
    std::string path = dosfs::lower(waffle);
    const size_t at = path.find("static");
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at) + "feeds";
}

std::optional<std::string> batch_option(const std::string& line) {
    const size_t at = line.find("/batch=");
    if (at != std::string::npos) {
        const size_t end = line.find(' ', at);
        const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        return word.substr(word.find('=') + 1);
    }
    if (has(line, "/batch")) return std::string("batch");
    return std::nullopt;
}

std::optional<std::string> batch_directory(dosfs::File& feeds, const std::string& site_name) {
    std::optional<std::string> dir;
    mvk::LineReader reader(feeds, 499);
    std::string line;
    while (reader.next(line)) {
        // The first characters decide: a line of "mysite" is also one of "my".
        if (line.compare(0, site_name.size(), site_name) != 0) continue;
        if (auto option = batch_option(line)) dir = option;
    }
    return dir;
}

std::string sender_name(const std::string& line) {
    const size_t at = line.find('@');
    if (at == std::string::npos) return std::string();
    const std::string text = line.substr(0, at);
    const size_t mark = text.find_last_of(" <");
    if (mark == std::string::npos || mark == 0) return text;
    return text.substr(mark + 1);
}

bool split_batch_line(const std::string& line, std::string& group, std::string& file) {
    const size_t cut = line.rfind('/');
    if (cut == std::string::npos || cut == 0) return false;
    group = line.substr(0, cut);
    file = line.substr(cut + 1);
    return true;
}

bool subuser2(const std::string& file, const std::string& group, const std::string& userfile, const Site& site) {
    dosfs::File article;
    return subuser2(article, file, group, userfile, site);
}

bool subuser2(dosfs::File& article, const std::string& file, const std::string& group, const std::string& userfile,
              const Site& site) {
    const Settings& s = g();
    const std::string path = group + "/" + file;
    news_flags().path_carries_news_path = false;
    if (!article) article.open(path, dosfs::Mode::ReadText);
    if (!article) {
        say("Could not open file >%s< for reading !\n", path.c_str());
        write_errlog("Could not open file >" + path + "< for reading !");
        return false;
    }
    const long long size = article.size();
    while (article.tell() < size) {
        std::string line = article.read(199);  // the line end stays in the text
        if (line.empty()) break;
        if (has(line, "Organization:")) return false;
        if (site.rewrites_news_path && has(line, "Path:")) {
            line = dosfs::lower(line);
            if (has(line, site.news_path)) {
                news_flags().path_carries_news_path = true;
                say("\nNewsjob %s/%s, Path allready changed !", group.c_str(), file.c_str());
                continue;
            }
        }
        // An address in the site's second domain: rewritten for the site before.
        if (has(line, site.second_domain) && !has(line, "Path:") && site.second_domain != s.first_domain) {
            say("\nNewsjob %s/%s allready done !", group.c_str(), file.c_str());
            return false;
        }
        if (starts_with(line, "From:") && has(line, s.first_domain))
            return decide_sender(line, file, group, userfile, site);
    }
    return false;
}

bool news_work(const Site& site, const std::string& userfile) {
    const Settings& s = g();
    const std::string& site_name = site.name;
    news_flags().next_copy_number = 0;
    // The site name names the batch file and a directory of the temporary
    // spool; a name like ".." or "a\b" would work on other files, and one
    // with a control character names none.  An empty
    // name names neither: its batch file is never found.
    if (!site_name.empty() && !dosfs::is_clean_name(site_name)) {
        say("\nNews: Site name >%s< cannot name a batch file !\n", site_name.c_str());
        write_errlog("News: Site name >" + site_name + "< cannot name a batch file !");
        return true;
    }
    const FeedsEntry feeds = read_feeds(site_name);
    if (!feeds.readable) {
        say_text("No FEEDS-file found...... \n");
        write_errlog("No FEEDS file found.....");
        return false;
    }
    const std::optional<std::string>& dir = feeds.dir;
    const bool usable_dir = dir && dosfs::is_plain_name(*dir);
    // Copies that the batch file names from a run without batching stay, and
    // their numbers are not given again.
    const std::set<std::string> named =
        usable_dir && !site_name.empty() ? copies_named_by_batch(*dir, site_name) : std::set<std::string>{};
    del_old_spoolfiles(site_name, named);
    news_flags().next_copy_number = 0;
    // Only the numbers of copies that are still there are passed over: a
    // line that names a copy gone since (batched, the line left behind)
    // holds no number, and the copies are numbered from 0 again.
    std::set<std::string> kept;
    for (const std::string& name : named)
        if (dosfs::is_file("mvkspool\\" + site_name + "\\" + name)) kept.insert(name);

    if (!dir) {
        if (s.worktype == Worktype::News) say_text(" -> [RNEWS] System not in feeds file !");
        return true;
    }
    const dosfs::Position spool = dosfs::position();
    if (!usable_dir || !dosfs::change_dir(*dir)) {
        say("WARNING ! No directory -%s- found\n\n", dir->c_str());
        // The batch directory is entered and left with "..": one plain name.
        // An empty one ("/batch=" alone) is merely missing.
        if (!usable_dir && !dir->empty())
            write_errlog("[RNEWS] Batch directory >" + *dir + "< is no subdirectory of the spool !");
        return false;
    }
    rewrite_batch_file(site, userfile, kept);
    dosfs::restore(spool);
    return true;
}

}  // namespace morvik
