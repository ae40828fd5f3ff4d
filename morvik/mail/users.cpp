// users.cpp - user files and the senders of jobs.
//
// A user file holds one name of at most 8 characters per line, read 9
// characters per read; a first line holding "---" makes it an exclusion
// list.  An entry accepts a name when it begins with it.  The sender of a
// job comes from its execute file's user line; routed mail (queued by the
// host's UUCP user) is charged to the sender named in its data file.
// Reads the user files (once per run; a site user file once for its site),
// the execute file and the data file; writes the sender half of the job's
// accounting record; reports unreadable files.
//
// May touch: the general user file, the site user file "SITE.usr" and the
// wall user file "mailwall.usr" (read once per run, a large one through a
// private scratch copy in the temporary directory), a job's execute file
// "NNNN.xqt" and data file "NNNN.dat" (read only); the accounting log through
// amount_log.cpp.
// Reports: the screen and the error log.
#include <string>
#include <vector>

#include "common/platform/dosfile.h"

#include "common/services.h"

#include "morvik/accounting/accounting.h"
#include "morvik/mail/users.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::has;
using mvk::write_errlog;

bool begins_with(const std::string& text, const char* head) {
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
}

// The first word of a user line from its third character on.
std::string user_of(const std::string& line) {
    size_t from = 2;
    while (from < line.size() && line[from] == ' ') ++from;
    if (from >= line.size()) return std::string();
    return line.substr(from, line.find(' ', from) - from);
}

// The recipients: the command line from its ninth character on.
std::string recipients_of(const std::string& line) { return line.size() > 8 ? line.substr(8) : std::string(); }

void trace_record(const char* kind, const std::string& sender, const std::string& recipients, long length) {
    if (!g().enhanced_logging) return;
    write_errlog(std::to_string(++run_progress().accounting_trace_number));
    write_errlog(kind);
    write_errlog(sender);
    write_errlog(recipients);
    write_errlog(std::to_string(length));
}

// The sender half of the accounting record for a mail command line.
void charge_sender(const std::string& xqt, const std::string& site, const std::string& line, const std::string& sender,
                   bool& not_charged) {
    if (sender.find_first_of("@!%") != std::string::npos) not_charged = true;
    if (!g().accounting_on || not_charged) return;
    const std::string recipients = recipients_of(line);
    // One record per line: an earlier one of this job without its length is ended first.
    close_open_record(site);
    if (has(sender, "uucp")) {
        std::string real_sender;
        const long length = find_sender_dat(xqt, real_sender);
        write_useramount(real_sender, recipients, 0, AMOUNT_ROUTED_FROM);
        write_useramount("none", "none", length, AMOUNT_ROUTED_LENGTH);
        trace_record("Routed mail found, external sender...", real_sender, recipients, length);
    } else {
        write_useramount(sender, recipients, 0, AMOUNT_SENDER);
        trace_record("Mail from internal sender found...", sender, recipients, 0);
    }
}

// A user file as read: its entries (pieces of at most 8 characters) and
// whether its first piece made it an exclusion list; a large one is kept as
// a private copy that each lookup reads through.
struct UserList {
    bool exclusion = false;
    std::vector<std::string> entries;
    mvk::InputCopy copy;
};

constexpr size_t USER_READ = 9;

// Hands the pieces of a user file to `take(piece, first)` until it returns
// false; the first piece decides whether the file is an exclusion list.
template <typename Take>
void each_user_piece(dosfs::File& f, Take take) {
    mvk::LineReader in(f, USER_READ);
    std::string piece;
    for (bool first = true; in.next(piece); first = false)
        if (!take(piece, first)) return;
}

bool marks_exclusion(const std::string& piece, bool first) { return first && has(piece, "---"); }

mvk::InputState read_user_list(const std::string& path, UserList& list) {
    return mvk::take_input(path, dosfs::Mode::ReadText, list.copy, [&list](dosfs::File& f) {
        list.exclusion = false;
        list.entries.clear();
        each_user_piece(f, [&list](const std::string& piece, bool first) {
            if (marks_exclusion(piece, first))
                list.exclusion = true;
            else
                list.entries.push_back(piece);
            return true;
        });
    });
}

