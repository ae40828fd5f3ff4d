// wall.cpp - the mail wall: refusal of wall users' mail to wall addresses.
//
// Reads the job's execute file (its fifth line is the command line) and the
// wall address file (once per run); for a refusal writes the bounce text
// "swtmp.xxx" in the site's spool directory, hands it to rmail.exe twice
// (wall alias, then the sender) without a shell, and deletes the job's three
// files.  A bounce that rmail.exe did not take is kept under a numbered
// name, so the refused mail is never lost.  Reports on the screen and in the error log.
//
// May touch: the job's "NNNN.xqt" and "NNNN.dat" (read), the wall address file
// "mailwall.adr" (read once per run, a large one through a private scratch
// copy in the temporary directory); the bounce "swtmp.xxx" in the site's
// spool directory (created, written, removed, or kept as "swtmp.001", ... when
// rmail.exe did not take it; a kept "swtmp.001", ... that the journal names
// is handed to rmail.exe again by the next run and then removed); the job's
// "NNNN.xqt", "NNNN.dat", "NNNN.cmd" and a "swtmp.xxx" whose removal failed
// (removed); starts rmail.exe twice,
// without a shell.
// Reports: the screen and the error log.
#include <string>
#include <vector>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"

#include "common/services.h"

#include "morvik/mail/mail.h"
#include "morvik/mail/rewrite.h"
#include "morvik/mail/wall.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::say_text;
using mvk::write_errlog;

const char* const BOUNCE = "swtmp.xxx";
const char* const WALL_ALIAS = "wallalias";

// Read `n` (from 1) of an open text file, 198 characters per read, without
// its last character (the line feed of a complete line); empty when the file
// has fewer reads.  The reads before it take their pieces as lines; the
// read in hand is taken whole, however long.
std::string line_number(dosfs::File& f, int n) {
    mvk::LineReader in(f, 198);
    std::string line;
    for (int i = 1; i < n; ++i) {
        if (!in.next(line)) return std::string();
    }
    bool ended = false;
    if (!in.read_whole(line, &ended)) return std::string();
    if (!ended && !line.empty()) line.pop_back();
    return line;
}

// The bounce's head is a fixed text, exact on purpose, spelling and language
// included ("canceled"); tests/morvik/wall_test.cpp, mail_run_test.cpp and the
// bridges' test pin it.
std::string notice() {
    const std::string rule(76, '=');
    return rule + "\n" + "MORVIK MAILWALL UTILITY..... refused by the site's mail wall.\n" +
           "The following email was canceled.\n" + rule + "\n\n";
}

// A recipient handed to rmail.exe must be an address, not an option.
bool usable_recipient(const std::string& to) { return !to.empty() && to[0] != '-'; }

// One copy of the notice `input` through rmail.exe; false when it was not
// taken.
bool deliver(const std::string& to, const std::string& input = BOUNCE) {
    if (!usable_recipient(to)) {
        write_errlog("Sender >" + to + "< is no mail address, no copy of the refused mail sent back !");
        return true;
    }
    clear_spare_files();  // rmail.exe sees the spool as it is
    const int status = dosfs::run_program(mvk::host::RMAIL, {"-fMAILER-DAEMON", "-smail refused by wall", to}, input);
    if (status == 0) {
        ++run_progress().figures.notices_sent;
        return true;
    }
    write_errlog(mvk::strf("rmail.exe failed (status %d) on the refused mail for >", status) + to + "< !");
    return false;
}

// The wall addresses as compared: each read of 198 characters without its
// last character (a longer line gives several); a large file is kept as a
// private copy that each lookup reads through.
struct WallAddresses {
    std::vector<std::string> addresses;
    mvk::InputCopy copy;
};

constexpr size_t ADDRESS_READ = 198;

// Hands the wall addresses to `take` until it returns false.
template <typename Take>
void each_wall_address(dosfs::File& f, Take take) {
    mvk::LineReader in(f, ADDRESS_READ);
    std::string address;
    while (in.next(address))
        if (!take(address)) return;
}

mvk::InputState read_wall_addresses(const std::string& path, WallAddresses& wall) {
    return mvk::take_input(path, dosfs::Mode::ReadText, wall.copy, [&wall](dosfs::File& f) {
        wall.addresses.clear();
        each_wall_address(f, [&wall](const std::string& address) {
            wall.addresses.push_back(address);
            return true;
        });
    });
}

// "mailwall.adr" is read once for the run, not once per job.
mvk::SiteInputs<WallAddresses>& wall_addresses() {
    static mvk::SiteInputs<WallAddresses> copies;
    return copies;
}

// The first wall address that occurs in `command`; false when none does.
bool first_match(const WallAddresses& wall, const std::string& command, std::string& found) {
    auto matches = [&](const std::string& address) {
        if (!mvk::has(command, address)) return false;
        found = address;
        return true;
    };
    if (!wall.copy) {
        for (const std::string& address : wall.addresses)
            if (matches(address)) return true;
        return false;
    }
    bool any = false;
    wall.copy->read_back(dosfs::Mode::ReadText);
    each_wall_address(*wall.copy, [&](const std::string& address) { return !(any = matches(address)); });
    return any;
}

}  // namespace

