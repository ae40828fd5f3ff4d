// check_report.cpp - the problem list of --check and the checks both
// programs share.
//
// May touch: nothing: reads the files it checks (read only), tests rights,
// looks programs up on PATH, opens existing lock files read-only to test
// them (hostaccess.cpp); the bridge's alias file (MVK_MAIL_ALIASES, default
// /etc/morvik/aliases) is read.
// Reports: the screen (the problems and the closing line).
#include "common/check_report.h"

#include <cctype>
#include <cstdlib>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"
#include "common/platform/hostaccess.h"

#include "common/run_journal.h"
#include "common/screen.h"

namespace mvk {
namespace {

// The default of the bridge rmail.exe when MVK_MAIL_ALIASES is not set.
const char* const DEFAULT_ALIASES = "/etc/morvik/aliases";

// Strips spaces and tabs only. For text that is all blanks, the first loop runs up to the end and
// the result is empty, never a negative length.
std::string trimmed(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
    return text.substr(from, to - from);
}

// LF, CR and a CR LF pair each end one line, and empty lines are kept so that index + 1 is the
// line number a problem reports. "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, while text ending in a line end adds no empty
    // line after it.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// What the bridge takes as one plain address: no blank, no control
// character, nothing the mailer reads as an option.
bool usable_address(const std::string& address) {
    if (address.empty() || address[0] == '-') return false;
    // Only bytes 0x21 to 0x7E pass, so DEL and every non-ASCII byte make the address unusable too.
    for (unsigned char c : address)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// ":LINE" of a problem at a line, nothing for one of a whole file.
std::string line_part(long line) {
    std::string part;
    if (line > 0) part.append(":").append(std::to_string(line));
    return part;
}

}  // namespace

void Problems::at(const std::string& file, long line, const std::string& message) {
    lines_.push_back(shown(file).append(line_part(line)).append(": ").append(message));
}

// Takes a path that is already a host path, so it is printed as it stands, without the drive
// mapping that shown() adds.
void Problems::at_host(const std::string& host, long line, const std::string& message) {
    lines_.push_back(std::string(host).append(line_part(line)).append(": ").append(message));
}

void Problems::of(const std::string& what, const std::string& message) {
    lines_.push_back(std::string(program_) + ": " + what + ": " + message);
}

// Problems appear on the screen only here, in the order they were recorded. Each goes through "%s"
// because file names and configuration text may contain percent signs. The result is 0 for an
// empty list, else 1.
int Problems::finish() {
    for (const std::string& line : lines_) say("%s\n", line.c_str());
    if (lines_.empty())
        say("%s: no problems\n", program_);
    else
        say("%s: %zu problem%s\n", program_, lines_.size(), lines_.size() == 1 ? "" : "s");
    return lines_.empty() ? 0 : 1;
}

std::string shown(const std::string& dos) {
    const std::string host = dosfs::host_path(dos);
    return dos + " [" + (host.empty() ? std::string("no mapped drive") : host) + "]";
}

// The pieces are joined before the text is split, so a line that arrives in several pieces is
// still counted once. This relies on the pieces keeping their line ends. When the file cannot be
// opened, lines is left as it was.
bool read_lines(const std::string& dos, std::vector<std::string>& lines) {
    dosfs::File f(dos, dosfs::Mode::ReadRaw);
    if (!f) return false;
    std::string text, piece;
    while (f.read_line(piece)) text += piece;
    lines = lines_of(text);
    return true;
}

void check_drive_map(Problems& p) {
    const char* spec = std::getenv("DOS_DRIVES");
    // An unset and an empty variable both mean the single mapping C=/.
    const std::string drives = spec != nullptr && *spec != '\0' ? spec : "C=/";
    size_t from = 0;
    while (from <= drives.size()) {
        const size_t semi = drives.find(';', from);
        const std::string entry = drives.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        // After the last entry, from moves past the size, which ends the loop. With "C=/;D=/mnt"
        // (10 characters) it goes 0, 4, 11. A trailing semicolon leaves it equal to the size,
        // which gives one empty entry that is skipped.
        from = semi == std::string::npos ? drives.size() + 1 : semi + 1;
        if (entry.empty()) continue;
        // The length test has to come first, as the others index up to entry[2]; the shortest
        // entry that passes is like "C=/".
        if (entry.size() < 3 || entry[1] != '=' || !std::isalpha(static_cast<unsigned char>(entry[0])) ||
            entry[2] != '/') {
            p.of("DOS_DRIVES", "entry >" + entry + "< is ignored (use X=/absolute/dir)");
            continue;
        }
        const std::string root = std::string(1, static_cast<char>(std::toupper(entry[0]))) + ":\\";
        if (!dosfs::is_dir(root)) p.of("DOS_DRIVES", "drive " + root.substr(0, 2) + " maps >" + entry.substr(2) + "<, which is no directory");
    }
}

std::string directory_of(const std::string& path) {
    const std::string dir = dosfs::directory_part(path);
    if (dir.empty()) return ".";
    // One trailing separator is dropped, but a result of three characters or fewer stays whole:
    // "C:\" without its backslash would no longer name the root.
    if (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) return dir.substr(0, dir.size() - 1);
    return dir;
}

// The result tells only whether the directory exists. One that exists but is not writable is
// reported and still gives true, so a caller can go on to check what is inside it.
bool check_writable_dir(Problems& p, const std::string& dir, const std::string& what, const std::string& file,
                        long line) {
    const auto report = [&](const std::string& message) {
        if (file.empty())
            p.of(what, message);
        else
            p.at(file, line, what + ": " + message);
    };
    if (!dosfs::is_dir(dir)) {
        report("directory " + shown(dir) + " does not exist");
        return false;
    }
    if (!dosfs::dir_writable(dir)) report("directory " + shown(dir) + " is not writable");
    return true;
}

void check_writable_file(Problems& p, const std::string& file, const std::string& what, const std::string& named_in,
                         long line) {
    // A file that does not exist is no problem here; only an existing one that cannot be written
    // is reported.
    if (!dosfs::is_file(file) || dosfs::file_writable(file)) return;
    if (named_in.empty())
        p.of(what, shown(file) + " is not writable");
    else
        p.at(named_in, line, what + " " + shown(file) + " is not writable");
}

void check_lock(Problems& p, const std::string& lock) {
    if (dosfs::lock_held_by_another(lock)) p.at(lock, 0, "is held by a running run");
}

void check_journal(Problems& p, const std::string& journal) {
    if (!dosfs::is_file(journal)) return;
    if (journal_of_older_version(journal))
        p.at(journal, 0,
             "left by an older version's interrupted run: no run starts until that version finishes it or it is "
             "removed");
    else
        p.at(journal, 0, "left by an interrupted run: the next run completes that run first");
}

// Splits at blanks only and gives quotes no meaning, so a quoted program path containing a space
// is cut at that space. A blank command gives an empty word.
std::string first_word(const std::string& command) {
    size_t from = 0;
    while (from < command.size() && (command[from] == ' ' || command[from] == '\t')) ++from;
    size_t to = from;
    while (to < command.size() && command[to] != ' ' && command[to] != '\t') ++to;
    return command.substr(from, to - from);
}

void check_program(Problems& p, const std::string& what, const std::string& command, bool shell) {
    const std::string word = first_word(command);
    if (word.empty()) {
        p.of(what, "names no program");
        return;
    }
    // Words the shell handles itself have no program file to find, so they must be passed over
    // before the search.
    if (shell && dosfs::shell_runs_itself(word)) return;
    const dosfs::ProgramFound found = dosfs::find_program(word, dosfs::host_cwd());
    // A word with a slash is a path, so the message does not mention PATH. For a plain word equal
    // to what, the word is left out, since of() already prints it in front.
    if (found.state == dosfs::ProgramFound::State::NotFound && word.find('/') != std::string::npos)
        p.of(what, ">" + word + "< does not exist");
    else if (found.state == dosfs::ProgramFound::State::NotFound)
        p.of(what, (word == what ? std::string() : ">" + word + "< is ") + "not found on PATH");
    else if (found.state == dosfs::ProgramFound::State::NotExecutable)
        p.of(what, ">" + found.host + "< is not executable");
}

bool SiteNames::accept(Problems& p, const std::string& list, long at, const std::string& name) {
    if (name.empty()) {
        p.at(list, at, "no site name");
        return false;
    }
    if (!dosfs::is_clean_name(name)) {
        p.at(list, at, "site name >" + name + "< cannot name a directory");
        return false;
    }
    // The lower-case key makes "Alpha" and "ALPHA" the same site. emplace leaves an existing entry
    // alone, so a third listing also cites the first line. Names refused above never get here and
    // cannot cause a duplicate.
    auto [first, fresh] = first_line_.emplace(dosfs::lower(name), at);
    if (!fresh) {
        p.at(list, at, "site >" + name + "< is listed twice (first on line " + std::to_string(first->second) + ")");
        return false;
    }
    return true;
}

// Lower-cases the name because check_alias_file stores its keys that way.
bool AliasFile::maps(const std::string& name) const { return names.count(dosfs::lower(name)) != 0; }

AliasFile check_alias_file(Problems& p) {
    AliasFile file;
    const char* named = std::getenv("MVK_MAIL_ALIASES");
    // Only an unset variable selects the default; one set to an empty string is used as given.
    const std::string host = named != nullptr ? named : DEFAULT_ALIASES;
    std::string text;
    if (!dosfs::read_host_file(host, text)) {
        // Without the default file the bridge maps every name to NAME@DOMAIN.
        if (named != nullptr) p.of("MVK_MAIL_ALIASES", "alias file >" + host + "< cannot be read");
        return file;
    }
    // Set only once the file has been read, so an unreadable file returns with both host and names
    // empty.
    file.host = host;
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const long number = static_cast<long>(i + 1);
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        // The first colon divides the line; later ones stay in the address.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            p.at_host(host, number, "no \"name: address\" line");
            continue;
        }
        const std::string name = dosfs::lower(trimmed(line.substr(0, colon)));
        const std::string address = trimmed(line.substr(colon + 1));
        if (name.empty()) {
            p.at_host(host, number, "no name before the colon");
            continue;
        }
        if (!usable_address(address)) {
            p.at_host(host, number, "alias >" + name + "< gives no usable address >" + address + "<");
            continue;
        }
        auto [it, fresh] = file.names.emplace(name, number);
        if (!fresh)
            p.at_host(host, number, "alias >" + name + "< is given again (line " + std::to_string(it->second) +
                                        " counts)");
    }
    return file;
}

}  // namespace mvk
