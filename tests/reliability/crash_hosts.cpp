// crash_hosts.cpp - the hosts of the crash and disk-full harness and the
// checks of their state after a faulted run and a rerun.
#include "tests/reliability/crash_hosts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testing_support::crlf;
using testing_support::undate;

// Builds throwaway hosts for two mail programs, runs them with or without an injected fault, and
// judges the tree that is left. Each check compares a snapshot (spool files, admin files, logs,
// and for the first program also mail calls and sent articles) with the snapshot of a fault-free
// run made once and cached. The set of jobs in hand decides which doubled records are accepted;
// such a record is taken out of the log and out of the totals before the logs are compared. The
// check functions return their findings as a list of texts, and an empty list means that the state
// matches. The operation counts and traces come from fault-free runs on fresh hosts.
const char* const AMOUNT_LOG_OLD =
    "01-Jan-2000 10:00 U: <joe>, M: <a@far.net>, S: <site1>, Len: <100>\r\n"
    "\r\nAmount:________01-Jan-2000 10:00\r\nTotal:   U: <joe> , Sum: <100>\r\n\r\n";

// The recipient joe also gets a new job in the Telvarn host, so his total already starts from 5
// when the run begins.
const char* const MAIL_LOG_OLD =
    "01-Jan-2000 10:00 Site: old, To: joe, From: x@y.org, Len: 5\r\n"
    "\r\nAmount:________01-Jan-2000 10:00\r\nTotal:   To: joe, Sum: 5\r\n\r\n";

// Only the user and the recipients vary. The names D.0001 and I.0001 are the same in every job, so
// jobs differ by their file names and not by these lines.
std::string xqt(const std::string& user, const std::string& recipients) {
    return crlf("U " + user + " hub\nF D.0001\nI D.0001\nZ\nC rmail " + recipients + "\n");
}

// The date in the From line is fixed, so two hosts built at different times hold identical job
// files. The comparisons of spool contents between hosts depend on that.
std::string dat(const std::string& from, const std::string& to, const std::string& body) {
    return crlf("From " + from + " Mon Mar  5 14:07:00 1994\nFrom: " + from + "\nTo: " + to + "\nSubject: hi\n\n" +
                body);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after a hit, so overlapping matches would count too. `part` must not
// be empty, since an empty string is found at every position.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Empty pieces in the middle are kept, but nothing is added after a final separator:
// "a\r\n\r\nb\r\n" gives "a", "" and "b". Empty text gives no pieces. `sep` must not be empty, or
// the search would never move forward.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
        out.push_back(text.substr(from, at - from));
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }
std::string dir_name(const std::string& rel) { return rel.substr(0, rel.rfind('/')); }

// Every file below `rel` of the tree with its content.
Files files_below(const HostTree& t, const std::string& rel) {
    // A missing directory sets `ec`, the loop body never runs and the result is empty. Directories
    // are not listed, so an empty one left behind does not show up in a comparison.
    Files out;
    std::error_code ec;
    const std::string root = t.path(rel);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string p = it->path().string();
        // Cuts the root and its slash, so the keys read "c/waffle/..." and can be compared between
        // hosts that live in different directories.
        const std::string r = p.substr(t.root().size() + 1);
        out[r] = t.read(r);
    }
    return out;
}

// The entries of a journal: "SITE\tNAME" for a job, "SITE\tNAME\tSTEP"
// for a step of it.
std::set<std::string> journal_of(const HostTree& t, const std::string& rel) {
    // A missing journal and an empty one both give an empty set; a caller that needs the
    // difference must test for the file itself.
    std::set<std::string> out;
    if (!t.exists(rel)) return out;
    for (const auto& n : testing_support::journal_notes(t.read(rel)))
        out.insert(n.step.empty() ? n.site + "\t" + n.name : n.site + "\t" + n.name + "\t" + n.step);
    return out;
}

