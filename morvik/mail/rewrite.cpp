// rewrite.cpp - domain rewriting of lines and of a job's files.
//
// A job file is rewritten in place through the work file "morvik.dat" in
// the site's spool directory (mvk::Rewrite): the old content is kept under
// the work name while the new one, with bare line feeds, is written beside
// it, flushed to disk and put in the job file's place under its own on-disk
// name; then the work file is deleted.  The job file is whole at every
// moment; a work file left by a killed run is kept, not deleted.  Reports
// failures on the screen and in the error log.
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/line_convert.h"
#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

const char* const WORK = "morvik.dat";

// Every line converted, or (data file) the header up to and including its
// first empty line converted and the body copied as it is.  A line goes
// through in parts, so that a line of any length costs no more memory than
// a short one; the converter carries what a replacement at the border of
// two parts needs.
bool copy_rewritten(dosfs::File& in, dosfs::File& out, bool header_only) {
    mvk::LineReader lines(in, 199);
    LineConverter convert;
    std::string part, text;
    bool ended = false, line_start = true;
    while (lines.next_part(part, mvk::LINE_PART, ended)) {
        if (header_only && line_start && ended && part.empty())
            return out.write("\n") && copy_to_end(in, lines.size(), out);
        text.clear();
        convert.add(part, text);
        if (ended) {
            convert.finish(text);
            text += '\n';
        }
        if (!out.write(text)) return false;
        line_start = ended;
    }
    if (line_start) return true;
    text.clear();
    convert.finish(text);  // a last line without a line end gets one
    return out.write(text + "\n");
}

void report_not_given_back(const std::string& shown) {
    say("\nCould not rename MORVIK.DAT back into >%s< !\n", shown.c_str());
    write_errlog("Could not rename MORVIK.DAT back into >" + shown + "< , the job file's content is in MORVIK.DAT !");
}

// Rewrites one job file; `tag` names it in the messages ("XQT", "DAT").
int rewrite_job_file(const std::string& name, const char* tag, bool header_only) {
    const std::string job = dosfs::spelled(name);  // written anew under the name it has
    mvk::keep_leftover(WORK, job);
    mvk::Rewrite rw(job, WORK);
    if (!rw.begin()) {
        say("[MAIL %s] Could not rename >%s< into MORVIK.DAT ! :-(\n\n", tag, name.c_str());
        write_errlog(mvk::strf("[MAIL %s] Could not rename file >", tag) + name + "< into MORVIK.DAT !");
        return -1;
    }
    dosfs::File in;
    if (!rw.open_old(in, dosfs::Mode::ReadText)) {
        say_text("Could not open temporary workfile MORVIK.DAT for reading !");
        write_errlog("Could not open temporary workfile MORVIK.DAT for reading !");
        if (!rw.abandon()) report_not_given_back(name);
        return 1;
    }
    dosfs::File out;
    if (!rw.open_new(out, dosfs::Mode::WriteRaw)) {
        say("Could not open >%s< for writing !", name.c_str());
        write_errlog("Could not open file >" + name + "< for writing !");
        in.close();
        if (!rw.abandon()) report_not_given_back(name);
        return 1;
    }
    bool ok = copy_rewritten(in, out, header_only);
    in.close();
    if (!ok || !rw.commit(out)) {
        say("Could not write >%s< !", name.c_str());
        write_errlog("Could not write file >" + name + "< , its old content is kept !");
        if (!rw.abandon()) report_not_given_back(name);
        return 1;
    }
    mvk::note_rewrite_committed(g().journal, WORK, job);
    if (!rw.finish()) {
        say_text("\nERROR deleting MORVIK.DAT !\n");
        write_errlog("Could not delete MORVIK.DAT");
    } else {
        mvk::note_work_file_gone(g().journal, WORK);
    }
    return 1;
}

}  // namespace

int convert_line(const std::string& line, std::string& line2) {
    const std::string& de = g().de;
    const std::string& sub = g().sub;
    // An empty first domain occurs nowhere: nothing to replace.
    if (de.empty()) return 0;
    // A first domain that stands inside the second domain in the line is
    // the second domain already (an address of the site, or a line
    // rewritten before): it stays, so that a line is never rewritten twice.
    std::vector<size_t> inner;
    for (size_t o = sub.find(de); o != std::string::npos; o = sub.find(de, o + 1)) inner.push_back(o);
    auto next = [&](size_t from) {
        for (size_t at = line.find(de, from); at != std::string::npos; at = line.find(de, at + 1)) {
            bool in_sub = false;
            for (size_t o : inner) in_sub |= at >= o && line.compare(at - o, sub.size(), sub) == 0;
            if (!in_sub) return at;
        }
        return std::string::npos;
    };
    size_t at = next(0);
    if (at == std::string::npos) return 0;
    size_t from = 0;
    while (at != std::string::npos) {
        line2.append(line, from, at - from);
        line2 += sub;
        from = at + de.size();
        at = next(from);
    }
    line2.append(line, from, std::string::npos);
    return 1;
}

bool copy_to_end(dosfs::File& in, long long size, dosfs::File& out) {
    char last = '\n';
    while (in.tell() < size) {
        const std::string piece = in.read(4096);
        if (piece.empty()) break;
        if (!out.write(piece)) return false;
        last = piece.back();
    }
    return last == '\n' || out.write("\n");
}

void drop_superseded_work_file() { mvk::drop_superseded_work_file(g().journal, WORK); }

int work_on_files(long num) {
    if (rewrite_job_file(spool_name(num, ".xqt"), "XQT", false) < 0) return -1;
    return rewrite_job_file(spool_name(num, ".dat"), "DAT", true);
}

}  // namespace morvik
