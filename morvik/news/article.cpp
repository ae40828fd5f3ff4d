// article.cpp - copies of articles in the temporary news spool and the
// rewriting of a copy's header.
//
// May touch: the article (read only), the site's directory of the temporary
// news spool (the copy and its work file "morvik.dat").  Articles are
// streamed; each header line is handled whole in meaning (one too long to
// hold is searched and rewritten where it stands, in parts) and every line
// of a copy ends in CR LF.  A rewrite that cannot be finished leaves the
// unrewritten copy under its own name, so the batch line that names it stays
// good.  The copies of a batch file are flushed to disk together, before the
// batch file that names them (sync_article_copies).  The names a copy and
// its rewrite are made under are free (the site's directory was emptied,
// the numbers of copies kept are passed over, the copy was just moved to
// the work file): they are made without a removal first, and only a file
// found there all the same is removed, as ever.
// Reports: the screen and the error log.
#include "morvik/news/article.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/line_convert.h"
#include "morvik/mail/rewrite.h"
#include "morvik/run/run_state.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::has;
using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

const char* const WORKFILE = "morvik.dat";
// Lines copied unchanged go through in pieces of this size, so that a huge
// line does not have to fit in memory.
const size_t COPY_PIECE = 64 * 1024;

// Copies `in` from its position to the size taken at opening, every line
// ended by CR LF, the last one too.
bool copy_rest(dosfs::File& in, long long size, dosfs::File& out) {
    bool open_line = false;
    while (in.tell() < size) {
        std::string piece = in.read(COPY_PIECE);
        if (piece.empty()) break;
        open_line = piece.back() != '\n';
        if (!open_line) {
            piece.pop_back();
            piece += "\r\n";
        }
        if (!out.write(piece)) return false;
    }
    return !open_line || out.write("\r\n");
}

struct HeaderLine {
    std::string text;
    bool region_ends = false;
    bool path_changed = false;
};

// The rules for one line of the header region, in their order; an
// `identifier` line (IdentifierLines) is copied unchanged.
HeaderLine rewrite_header_line(const std::string& line, bool identifier, const Site& site) {
    const Settings& s = g();
    const NewsFlags& f = news_flags();
    if (has(line, "Organization:")) return {line, true, false};
    if (has(line, "Subject:") || identifier) return {line, false, false};
    std::string plain = line;
    if (has(line, "Path:")) {
        if (!site.rewrites_news_path) return {line, false, false};
        if (!f.path_carries_news_path) {
            PathRewrite p = rewrite_path_line(line, s.static_values.oldpath, site.news_path);
            if (!p.carried) return {p.text, false, p.changed};
            plain = std::move(p.text);  // already there: an ordinary line, in lower case
        }
    }
    if (f.from_site_user) {
        std::string converted;
        if (convert_line(plain, site, converted)) return {converted, false, false};
    }
    return {plain, false, false};
}

// The path rewrite of rewrite_path_line for a "Path:" line in small letters
// (`low`) that stays in its file; `changed` as there.
bool write_long_path_line(const mvk::LineText& low, dosfs::File& out, const std::string& news_path, bool& changed) {
    const Settings& s = g();
    const size_t none = mvk::LineText::npos;
    const size_t first = low.find("!");
    const size_t second = first == none ? none : low.find("!", first + 1);
    if (first != none && second == none) {
        changed = true;
        return out.write("Path: " + news_path) && low.copy(first, low.size(), out) && out.write("\r\n");
    }
    const std::string& oldpath = s.static_values.oldpath;
    if (first == none || oldpath.empty() || oldpath == news_path) return low.write_line(out, "\r\n");
    size_t from = low.find("path:");
    from = from == none ? 0 : from + 5;
    const size_t at = low.find(s.static_values.oldpath, from);
    const size_t bang = at == none ? none : low.find("!", at);
    if (bang == none) return low.write_line(out, "\r\n");
    changed = true;
    // The new line's first character is a capital P, whatever it was.
    bool capital_due = true;
    auto put = [&](std::string_view text) {
        if (text.empty() || !capital_due) return out.write(text);
        capital_due = false;
        std::string capital(text);
        capital[0] = 'P';
        return out.write(capital);
    };
    return low.each_part(0, at, put) && put(news_path) && low.each_part(bang, low.size(), put) && out.write("\r\n");
}