bool check_walladress(long job_number, const std::string& wall_address_file, const std::string& sender,
                     std::string& wall_address) {
    const std::string xqt = spool_name(job_number, ".xqt");
    dosfs::File job(xqt, dosfs::Mode::ReadText);
    if (!job) {
        say("\nCould not open file >%s< !\n", xqt.c_str());
        write_errlog("Could not open mail data file " + xqt + " !");
        return false;
    }
    const std::string command = line_number(job, 5);
    job.close();
    if (job.error() != 0) return false;  // noted: the caller leaves the job to the next run

    mvk::InputState state;
    const WallAddresses* wall = wall_addresses().get(wall_address_file, read_wall_addresses, state);
    if (state == mvk::InputState::Failed) {
        say("\nCould not read wall address file >%s< !\n", wall_address_file.c_str());
        write_errlog("Could not read wall address file " + wall_address_file + " !");
        return false;
    }
    if (wall == nullptr) {
        say("\nCould not open wall address file >%s< !\n", wall_address_file.c_str());
        write_errlog("Could not open wall address file " + wall_address_file + " !");
        return false;
    }
    std::string address;
    if (!first_match(*wall, command, address)) return false;
    const std::string recipients = command.size() > 8 ? command.substr(8) : std::string();
    say("\n%16s -> [WALL]  S: >%s<  To: >%s<", "", sender.c_str(), recipients.c_str());
    wall_address = recipients;
    return true;
}

bool send_admin(const std::string& sender, long job_number, KeptNotice* kept) {
    dosfs::File out;
    if (!out.create(BOUNCE, dosfs::Mode::WriteText)) {
        say_text("\nSorry, could not open temporary wall output file... \n\n");
        write_errlog("Temporary wall output file >swtmp.xxx< could not be created !");
        return false;
    }
    bool ok = out.write(notice());
    const std::string dat = spool_name(job_number, ".dat");
    dosfs::File in(dat, dosfs::Mode::ReadText);
    if (!in) {
        say("Data file >%s< could not be opened !\n", dat.c_str());
        write_errlog("Could not open file " + dat + " !");
        out.close();
        return false;
    }
    ok = ok && copy_to_end(in, in.size(), out) && out.sync();  // each line with its line feed
    ok = out.close() && ok;
    in.close();
    if (in.error() != 0) {
        // Part of the mail only: no notice goes out, the job stays.
        say("Data file >%s< could not be read !\n", dat.c_str());
        write_errlog("Could not read file " + dat + " !");
        dosfs::remove_file(BOUNCE);
        return false;
    }
    if (!ok) {
        // An incomplete bounce is not sent: the job stays for the next run.
        say_text("\nSorry, could not write temporary wall output file... \n\n");
        write_errlog("Temporary wall output file >swtmp.xxx< could not be written, job kept !");
        dosfs::remove_file(BOUNCE);
        return false;
    }
    std::vector<std::string> refused;
    for (const std::string& to : {std::string(WALL_ALIAS), sender})
        if (!deliver(to)) refused.push_back(to);
    if (refused.empty()) {
        dosfs::remove_file(BOUNCE);
        return true;
    }
    // The refused mail stays on disk, for the next run to hand over again.
    // A bounce that cannot be kept is not given up: the job stays for the
    // next run, which sends its notice again.
    std::string name;
    if (!mvk::keep_leftover(BOUNCE, &name)) {
        write_errlog("Temporary wall output file >swtmp.xxx< could not be kept, job kept !");
        return false;
    }
    if (kept != nullptr) *kept = KeptNotice{name, refused};
    return true;
}

// Each part framed as a field of its own, so that no byte of a recipient
// (the sender of a job) can split or join them.
std::string kept_notice_note(const KeptNotice& kept) {
    std::string text = mvk::framed_field(kept.name);
    for (const auto& to : kept.recipients) {
        text += '\t';
        text += mvk::framed_field(to);
    }
    return text;
}

KeptNotice kept_notice_of(const std::string& note) {
    KeptNotice kept;
    size_t from = 0;
    for (bool first = true;; first = false) {
        const size_t tab = note.find('\t', from);
        std::string text;
        if (!mvk::unframed_field(note.substr(from, tab == std::string::npos ? tab : tab - from), text)) text.clear();
        if (first)
            kept.name = std::move(text);
        else
            kept.recipients.push_back(std::move(text));
        if (tab == std::string::npos) break;
        from = tab + 1;
    }
    return kept;
}

bool hand_over_again(KeptNotice& kept) {
    if (!dosfs::is_file(kept.name)) {
        write_errlog("Kept notice >" + kept.name + "< is gone, it is not sent again !");
        kept.recipients.clear();
        return true;
    }
    std::vector<std::string> refused;
    for (const auto& to : kept.recipients)
        if (!deliver(to, kept.name)) refused.push_back(to);
    kept.recipients = refused;
    if (!refused.empty()) return false;
    write_errlog("Kept notice >" + kept.name + "< handed to rmail.exe again !");
    return dosfs::remove_file(kept.name);
}

// The command file goes first, so that the transfer can no longer send
// the refused mail, and the execute file last: a run stopped in between
// leaves a job that the next run meets and refuses again.
RefusedJob refused_job_files(long job_number) {
    RefusedJob job;
    job.xqt = spool_name(job_number, ".xqt");
    job.cmd = spool_name(job_number, ".cmd");
    job.dat = spool_name(job_number, ".dat");
    return job;
}

bool delete_refused_job(const RefusedJob& job) {
    for (const std::string& file : {std::string(BOUNCE), job.cmd, job.dat, job.xqt})
        if (dosfs::is_file(file) && !dosfs::remove_file(file)) return false;
    return true;
}

}  // namespace morvik