// A leftover kept under a numbered name must be named in the error log:
// "Leftover work file >OLD< kept as >...NAME< !".
bool kept_with_log_line(const std::string& errlog, const std::string& rel) {
    // Only the end of the line is compared with the base name, because the log shows the path in
    // the program's own form and not as a path of the tree. For morvik.001 the line has to end in
    // "morvik.001< !".
    for (const auto& line : split(errlog, "\r\n")) {
        const std::string tail = base_name(rel) + "< !";
        if (contains(line, "Leftover work file >") && contains(line, "< kept as >") && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// Accepts the stem, a dot and exactly three digits: "morvik.001" passes for the stem "morvik",
// while "morvik.1" and "morvik.log" do not. The length test comes first, so the substr behind the
// dot is always in range.
bool numbered(const std::string& name, const std::string& stem) {
    static const std::regex three("[0-9]{3}");
    return name.size() == stem.size() + 4 && name.compare(0, stem.size() + 1, stem + ".") == 0 &&
           std::regex_match(name.substr(stem.size() + 1), three);
}

// Lines of a CR LF text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) { return split(text, "\r\n"); }

// Removes one line that begins with `start` from `lines`; the number behind
// its last `len_key` (-1 without one), or -2 when no line begins so.
long long remove_one(std::vector<std::string>& lines, const std::string& start, const std::string& len_key) {
    // Only the first matching line goes, so one call takes back one surplus record and leaves the
    // others to be compared.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->compare(0, start.size(), start) != 0) continue;
        long long len = -1;
        // Searches from the right, so the same text in an earlier field cannot be taken for the
        // length. From "Len: <100>" stoll reads 100 and stops at the bracket.
        const size_t at = it->rfind(len_key);
        if (at != std::string::npos) len = std::stoll(it->substr(at + len_key.size()));
        lines.erase(it);
        return len;
    }
    return -2;
}

// Lowers the total of `user` in the total lines by `by`.
void lower_total(std::vector<std::string>& lines, const std::string& head, const std::string& tail_key,
                 long long by) {
    // Every line with this head is changed, not just the first. Example: head "Total:   U: <joe>
    // ", key "Sum: <" and by 30 turn "Sum: <130>" into "Sum: <100>".
    for (auto& l : lines) {
        if (l.compare(0, head.size(), head) != 0) continue;
        const size_t at = l.rfind(tail_key);
        if (at == std::string::npos) continue;
        const size_t num = at + tail_key.size();
        // Finds the end of the old number, so that whatever follows it, such as the closing
        // bracket, is kept when the new number has fewer digits.
        size_t end = num;
        while (end < l.size() && (std::isdigit(static_cast<unsigned char>(l[end])) || l[end] == '-')) ++end;
        const long long v = std::stoll(l.substr(num, end - num)) - by;
        l = l.substr(0, num) + std::to_string(v) + l.substr(end);
    }
}

std::string show(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "    | " + l + "\n";
    return out;
}

// ---- Morvik

struct MorvikState {
    // Contents are keyed by path relative to the tree. The logs are stored with their dates
    // replaced, since two runs never share the same times.
    Files spool, admin;
    std::string counter, amounts, errlog;
    std::vector<std::string> bounces, sent;
};

MorvikState morvik_state(const MorvikHost& t) {
    MorvikState s;
    s.spool = files_below(t, "c/waffle/spool");
    s.admin = files_below(t, "c/waffle/admin");
    s.counter = t.read("c/waffle/morvik/counter");
    s.amounts = undate(t.read("c/waffle/admin/mailadm"));
    s.errlog = undate(t.read("c/waffle/admin/morvik.log"));
    s.bounces = split(t.read("c/calls.log"), "--end--\n");
    s.sent = split(t.read("c/sent.log"), "--end--\n");
    return s;
}

// The bool picks the entry: 0 for the plain host, 1 for the spanning one. The first call runs both
// hosts, whichever is asked for; later calls only return the stored snapshot.
const MorvikState& clean_morvik(bool spanning) {
    static const MorvikState clean[2] = {[] {
        MorvikHost t;
        t.run_morvik("");
        return morvik_state(t);
    }(), [] {
        MorvikHost t(true);
        t.run_morvik("");
        return morvik_state(t);
    }()};
    return clean[spanning];
}

// Taken from hosts on which nothing was run, so these are the job files as the constructor wrote
// them. A kept leftover may be such an untouched version.
const Files& original_morvik_spool(bool spanning) {
    static const Files spool[2] = {files_below(MorvikHost(), "c/waffle/spool"),
                                   files_below(MorvikHost(true), "c/waffle/spool")};
    return spool[spanning];
}

// The accounting log after removing the second records of jobs in hand.
std::vector<std::string> amounts_without_redone(const std::string& amounts, const std::set<std::string>& in_hand,
                                                const std::string& clean, std::vector<std::string>& problems) {
    // Works on a copy of the lines, while the counting below uses the full text, so removing a
    // record for one job does not change the counts of the next.
    std::vector<std::string> lines = lines_of(amounts);
    for (const auto& job : MorvikHost::jobs()) {
        // A redone job may be charged under its rewritten address, so both forms are counted. When
        // the two are equal the second count is left out, or each record would count twice.
        const size_t now = count_of(amounts, job.record) + (job.again != job.record ? count_of(amounts, job.again) : 0);
        // The wanted number comes from the clean log and is not fixed at one: in the spanning host
        // jobs 0042 and 0046 have the same sender, recipient and site, so one prefix fits both.
        const size_t want = count_of(clean, job.record);
        if (now == want) continue;
        // Exactly one record too many is accepted, and only if the step "charged" of this job is
        // in hand. A missing record is a problem in any case.
        if (now != want + 1 || in_hand.count(job.site + "\t" + job.name + "\tcharged") == 0) {
            problems.push_back("accounting record of " + job.site + "/" + job.name + " " + std::to_string(now) +
                               " times, wanted " + std::to_string(want));
            continue;
        }
        // The form with the rewritten address is tried first, because that one can only stem from
        // the second pass. Only if no line has it (-2) is a plain record removed.
        long long len = remove_one(lines, job.again, "Len: <");
        if (len == -2) len = remove_one(lines, job.record, "Len: <");
        const size_t user = job.record.find("U: <");
        // The record of job 0043 has "Laenge: <" and no "U: <" field, so its length comes back as
        // -1 and no total is touched.
        if (len > 0 && user != std::string::npos) {
            // Skips the four characters of "U: <" and stops before the bracket. In "DATE U: <joe>,
            // ..." the field starts at 5 and the bracket is at 12, so 12 - 5 - 4 = 3 characters,
            // "joe", are taken.
            const std::string name = job.record.substr(user + 4, job.record.find('>', user) - user - 4);
            lower_total(lines, "Total:   U: <" + name + "> ", "Sum: <", len);
        }
    }
    return lines;
}

// The site of an entry of the batcher's record ("== SITE LINE\n" and the
// article as sent) and the article.
std::string sent_site(const std::string& entry) { return entry.substr(3, entry.find(' ', 3) - 3); }
// Without a line feed npos + 1 wraps to 0 and the whole entry is returned.
std::string sent_text(const std::string& entry) { return entry.substr(entry.find('\n') + 1); }

// Entries of an article that went out as it is (its copy could not be
// made) stand for the clean run's entry of the same site and article.
std::vector<std::string> sent_as_clean(std::vector<std::string> sent, const std::vector<std::string>& clean,
                                       const HostTree& t) {
    for (auto& e : sent) {
        for (const auto& c : clean) {
            // The test articles carry their file name in the body: "body-2" belongs to
            // c/news/local/2. One character is read, so article files need one-character names.
            const size_t body = sent_text(c).find("body-");
            if (sent_site(c) != sent_site(e) || body == std::string::npos) continue;
            const std::string article = t.read("c/news/local/" + sent_text(c).substr(body + 5, 1));
            // Only an entry equal to the stored article, byte for byte, is replaced. A cut or
            // mixed-up article stays as it is and fails the later comparison.
            if (sent_text(e) == article) e = c;
        }
    }
    return sent;
}

}  // namespace

// The spanning host adds users to two lists and three jobs. Anything changed here also changes the
// clean snapshot, but the records in jobs() and the log entries in morvik_problems are written out
// by hand and have to be adapted with it.
MorvikHost::MorvikHost(bool spanning_group) : spanning(spanning_group) {
    write("c/waffle/system/static", "spool      : c:\\waffle\\spool\r\nuucpname   : hub\r\n");
    write("c/waffle/system/feeds", "site1 /batch\r\nsite2 /batch\r\n");
    write("c/waffle/admin/users.lst", "joe\r\nann\r\n");
    write("c/waffle/admin/site2.usr", spanning ? "amy\r\nwally\r\n" : "amy\r\n");
    write("c/waffle/admin/mailwall.usr", spanning ? "eve\r\nwalt\r\nwally\r\n" : "eve\r\n");
    write("c/waffle/admin/mailwall.adr", "evil.org\r\n");
    write("c/waffle/admin/mailadm", AMOUNT_LOG_OLD);
    write("c/waffle/morvik/morvik.cfg", "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                        "c:\\waffle\\morvik\\counter\r\nEXTENDED\r\n\r\n");
    write("c/waffle/morvik/sites.lst", "site1\r\nsite2#site2.net##s2news\r\n");
    // Job 0040 lies below this number and the others above it. Neither jobs() nor the expected log
    // entries name job 0040.
    write("c/waffle/morvik/counter", "41\r\n");

    const std::string s1 = "c/waffle/spool/site1/", s2 = "c/waffle/spool/site2/";
    const std::string cmd = crlf("S D.0001 X.0001 joe - D.0001 0666\n");
    auto job = [&](const std::string& dir, const std::string& n, const std::string& x, const std::string& d) {
        write(dir + n + ".xqt", x);
        write(dir + n + ".dat", d);
        write(dir + n + ".cmd", cmd);
    };
    // Each case differs by user and recipient: 0042 gets a rewritten sender domain, 0043 comes
    // from outside, 0044 is refused, and 0045 is rewritten to the domain that sites.lst gives for
    // site2.
    job(s1, "0040", xqt("joe", "old@hub.org"), dat("joe@hub.org", "old@hub.org", "an old job\n"));
    job(s1, "0042", xqt("joe", "bob@hub.org"), dat("joe@hub.org", "bob@hub.org", "Body names joe@hub.org.\n"));
    job(s1, "0043", xqt("uucp", "ann"), dat("Far <far@else.net>", "ann@hub.org", "routed in\n"));
    job(s1, "0044", xqt("eve", "boss@evil.org"), dat("eve@hub.org", "boss@evil.org", "to the wall\n"));
    job(s2, "0045", xqt("amy", "carl@hub.org"), dat("amy@hub.org", "carl@hub.org", "for site2\n"));
    // walt stands only in mailwall.usr, while wally stands in site2.usr as well. The expected log
    // entries therefore name job 48 but not job 47.
    if (spanning) {
        job(s1, "0046", xqt("joe", "bob@hub.org"), dat("joe@hub.org", "bob@hub.org", "again for bob\n"));
        job(s2, "0047", xqt("walt", "carl@hub.org"), dat("walt@hub.org", "carl@hub.org", "walt passes\n"));
        job(s2, "0048", xqt("wally", "carl@hub.org"), dat("wally@hub.org", "carl@hub.org", "wally passes\n"));
    }

    write("c/news/local/1", crlf("Path: hub!joe\nFrom: joe@hub.org\nSubject: a\nOrganization: Hub\n\nbody-1 joe@hub.org\n"));
    write("c/news/local/2", crlf("Path: far!x\nFrom: x@else.org\nSubject: b\nOrganization: Else\n\nbody-2\n"));
    write("c/news/local/3", crlf("Path: hub!y\nFrom: y@else.org\nSubject: c\nOrganization: Else\n\nbody-3\n"));
    write("c/waffle/spool/batch/site1", "c:/news/local/1\r\nc:/news/local/2\r\n");
    // Two copies for site2: one flush makes both durable.
    write("c/waffle/spool/batch/site2", "c:/news/local/3\r\nc:/news/local/2\r\n");
    mkdir("c/waffle/spool/mvkspool/site1");
    mkdir("c/waffle/spool/mvkspool/site2");

    // These are host paths, written into the shell scripts. The batch script also drops the two
    // characters "c:" of each line, so "c:/news/local/1" is read from below the tree's own c
    // directory.
    const std::string calls = path("c/calls.log"), sent = path("c/sent.log");
    // The braces send the arguments, the mail text and the end mark through one redirection that
    // appends. A repeated call thus adds a second entry, which the bounce check can count.
    script("bin/rmail.exe", "{ printf 'rmail.exe'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; cat; "
                            "echo '--end--'; } >> " + calls + "\n");
    // The batcher sends what each site's batch file names and empties it.
    script("bin/batch.exe", "cd batch || exit 0\n"
                            "for f in site1 site2; do\n"
                            "  [ -f \"$f\" ] || continue\n"
                            "  tr -d '\\r' < \"$f\" | while IFS= read -r line; do\n"
                            "    [ -n \"$line\" ] || continue\n"
                            "    { echo \"== $f $line\"; cat \"" + path("c") + "${line#??}\" 2>/dev/null || "
                            "echo '(missing)'; echo '--end--'; } >> " + sent + "\n"
                            "  done\n"
                            "  : > \"$f\"\n"
                            "done\n");
}

RunResult MorvikHost::run_morvik(const std::string& fault, const std::string& count_file,
                                 const std::map<std::string, std::string>& extra) const {
    // Paths are given in DOS form because the program under test reads them; the fault settings
    // added below use host paths or plain values.
    std::map<std::string, std::string> env = {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                                              {"WAFADMIN", "c:\\waffle\\admin\\morvik.log"},
                                              {"WAFDOMAIN", "hub.org"},
                                              {"WAFSUBDOMAIN", "sub.hub.org"},
                                              {"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"}};
    // Without a fault the variable is not set at all. The clean snapshots, the operation count and
    // the traces use this case.
    if (!fault.empty()) env["MVK_FAULT"] = fault;
    if (!count_file.empty()) env["MVK_FAULT_COUNT"] = count_file;
    if (group_files > 0) {
        env["MVK_FAULT_GROUP"] = std::to_string(group_files);
        // Small groups are flushed with one flush of their file system on
        // any test machine, so that kills fall before and after that flush.
        env["MVK_FAULT_SYNCFS"] = "together";
    }
    env["MVK_FAULT_NOTES"] = "1";
    // Comes last, so a caller can replace any setting above, including the fault itself.
    for (const auto& [k, v] : extra) env[k] = v;
    return run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, env);
}

// Names are in upper case as in the journal, although the files are written in lower case; the
// keys built from them are compared exactly. `record` and `again` stop before the length, so they
// fit whatever the size of the mail.
const std::vector<MorvikHost::Job>& MorvikHost::jobs() {
    static const std::vector<Job> all = {
        {"site1", "0042.XQT", "DATE U: <joe>, M: <bob@hub.org>, S: <site1>, Len: <",
         "DATE U: <joe>, M: <bob@sub.hub.org>, S: <site1>, Len: <", false},
        {"site1", "0043.XQT", "DATE From: <Far <far@else.net>>, To: <ann>, Laenge: <",
         "DATE From: <Far <far@else.net>>, To: <ann>, Laenge: <", false},
        {"site1", "0044.XQT", "DATE U: <eve>, M: <boss@evil.org>, S: <site1>, Len: <",
         "DATE U: <eve>, M: <boss@evil.org>, S: <site1>, Len: <", true},
        {"site2", "0045.XQT", "DATE U: <amy>, M: <carl@hub.org>, S: <site2>, Len: <",
         "DATE U: <amy>, M: <carl@site2.net>, S: <site2>, Len: <", false},
    };
    return all;
}

int morvik_operations(int group_files) {
    // One count for each group size, because the size changes the settings of the run. A new size
    // costs one full run, a known one only a lookup.
    static std::map<int, int> counted;
    auto it = counted.find(group_files);
    if (it == counted.end()) {
        MorvikHost t;
        t.group_files = group_files;
        t.run_morvik("", t.path("count"));
        it = counted.emplace(group_files, std::stoi(t.read("count"))).first;
    }
    return it->second;
}

// Has to be asked between the faulted run and the rerun, as the answer rests on the journal the
// fault left behind.
std::set<std::string> morvik_jobs_in_hand(const MorvikHost& t) {
    // Without a journal the run finished (or had not begun): nothing is redone.
    if (!t.exists("c/waffle/admin/morvik.jnl")) return {};
    const std::set<std::string> noted = journal_of(t, "c/waffle/admin/morvik.jnl");
    std::string traces = t.read("c/calls.log");
    for (const auto& [rel, content] : files_below(t, "c/waffle/admin")) traces += undate(content);
    std::set<std::string> out;
    for (const auto& job : MorvikHost::jobs()) {
        const std::string key = job.site + "\t" + job.name;
        // An entry without a step means that the job as a whole is done, so the rerun does not
        // touch it.
        if (noted.count(key) != 0) continue;
        // The one refused job is the only one that reaches rmail.exe.
        if (job.refused && t.exists("c/calls.log") && noted.count(key + "\tnoticed") == 0)
            out.insert(key + "\tbounced");
    }
    return out;
}

// An empty result means that the state is accepted. `in_hand` allows certain things to be there
// twice, and `full` relaxes the checks of the articles and the log entries but not those of the
// files, the counter or the accounting.
std::vector<std::string> morvik_problems(const MorvikHost& t, const std::set<std::string>& in_hand, bool full) {
    const MorvikState& clean = clean_morvik(t.spanning);
    const MorvikState now = morvik_state(t);
    std::vector<std::string> p;
    std::set<std::string> jobs;
    // Cuts the step off, so several steps of one job count as one: "site1\t0044.XQT\tbounced"
    // becomes "site1\t0044.XQT".
    for (const auto& step : in_hand) jobs.insert(step.substr(0, step.rfind('\t')));
    if (jobs.size() > 1) p.push_back("more than one job in hand at the fault: " + std::to_string(jobs.size()));

    // Job files, batch files, the temporary news spool: as after a clean run.
    for (const auto& [rel, content] : clean.spool) {
        auto it = now.spool.find(rel);
        if (it == now.spool.end())
            p.push_back("missing: " + rel);
        else if (it->second != content)
            p.push_back("content of " + rel + ":\n" + it->second + "\nwanted:\n" + content);
    }
    // Beyond that only kept leftovers, each named in the error log.
    for (const auto& [rel, content] : now.spool) {
        if (clean.spool.count(rel) != 0) continue;
        const std::string name = base_name(rel);
        if (!numbered(name, "morvik")) {
            p.push_back("left behind: " + rel);
            continue;
        }
        if (!kept_with_log_line(now.errlog, rel)) p.push_back("kept without a log line: " + rel);
        if (dir_name(rel).find("/batch") != std::string::npos) continue;  // an old batch list
        // In a site's spool: a whole version of one of its job files.
        bool known = false;
        // A leftover may be the file before the run or after it, but nothing between the two. A
        // half-written file matches neither version and is reported below.
        for (const auto& [orel, ocontent] : original_morvik_spool(t.spanning))
            known |= dir_name(orel) == dir_name(rel) && ocontent == content;
        for (const auto& [crel, ccontent] : clean.spool)
            known |= dir_name(crel) == dir_name(rel) && ccontent == content;
        if (!known) p.push_back("kept file " + rel + " is no version of a job file:\n" + content);
    }
    // Only names are judged here; the contents of the accounting log and the error log are checked
    // separately. A journal that is still there also counts as left behind unless a clean run
    // leaves one.
    for (const auto& [rel, content] : now.admin) {
        if (clean.admin.count(rel) != 0 || rel == "c/waffle/admin/morvik.log") continue;
        if (!numbered(base_name(rel), "tmpmadm"))
            p.push_back("left behind: " + rel);
        else if (!kept_with_log_line(now.errlog, rel))
            p.push_back("kept without a log line: " + rel);
    }
    if (now.counter != clean.counter) p.push_back("counter " + now.counter + ", wanted " + clean.counter);

    // Every accounting record once (a job in hand: at most twice), totals to match.
    std::vector<std::string> amounts = amounts_without_redone(now.amounts, in_hand, clean.amounts, p);
    // Compares line by line and in order, so a record in the wrong place fails as well as a wrong
    // total. The message shows the log as it was before any record was removed.
    if (amounts != lines_of(clean.amounts))
        p.push_back("accounting log:\n" + show(lines_of(now.amounts)) + "wanted:\n" + show(lines_of(clean.amounts)));

    // Each bounce once (the refused job in hand: at most twice).
    bool refused_in_hand = false;
    for (const auto& job : MorvikHost::jobs())
        refused_in_hand |= job.refused && in_hand.count(job.site + "\t" + job.name + "\tbounced") != 0;
    std::multiset<std::string> want(clean.bounces.begin(), clean.bounces.end()),
        got(now.bounces.begin(), now.bounces.end());
    // Goes through the distinct texts, so each bounce is reported once at most. With one wanted,
    // two pass only while the refused job is in hand; none at all is always a problem.
    for (const auto& b : std::set<std::string>(want.begin(), want.end())) {
        const size_t n = got.count(b), w = want.count(b);
        if (n != w && !(refused_in_hand && n == w + 1)) p.push_back("bounce " + std::to_string(n) + " times:\n" + b);
    }
    // The loop above sees only texts that the clean run has too, so a cut or altered bounce is
    // caught here.
    for (const auto& b : got)
        if (want.count(b) == 0) p.push_back("unknown bounce:\n" + b);

    // Each article batched once, as a clean run batches it (after a full
    // disk: or as it is, when its copy could not be made).
    const std::vector<std::string> sent = full ? sent_as_clean(now.sent, clean.sent, t) : now.sent;
    // Multisets ignore the order of the articles but not their number, so a lost article and one
    // sent twice both fail.
    if (std::multiset<std::string>(sent.begin(), sent.end()) !=
        std::multiset<std::string>(clean.sent.begin(), clean.sent.end())) {
        std::string got_s, want_s;
        for (const auto& e : now.sent) got_s += e + "--end--\n";
        for (const auto& e : clean.sent) want_s += e + "--end--\n";
        p.push_back("batched articles:\n" + got_s + "wanted:\n" + want_s);
    }

    // The admin log names each rewritten and each refused job once (a full
    // disk costs lines of the error log, and the run says so).
    std::vector<std::string> entries = {
        "Job: 42 -- Sender: joe\r\n                     site1: hub.org  ->  sub.hub.org\r\n",
        "Job: 45 -- Sender: amy\r\n                     site2: hub.org  ->  site2.net\r\n",
        "Job: 44 -- Sender: eve\r\n                     Mail refused (WALL) : boss@evil.org\r\n"};
    // The spanning host runs two more jobs that are rewritten, so their entries are expected as
    // well.
    if (t.spanning) {
        entries.push_back("Job: 46 -- Sender: joe\r\n                     site1: hub.org  ->  sub.hub.org\r\n");
        entries.push_back("Job: 48 -- Sender: wally\r\n                     site2: hub.org  ->  site2.net\r\n");
    }
    for (const std::string& entry : entries) {
        const size_t n = count_of(now.errlog, entry);
        // After a full disk any number is accepted, since the log itself may have lost lines.
        if (!full && n != 1) p.push_back("admin log holds " + std::to_string(n) + " times: " + entry);
    }
    return p;
}

// ---- Telvarn

namespace {

struct TelvarnState {
    Files spool, admin;
    std::string maillog, errlog;
};

TelvarnState telvarn_state(const TelvarnHost& t) {
    TelvarnState s;
    s.spool = files_below(t, "c/waffle/spool");
    s.admin = files_below(t, "c/waffle/admin");
    s.maillog = undate(t.read("c/waffle/admin/mailcnt"));
    s.errlog = undate(t.read("c/waffle/admin/telvarn"));
    return s;
}

// The fault-free run happens at the first call only. The snapshot is held by value and outlives
// the host it came from.
const TelvarnState& clean_telvarn() {
    static const TelvarnState clean = [] {
        TelvarnHost t;
        t.run_telvarn("");
        return telvarn_state(t);
    }();
    return clean;
}

// Taken before any run, because the check demands that Telvarn leaves the spool exactly as it
// found it.
const Files& original_telvarn_spool() {
    static const Files spool = [] {
        TelvarnHost t;
        return files_below(t, "c/waffle/spool");
    }();
    return spool;
}

}  // namespace

TelvarnHost::TelvarnHost() {
    write("c/waffle/system/static",
          "node   : hub\r\nalias  : hub.org hub.uucp\r\nspool  : c:\\waffle\\spool\r\nwaffle : c:\\waffle\r\n");
    write("c/waffle/admin/mailcnt", MAIL_LOG_OLD);
    write("c/waffle/telvarn/telvarn.cfg", "c:\\waffle\\telvarn\\sites.lst\r\nc:\\waffle\\admin\\mailcnt\r\n\r\n");
    write("c/waffle/telvarn/sites.lst", "site1\r\nsite2\r\n");
    auto job = [&](const std::string& site, const std::string& n, const std::string& command,
                   const std::string& data) {
        const std::string dir = "c/waffle/spool/" + site + "/";
        write(dir + n + ".X", "U uucp remote\r\nF D.jobA" + n + "\r\n" + command + "\r\n");
        write(dir + n + ".D", data);
    };
    job("site1", "0001", "C rmail joe", "From: a@far.net\r\n\r\nhi\r\n");
    job("site1", "0002", "C rmail ann@hub.org", "From: Bea <bea@far.net>\r\nSubject: x\r\n\r\nhello\r\n");
    job("site1", "0003", "C rnews", "#! rnews 10\r\nnews\r\n");
    job("site2", "0004", "C rmail hub!bob", "From: c@far.net\r\n\r\nfor bob\r\n");
}

RunResult TelvarnHost::run_telvarn(const std::string& fault, const std::string& count_file,
                                   const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"}};
    if (!fault.empty()) env["MVK_FAULT"] = fault;
    if (!count_file.empty()) env["MVK_FAULT_COUNT"] = count_file;
    env["MVK_FAULT_NOTES"] = "1";
    // Applied last, so these values win; telvarn_trace passes its trace file this way.
    for (const auto& [k, v] : extra) env[k] = v;
    return run(TELVARN_SEAM_BIN, {"c:\\waffle\\telvarn\\telvarn.cfg"}, env);
}

const std::vector<TelvarnHost::Job>& TelvarnHost::jobs() {
    static const std::vector<Job> all = {
        {"site1", "0001.X", "DATE Site: site1, To: joe, From: ", "joe"},
        {"site1", "0002.X", "DATE Site: site1, To: ann, From: ", "ann"},
        {"site2", "0004.X", "DATE Site: site2, To: bob, From: ", "bob"},
    };
    return all;
}

// Counted once per process on a fault-free run and then reused, since every Telvarn host is built
// the same.
int telvarn_operations() {
    static const int n = [] {
        TelvarnHost t;
        t.run_telvarn("", t.path("count"));
        return std::stoi(t.read("count"));
    }();
    return n;
}

// Whatever the host looks like, no job counts as in hand. With this set telvarn_problems accepts
// no mail line twice.
std::set<std::string> telvarn_jobs_in_hand(const TelvarnHost&) { return {}; }

std::vector<std::string> telvarn_problems(const TelvarnHost& t, const std::set<std::string>& in_hand,
                                          bool any_order) {
    const TelvarnState& clean = clean_telvarn();
    const TelvarnState now = telvarn_state(t);
    std::vector<std::string> p;
    if (in_hand.size() > 1) p.push_back("more than one job in hand at the fault: " + std::to_string(in_hand.size()));
    // Compares names and contents with the untouched spool. Additional files are named one by one;
    // a missing or altered file shows only in the general message.
    if (now.spool != original_telvarn_spool()) {
        for (const auto& [rel, c] : now.spool)
            if (original_telvarn_spool().count(rel) == 0) p.push_back("left behind: " + rel);
        p.push_back("the spool changed");
    }
    for (const auto& [rel, content] : now.admin) {
        if (clean.admin.count(rel) != 0 || rel == "c/waffle/admin/telvarn") continue;
        if (!numbered(base_name(rel), "tmpmadm"))
            p.push_back("left behind: " + rel);
        else if (!kept_with_log_line(now.errlog, rel))
            p.push_back("kept without a log line: " + rel);
    }
    // Every mail line once (a job in hand: at most twice), totals to match.
    std::vector<std::string> lines = lines_of(now.maillog);
    for (const auto& job : TelvarnHost::jobs()) {
        const size_t n = count_of(now.maillog, job.line), w = count_of(clean.maillog, job.line);
        if (n == w) continue;
        // The key here is site and name without a step, unlike the keys used for Morvik. One line
        // too many is accepted only for a job in hand.
        if (n != w + 1 || in_hand.count(job.site + "\t" + job.name) == 0) {
            p.push_back("mail line of " + job.site + "/" + job.name + " " + std::to_string(n) + " times, wanted " +
                        std::to_string(w));
            continue;
        }
        const long long len = remove_one(lines, job.line, ", Len: ");
        // The surplus line has also raised the recipient's total, so its length is taken off
        // again. A length of -1 or 0 leaves the total alone.
        if (len > 0) lower_total(lines, "Total:   To: " + job.to + ",", "Sum: ", len);
    }
    std::vector<std::string> want = lines_of(clean.maillog);
    // Sorting both sides drops the order of the lines, while missing, surplus and altered lines
    // still show.
    if (any_order) {
        std::sort(lines.begin(), lines.end());
        std::sort(want.begin(), want.end());
    }
    if (lines != want)
        p.push_back("mail log:\n" + show(lines_of(now.maillog)) + "wanted:\n" + show(lines_of(clean.maillog)));
    return p;
}

// Searches the whole c tree for numbered names of either program, whether or not the error log
// names them.
std::vector<std::string> kept_leftovers(const HostTree& t) {
    std::vector<std::string> out;
    for (const auto& [rel, content] : files_below(t, "c"))
        if (numbered(base_name(rel), "morvik") || numbered(base_name(rel), "tmpmadm")) out.push_back(rel);
    return out;
}

std::vector<std::string> full_disk_report_problems(const RunResult& r, bool nonzero, const std::string& cause) {
    std::vector<std::string> p;
    // The seam's notes on the error output tell whether a write was refused at all. Without one
    // there is nothing the program had to report, and the result is empty.
    if (!contains(r.err, "fault seam: no room for ") && !contains(r.err, "fault seam: refused "))
        return p;  // nothing was refused
    bool named = false;
    // One line is enough, but it must hold both the full wording with the cause and something that
    // looks like a file name: a DOS path or a name in angle brackets.
    for (const auto& line : split(r.out, "\n"))
        named |= contains(line, "could not be written (" + cause + "), the run is not complete !") &&
                 (contains(line, ":\\") || contains(line, ">"));
    if (!named) p.push_back("no message names the file and the cause (" + cause + "):\n" + r.out);
    if (nonzero && r.status == 0) p.push_back("status 0 after a write was refused");
    return p;
}

namespace {

std::vector<TracedOp> trace_of(const std::string& text) {
    std::vector<TracedOp> out;
    for (const auto& line : split(text, "\n")) {
        // Only the first two spaces divide the line, so the path may hold spaces itself: "7 open
        // /x y" gives 7, "open" and "/x y". Lines with fewer than two spaces are skipped.
        const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        out.push_back(TracedOp{std::stoi(line.substr(0, a)), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

}  // namespace

std::vector<TracedOp> morvik_trace(const std::map<std::string, std::string>& extra, bool spanning) {
    MorvikHost t(spanning);
    std::map<std::string, std::string> env = extra;
    // Set after copying `extra`, so the trace always goes to this host's own file, which is read
    // back below.
    env["MVK_FAULT_TRACE"] = t.path("trace");
    t.run_morvik("", "", env);
    std::string text = t.read("trace");
    // Host paths below the tree, as "c/waffle/...".
    std::vector<TracedOp> ops = trace_of(text);
    // The comparison includes the slash, so a neighbouring directory whose name merely starts like
    // the root is left alone. With the root "/t/h" the path "/t/h/c/x" becomes "c/x"; paths
    // outside the tree stay whole.
    for (auto& op : ops)
        if (op.host.compare(0, t.root().size() + 1, t.root() + "/") == 0) op.host = op.host.substr(t.root().size() + 1);
    return ops;
}

std::vector<TracedOp> telvarn_trace() {
    TelvarnHost t;
    t.run_telvarn("", "", {{"MVK_FAULT_TRACE", t.path("trace")}});
    std::vector<TracedOp> ops = trace_of(t.read("trace"));
    // Each trace comes from a new host with its own root, so only paths relative to it can be
    // compared between runs.
    for (auto& op : ops)
        if (op.host.compare(0, t.root().size() + 1, t.root() + "/") == 0) op.host = op.host.substr(t.root().size() + 1);
    return ops;
}

}  // namespace reliability