// The rules of rewrite_header_line for a header line too long to hold: the
// line is searched and written where it stands in the work file, in parts.
bool write_long_header_line(const mvk::LineText& line, bool identifier, dosfs::File& out, const Site& site,
                            bool& region_ends, bool& path_changed) {
    const NewsFlags& f = news_flags();
    const size_t none = mvk::LineText::npos;
    if (line.find("Organization:") != none) {
        region_ends = true;
        return line.write_line(out, "\r\n");
    }
    if (identifier || line.find("Subject:") != none) return line.write_line(out, "\r\n");
    bool low = false;
    if (line.find("Path:") != none) {
        if (!site.rewrites_news_path) return line.write_line(out, "\r\n");
        if (!f.path_carries_news_path) {
            if (line.folded().find(site.news_path) == none)
                return write_long_path_line(line.folded(), out, site.news_path, path_changed);
            low = true;  // already there: an ordinary line, in lower case
        }
    }
    const mvk::LineText text = low ? line.folded() : line;
    if (!f.from_site_user) return text.write_line(out, "\r\n");
    LineConverter convert(site);
    std::string converted;
    const bool ok = text.each_part(0, text.size(), [&](std::string_view part) {
        converted.clear();
        convert.add(part, converted);
        return out.write(converted);
    });
    converted.clear();
    convert.finish(converted);
    return ok && out.write(converted + "\r\n");
}

void say_path_changed(const std::string& dir, const std::string& name) {
    say_text("\nChanging newspath in file: ");
    say("%s/%s .", dir.c_str(), name.c_str());
}

// Writes the rewritten copy from the work file: header lines by the rules,
// identifier fields and everything after the "Organization:" line unchanged.
bool write_rewritten(dosfs::File& in, dosfs::File& out, const std::string& dir, const std::string& name,
                     const Site& site) {
    mvk::LineReader reader(in, 0);
    mvk::LineStart line;
    IdentifierLines identifiers;
    while (reader.read_start(line)) {
        const bool identifier = identifiers.copied(line.text);  // line.text holds at least the line's start
        if (!line.whole) {
            bool region_ends = false, path_changed = false;
            if (!write_long_header_line(mvk::LineText(in, line), identifier, out, site, region_ends, path_changed))
                return false;
            if (path_changed) say_path_changed(dir, name);
            if (!region_ends) continue;
            reader.seek(reader.tell());
            return copy_rest(in, reader.size(), out);
        }
        HeaderLine h = rewrite_header_line(line.text, identifier, site);
        if (h.path_changed) say_path_changed(dir, name);
        h.text += "\r\n";
        if (!out.write(h.text)) return false;
        if (h.region_ends) return copy_rest(in, reader.size(), out);
    }
    return true;
}

// After a failed rewrite: the work file holds the unrewritten copy.
void give_copy_its_name_back(const std::string& name) {
    if (dosfs::rename_file(WORKFILE, name)) return;
    say("[NEWS] ERROR renaming MORVIK.DAT back into %s !\n", name.c_str());
    write_errlog("[NEWS] Could not rename MORVIK.DAT back into >" + name + "< !");
}

// The copies of the batch file in hand (DOS names), whose flush to disk
// waits for sync_article_copies().
std::vector<std::string>& copies_to_sync() { return run_state().copies_to_sync; }

// The first copy of the batch file in hand, opened before anything of it was
// written and kept open (whatever becomes of its name) until the copies are
// flushed: one flush of their file system through it reports a failed write
// of any copy made since.
dosfs::File& first_copy() {
    static dosfs::File first;
    return first;
}