// Each user file is read once for the run (a site user file once for its
// site), not once per job.
mvk::SiteInputs<UserList>& user_lists() {
    static mvk::SiteInputs<UserList> lists;
    return lists;
}

// Whether an entry of `list` begins with `search`, and whether it is an
// exclusion list.
bool listed(const UserList& list, const std::string& search, bool& exclusion) {
    exclusion = list.exclusion;
    if (!list.copy) {
        for (const std::string& entry : list.entries)
            if (entry.compare(0, search.size(), search) == 0) return true;
        return false;
    }
    // The first piece of a large file is read again for its mark.
    bool found = false;
    list.copy->read_back(dosfs::Mode::ReadText);
    each_user_piece(*list.copy, [&](const std::string& piece, bool first) {
        if (marks_exclusion(piece, first)) {
            exclusion = true;
            return true;
        }
        found = piece.compare(0, search.size(), search) == 0;
        return !found;
    });
    return found;
}

}  // namespace

UserAnswer subuser(const std::string& search, const std::string& path, bool site_own) {
    mvk::InputState state;
    const UserList* list = user_lists().get(path, read_user_list, state, site_own);
    if (state == mvk::InputState::Failed) {
        mvk::say("Could not read file %s !\n", path.c_str());
        write_errlog("Could not read file " + path + " !");
        return UserAnswer::Failed;
    }
    if (list == nullptr) {
        mvk::say("Could not open file %s !\n", path.c_str());
        write_errlog("Could not open file " + path + " !");
        return UserAnswer::Unreadable;
    }
    bool exclusion = false;
    const bool found = listed(*list, search, exclusion);
    const UserAnswer yes = exclusion ? UserAnswer::Refused : UserAnswer::Accepted;
    const UserAnswer no = exclusion ? UserAnswer::Accepted : UserAnswer::Refused;
    return found ? yes : no;
}

void find_username(const std::string& xqt, const std::string& site, std::string& sender, bool& not_charged) {
    sender.clear();
    dosfs::File f(xqt, dosfs::Mode::ReadText);
    if (!f) {
        sender = "rnews";
        mvk::say("Could not open XQT file %s for reading !", xqt.c_str());
        write_errlog("Could not open file " + xqt + " !");
        return;
    }
    mvk::LineReader in(f, 79);
    for (int i = 0; i < 5; ++i) {
        std::string line;
        if (!in.next(line)) line.clear();  // past the end: an empty line
        if (begins_with(line, "U")) {
            sender += user_of(line);
        } else if (begins_with(line, "C")) {
            if (!has(line, "rmail"))
                sender = "rnews";
            else
                charge_sender(xqt, site, line, sender, not_charged);
        }
    }
}

long find_sender_dat(const std::string& xqt_file, std::string& real_sender) {
    const Settings& s = g();
    if (s.enhanced_logging) {
        write_errlog("MAILLOG !! XQTFILE in FIND_SENDER_DAT : (next line)...");
        write_errlog(xqt_file);
    }
    const std::string dat_file = xqt_file.substr(0, xqt_file.find('.')) + ".dat";
    if (s.enhanced_logging) {
        write_errlog("MAILLOG !! DATFILE in FIND_SENDER_DAT : (next line)...");
        write_errlog(dat_file);
    }
    dosfs::File f(dat_file, dosfs::Mode::ReadText);
    if (!f) {
        mvk::say("ERROR: (find_sender_dat) Cannot open file >%s< !\n", dat_file.c_str());
        return 0;
    }
    mvk::LineReader in(f, 199);
    long length = static_cast<long>(in.size());
    std::string envelope_sender, line;
    bool header_sender = false;
    while (in.next(line)) {
        if (begins_with(line, "From ")) envelope_sender = line.substr(5);
        if (begins_with(line, "From:")) {
            real_sender = line.size() > 6 ? line.substr(6) : std::string();
            header_sender = true;
            break;
        }
        if (line.empty()) {
            if (s.body_lengths_only) {
                if (s.enhanced_logging) write_errlog("Only mailbody has been logged .....");
                length = static_cast<long>(in.size() - in.tell());
            }
            break;
        }
    }
    if (!header_sender) real_sender = envelope_sender;
    return length;
}

}  // namespace morvik
