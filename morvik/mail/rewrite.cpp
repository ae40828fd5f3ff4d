// rewrite.cpp - domain rewriting of lines and of a job's files.
//
// A job file is rewritten in place through the work file "morvik.dat" in
// the site's spool directory: the file is renamed to it, written anew under
// its own on-disk name with bare line feeds, flushed to disk, and the work
// file deleted.  A failure after the rename gives the work file the job's
// name back; a work file left by a killed run is kept, not deleted.
// Reports failures on the screen and in the error log.
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

const char* const WORK = "morvik.dat";

// One line, converted when it names the first domain, with a line feed.
bool write_converted(const std::string& line, dosfs::File& out) {
    std::string converted;
    std::string text = convert_line(line, converted) ? std::move(converted) : line;
    text += '\n';
    return out.write(text);
}

// Every line converted, or (data file) the header up to and including its
// first empty line converted and the body copied as it is.
bool copy_rewritten(dosfs::File& in, dosfs::File& out, bool header_only) {
    mvk::LineReader lines(in, 199);
    std::string line;
    while (lines.read_whole(line)) {
        if (header_only && line.empty()) return out.write("\n") && copy_to_end(in, lines.size(), out);
        if (!write_converted(line, out)) return false;
    }
    return true;
}

void give_name_back(const std::string& job, const std::string& shown) {
    if (dosfs::replace_file(WORK, job)) return;
    say("\nCould not rename MORVIK.DAT back into >%s< !\n", shown.c_str());
    write_errlog("Could not rename MORVIK.DAT back into >" + shown + "< , the job file's content is in MORVIK.DAT !");
}

// Rewrites one job file; `tag` names it in the messages ("XQT", "DAT").
int rewrite_job_file(const std::string& name, const char* tag, bool header_only) {
    const std::string job = dosfs::spelled(name);  // written anew under the name it has
    mvk::keep_leftover(WORK);
    if (!dosfs::rename_file(job, WORK)) {
        say("[MAIL %s] Could not rename >%s< into MORVIK.DAT ! :-(\n\n", tag, name.c_str());
        write_errlog(mvk::strf("[MAIL %s] Could not rename file >", tag) + name + "< into MORVIK.DAT !");
        return -1;
    }
    dosfs::File in(WORK, dosfs::Mode::ReadText);
    if (!in) {
        say_text("Could not open temporary workfile MORVIK.DAT for reading !");
        write_errlog("Could not open temporary workfile MORVIK.DAT for reading !");
        give_name_back(job, name);
        return 1;
    }
    dosfs::File out(job, dosfs::Mode::WriteRaw);
    if (!out) {
        say("Could not open >%s< for writing !", name.c_str());
        write_errlog("Could not open file >" + name + "< for writing !");
        in.close();
        give_name_back(job, name);
        return 1;
    }
    bool ok = copy_rewritten(in, out, header_only) && out.sync();
    ok = out.close() && ok;
    in.close();
    if (!ok) {
        say("Could not write >%s< !", name.c_str());
        write_errlog("Could not write file >" + name + "< , its old content is kept !");
        give_name_back(job, name);
        return 1;
    }
    dosfs::sync_dir_of(job);  // the new file's name on disk before the old content goes
    if (!dosfs::remove_file(WORK)) {
        say_text("\nERROR deleting MORVIK.DAT !\n");
        write_errlog("Could not delete MORVIK.DAT");
    }
    return 1;
}

}  // namespace

int convert_line(const std::string& line, std::string& line2) {
    const std::string& de = g().de;
    const std::string& sub = g().sub;
    // An empty first domain occurs nowhere: nothing to replace.
    if (de.empty()) return 0;
    size_t at = line.find(de);
    if (at == std::string::npos) return 0;
    size_t from = 0;
    while (at != std::string::npos) {
        line2.append(line, from, at - from);
        line2 += sub;
        from = at + de.size();
        at = line.find(de, from);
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

int work_on_files(long num) {
    if (rewrite_job_file(spool_name(num, ".xqt"), "XQT", false) < 0) return -1;
    return rewrite_job_file(spool_name(num, ".dat"), "DAT", true);
}

}  // namespace morvik