// The copy in `out` is written: the first of a batch file stays open as
// first_copy(), the others are closed.  False when a write failed.
bool finish_copy(dosfs::File& out) {
    if (!copies_to_sync().empty()) return out.close();
    const bool written = out.flush();
    first_copy() = std::move(out);
    return written;
}

// The copy under `name` in the current directory moves to the work file.
// A file met under the work name (left by a killed run) only ever holds a
// copy: it is removed first.
bool move_copy_to_work_file(const std::string& name) {
    if (dosfs::rename_file(name, WORKFILE)) return true;
    if (dosfs::last_error() != EEXIST) return false;
    if (dosfs::is_file(WORKFILE)) dosfs::remove_file(WORKFILE);
    return dosfs::rename_file(name, WORKFILE);
}

// fdatasync of each copy, issued after all were written, and a flush of
// their directory, so that the names are on disk too.
bool sync_each_copy(const std::vector<std::string>& paths) {
    bool ok = true;
    for (const std::string& path : paths) {
        dosfs::File f(path, dosfs::Mode::ReadRaw);
        ok = f && f.sync_data() && ok;
    }
    return dosfs::sync_dir_of(paths.front()) && ok;
}

// Rewrites the copy `name` in the current directory through the work file.
void rewrite_copy(const std::string& dir, const std::string& name, const Site& site) {
    if (!move_copy_to_work_file(name)) {
        say("[NEWS] ERROR renaming %s into MORVIK.DAT !\n", name.c_str());
        write_errlog("[NEWS] Could not rename >" + name + "< into MORVIK.DAT!");
        return;
    }
    dosfs::File in(WORKFILE, dosfs::Mode::ReadText);
    if (!in) {
        say_text("Could not open temporary worklfile for reading !\n");
        write_errlog("Could not open temporary worklfile for reading !\n");
        give_copy_its_name_back(name);
        return;
    }
    dosfs::File out;
    if (!out.create_in_free_name(name, dosfs::Mode::WriteRaw)) {
        say("Could not open %s for writing !", name.c_str());
        write_errlog("Could not open >" + name + "< for writing!");
        in.close();
        give_copy_its_name_back(name);
        return;
    }
    // Its writing starts now; the batch file's rewrite flushes all copies
    // together before the batch file names them.
    bool ok = write_rewritten(in, out, dir, name, site) && out.start_writeback();
    ok = out.close() && ok;
    in.close();
    if (!ok) {
        say("\n[NEWS] ERROR writing %s, the copy stays unrewritten !\n", name.c_str());
        write_errlog("[NEWS] Could not write >" + name + "<, the copy stays unrewritten !");
        dosfs::remove_file(name);
        give_copy_its_name_back(name);
        return;
    }
    if (!dosfs::remove_file(WORKFILE)) {
        say_text("\nERROR deleting MORVIK.DAT !\n");
        write_errlog("ERROR deleting MORVIK.DAT !");
    }
}

// Splits "X:/dir/name" behind the drive at its last "/" that is not the
// first one; false when there is no such "/".
bool split_copy_path(const std::string& file, std::string& dir, std::string& name) {
    size_t from = file.find('/');
    if (from == std::string::npos) return false;
    const std::string rest = file.substr(from);
    size_t cut = rest.rfind('/');
    if (cut == 0 || cut + 1 >= rest.size()) return false;
    dir = dosfs::upper(rest.substr(0, cut));
    name = rest.substr(cut + 1);
    return true;
}

}  // namespace

NewsFlags& news_flags() { return run_state().news; }

PathRewrite rewrite_path_line(const std::string& line, const std::string& oldpath, const std::string& newpath) {
    PathRewrite r;
    r.text = dosfs::lower(line);
    const std::string low = r.text;
    if (has(low, newpath)) {
        r.carried = true;
        return r;
    }
    const auto bangs = std::count(low.begin(), low.end(), '!');
    if (bangs == 1) {
        // One element before the poster: it gives way, whatever it is.
        r.text = "Path: " + newpath + low.substr(low.find('!'));
        r.changed = true;
        return r;
    }
    // No "!", no old news path, or no "!" behind it: left as it is.
    if (bangs == 0 || oldpath.empty() || oldpath == newpath) return r;
    // The old news path is looked for behind the header name, so that a
    // name like "at" cannot hit the "Path:" itself.
    size_t from = low.find("path:");
    from = from == std::string::npos ? 0 : from + 5;
    const size_t at = low.find(oldpath, from);
    if (at == std::string::npos) return r;
    const size_t bang = low.find('!', at);
    if (bang == std::string::npos) return r;
    r.text = low.substr(0, at) + newpath + low.substr(bang);
    r.text[0] = 'P';
    r.changed = true;
    return r;
}

bool copy_and_rewrite_line(const std::string& line, std::string& copy_path, const std::string& spool_dir,
                          const std::string& site) {
    dosfs::File article;
    return copy_and_rewrite_line(article, line, copy_path, spool_dir, site);
}

bool copy_and_rewrite_line(dosfs::File& in, const std::string& line, std::string& copy_path,
                          const std::string& spool_dir, const std::string& site) {
    copy_path = spool_dir + "\\mvkspool\\" + site + "\\" + std::to_string(news_flags().next_copy_number);
    if (!in || in.error() != 0) in.open(line, dosfs::Mode::ReadText);
    dosfs::File out;
    bool ok = in.is_open() && out.create_in_free_name(copy_path, dosfs::Mode::WriteRaw);
    if (ok) {
        const long long size = in.size();
        ok = copy_rest(in, size, out);
        ok = finish_copy(out) && ok;
    }
    in.close();
    if (!ok) {
        say_text("\n Error: [RNEWS] Cannot copy article to temporary spool.\n");
        write_errlog("[RNEWS] Cannot copy article to temporary spool !");
        return false;
    }
    copies_to_sync().push_back(copy_path);
    ++run_progress().figures.copies;
    return true;
}

bool sync_article_copies() {
    std::vector<std::string>& paths = copies_to_sync();
    dosfs::File& first = first_copy();
    // Every copy is written in full by now.  Where their file system can be
    // flushed as a whole and tells of a failed write, one flush makes all of
    // them and their names durable; else, or when it failed, each is
    // flushed and then their directory.
    const bool ok = paths.empty() || (first.file_system_sync_tells() && first.sync_file_system()) ||
                    sync_each_copy(paths);
    first.drop();
    paths.clear();
    return ok;
}

bool work_on_newsfile(const std::string& file, const Site& site) {
    const dosfs::Position back = dosfs::position();
    const std::string start_dir_shown = back.drive == 0 ? back.dir : dosfs::upper(back.dir);
    if (file.size() < 2 || file[1] != ':') return false;

    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(file[0])));
    std::string dir, name;
    const bool split = split_copy_path(file, dir, name);
    if (!split || !dosfs::set_drive(drive) || !dosfs::change_dir(dir)) {
        say("Error : Could not change to directory '%s' \n", dir.c_str());
        write_errlog("[1] Could not change to directory >" + dir + "< !");
        if (!split) dosfs::set_error(ENOENT);
        dosfs::report_error("chdir()");
    } else {
        const NewsFlags& f = news_flags();
        if (f.from_site_user || (site.rewrites_news_path && !f.path_carries_news_path)) rewrite_copy(dir, name, site);
    }

    if (!dosfs::restore(back)) {
        say("Error : could not change to directory '%s' \n", start_dir_shown.c_str());
        write_errlog("[2] Could not change to directory >" + start_dir_shown + "< !");
        dosfs::report_error("chdir()");
        return false;
    }
    return true;
}

}  // namespace morvik
