// gentree.cpp - writes a synthetic Waffle host tree for the benchmark.
//
//   gentree --out DIR --sites N --jobs M --articles K [--seed S]
//           [--refused P] [--large KIB]
//
// DIR/c is drive C: of a hub with N sites: the static and feeds files, the
// user files and the mail wall files, Morvik's and Telvarn's configurations
// and site lists, the counter file, and per site M mail jobs as Morvik sees
// them (NNNN.xqt/.dat/.cmd), M incoming jobs as Telvarn sees them
// (NNNN.x/.d) and a news batch file naming K articles of the news spool.
// Every text file has CR LF line ends.  The same arguments give the same
// tree, byte for byte.  --refused P makes P per cent of each site's mail
// jobs (evenly spaced) mail of wall users to a wall address, which the mail
// wall refuses, and no other wall jobs; without it one job in 500 is
// refused and one passed.  --large KIB gives every mail an attachment of
// about KIB KiB.  DIR/lists holds what the benchmark needs to know about
// the tree (host paths relative to DIR, one a line): morvik-read.lst and
// telvarn-read.lst, every file a run reads (its settings, the job files,
// the batch files and articles); morvik-sync.lst, the files a Morvik run
// rewrites (the jobs of site users, the batch files, the counter);
// morvik-copy.lst, the files it copies once (an article copied to the
// temporary news spool, the data file of a refused job into its bounce);
// and counts.txt (expected results, among them charged_jobs, the mail jobs
// charged to the accounting log, and rmail_starts, two per refused job).
//
// A tool, not part of the programs: it writes host files directly.  It
// refuses a DIR that already holds a tree, names the file and the cause
// when a write fails (exit status 1) and prints a one-line summary.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Deterministic random numbers (splitmix64): the same seed gives the same
// tree on every machine, whatever the standard library's distributions do.

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    long between(long lo, long hi) { return lo + static_cast<long>(below(static_cast<uint64_t>(hi - lo + 1))); }
    bool per_mille(unsigned share) { return below(1000) < share; }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Log-normal: median * e^(sigma * standard normal), Box-Muller.
    long lognormal(double median, double sigma) {
        double u1 = unit(), u2 = unit();
        if (u1 < 1e-12) u1 = 1e-12;
        double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
        return static_cast<long>(median * std::exp(sigma * z));
    }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
    uint64_t state_;
};

// ---------------------------------------------------------------------------
// Output: every file below DIR goes through here, so that the summary and
// the error messages are right.

class Out {
public:
    explicit Out(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    void dir(const std::string& rel) const {
        std::error_code ec;
        fs::create_directories(root_ + "/" + rel, ec);
        if (ec) fail(rel, ec.message());
    }
    // Writes a file of the host tree (counted in the summary).
    void file(const std::string& rel, std::string_view content) {
        put(rel, content);
        ++files_;
        bytes_ += static_cast<long long>(content.size());
    }
    // Writes a file of the benchmark's own lists (not part of the tree).
    void meta(const std::string& rel, std::string_view content) const { put(rel, content); }

    long files() const { return files_; }
    long long bytes() const { return bytes_; }

    [[noreturn]] void fail(const std::string& rel, const std::string& cause) const {
        throw std::runtime_error("cannot write " + root_ + "/" + rel + ": " + cause);
    }

private:
    void put(const std::string& rel, std::string_view content) const {
        const std::string path = root_ + "/" + rel;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) fail(rel, std::strerror(errno));
        bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        int err = ok ? 0 : errno;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) fail(rel, std::strerror(err != 0 ? err : EIO));
    }

    std::string root_;
    long files_ = 0;
    long long bytes_ = 0;
};

// Appends one CR LF ended line.
void line(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n");
}

std::string cap(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// ---------------------------------------------------------------------------
// Names.  User names are a first name of at most 6 letters and two digits:
// no such name begins with another, so a user file accepts exactly the
// names it lists (its entries accept every name they begin with).

const std::vector<std::string> FIRST = {
    "joe",   "ann",   "carl",  "dora",   "emil",  "fritz", "greta", "hans",  "ines",   "jan",
    "karl",  "lena",  "max",   "nina",   "otto",  "paula", "rolf",  "sara",  "tom",    "uwe",
    "vera",  "willi", "xaver", "yvonne", "zora",  "anton", "berta", "clara", "dieter", "erika",
    "frank", "gisela", "heinz", "ida",   "jonas", "klaus", "lotte", "moritz", "nora",  "oskar"};
const std::vector<std::string> SURNAME = {"Miller", "Schmidt", "Weber", "Wagner", "Becker", "Hoffmann",
                                          "Koch",   "Richter", "Klein", "Wolf",   "Neumann", "Braun"};
const std::vector<std::string> NATO = {"alpha",  "bravo",  "charlie", "delta",   "echo",    "foxtrot", "golf",
                                       "hotel",  "india",  "juliet",  "kilo",    "lima",    "mike",    "november",
                                       "oscar",  "papa",   "quebec",  "romeo",   "sierra",  "tango",   "uniform",
                                       "victor", "whiskey", "xray",   "yankee",  "zulu"};
const std::vector<std::string> FAR_USERS = {"fred", "mary", "bob", "alice", "peter", "susan", "ken", "lisa"};
const std::vector<std::string> FAR_HOSTS = {"faraway.example.org", "uni-x.example.edu", "netcom.example.com",
                                            "mailbox.example.com", "kiste.example.de"};
const std::vector<std::string> WALL_ADDRESSES = {"ceo@rival.example.com", "press@newspaper.example"};
const std::vector<std::string> GROUPS = {"general", "sysops", "forsale", "techtalk", "uucp", "test"};

constexpr int HUB_USERS = 30;
constexpr int WALL_USERS = 3;
constexpr int MAX_SITES = 1000;
constexpr int USER_POOL = 3600;  // site users' names; the hub's users come after them

std::string user_name(int index) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", (index / static_cast<int>(FIRST.size())) % 100);
    return FIRST[static_cast<size_t>(index) % FIRST.size()] + digits;
}

// "Joe Weber" for joe07 (or for joe@host).
std::string real_name(const std::string& user) {
    size_t letters = 0;
    while (letters < user.size() && user[letters] >= 'a' && user[letters] <= 'z') ++letters;
    std::string first = user.substr(0, letters);
    return cap(first) + " " + SURNAME[user.size() % SURNAME.size()];
}

// Site names: letters only (Telvarn takes a job's data file number from the
// first digit of its "F D.<site>NNNN" line), at most 9 characters, unique.
std::string site_name(int i) {
    std::string name = NATO[static_cast<size_t>(i) % NATO.size()];
    int round = i / static_cast<int>(NATO.size());
    if (round == 0) return name;
    // Up to 300 sites one letter after at most 7 of the name; beyond, two
    // after at most 6 (the first of them "a" or "b"), so that no name is
    // another's and each fits a DOS directory name.
    if (round < 12) {
        if (name.size() > 7) name.resize(7);
        return name + static_cast<char>('a' + round - 1);
    }
    if (name.size() > 6) name.resize(6);
    return name + static_cast<char>('a' + round / 26) + static_cast<char>('a' + round % 26);
}

// ---------------------------------------------------------------------------
// The hub's sites and users.

enum class Kind { plain, own_domain, news_path };

struct Site {
    std::string name;
    Kind kind = Kind::plain;
    std::string domain;   // own second domain, own-domain sites
    std::string newpath;  // new news path, news-path sites
    std::vector<std::string> users;
};

struct Hub {
    std::vector<Site> sites;
    std::vector<std::string> hub_users;   // local users of the hub, in no user file
    std::vector<std::string> wall_users;  // listed in mailwall.usr
    std::set<std::string> general_users;  // users.lst: the users of the plain sites
};

// Twelve users a site up to 300 sites; more sites share the pool of names.
int users_per_site(int sites) { return sites <= 300 ? 12 : std::max(3, USER_POOL / sites); }

Hub make_hub(int n) {
    Hub hub;
    const int per_site = users_per_site(n);
    for (int i = 0; i < n; ++i) {
        Site s;
        s.name = site_name(i);
        s.kind = static_cast<Kind>(i % 3);
        if (s.kind != Kind::plain) s.domain = s.name + ".example.net";
        if (s.kind == Kind::news_path) s.newpath = s.name;
        for (int j = 0; j < per_site; ++j) s.users.push_back(user_name(i * per_site + j));
        if (s.kind == Kind::plain) hub.general_users.insert(s.users.begin(), s.users.end());
        hub.sites.push_back(s);
    }
    for (int j = 0; j < HUB_USERS; ++j) hub.hub_users.push_back(user_name(USER_POOL + j));
    for (int j = 1; j <= WALL_USERS; ++j) hub.wall_users.push_back("troll0" + std::to_string(j));
    return hub;
}

// Whether the user file that applies to the site accepts `user`.
bool site_accepts(const Hub& hub, const Site& site, const std::string& user) {
    if (site.kind == Kind::plain) return hub.general_users.count(user) != 0;
    for (const auto& u : site.users)
        if (u == user) return true;
    return false;
}

std::string far_address(Rng& rng) { return rng.pick(FAR_USERS) + "@" + rng.pick(FAR_HOSTS); }

// ---------------------------------------------------------------------------
// Text: pools of wrapped prose and of uuencoded lines, made once from the
// seed; mail and article bodies are drawn from them.

const std::vector<std::string> WORDS = {
    "the",     "modem",   "line",    "board",  "mail",    "news",     "message", "system",  "sysop",  "night",
    "call",    "file",    "upload",  "point",  "network", "feed",     "batch",   "queue",   "disk",   "drive",
    "today",   "again",   "because", "should", "would",   "could",    "think",   "really",  "still",  "about",
    "with",    "from",    "there",   "which",  "their",   "never",    "always",  "maybe",   "before", "after",
    "und",     "der",     "die",     "das",    "nicht",   "auch",     "noch",    "schon",   "wieder", "heute",
    "transfer", "config", "version", "problem", "answer", "question", "thanks",  "regards", "update", "archive"};

std::vector<std::string> prose_pool(Rng& rng, size_t count) {
    std::vector<std::string> pool;
    for (size_t i = 0; i < count; ++i) {
        std::string l;
        size_t width = static_cast<size_t>(rng.between(38, 74));
        while (l.size() < width) {
            std::string w = rng.pick(WORDS);
            if (l.empty() || rng.per_mille(60)) w = cap(w);
            if (!l.empty()) l += ' ';
            l += w;
            if (rng.per_mille(90)) l += rng.per_mille(500) ? "." : ",";
        }
        if (rng.per_mille(120)) l = "> " + l;
        pool.push_back(l);
    }
    return pool;
}

std::vector<std::string> uu_pool(Rng& rng, size_t count) {
    std::vector<std::string> pool;
    for (size_t i = 0; i < count; ++i) {
        std::string l = "M";
        for (int k = 0; k < 60; ++k) l += static_cast<char>('!' + rng.below(64));
        pool.push_back(l);
    }
    return pool;
}

struct Text {
    std::vector<std::string> prose;
    std::vector<std::string> uu;
    long large = 0;  // bytes of every mail's attachment (--large), 0: drawn
};

// A body of about `target` bytes: paragraphs of prose, now and then one long
// unwrapped line, and for big mails an uuencoded attachment.
void body(std::string& out, Rng& rng, const Text& text, long target, bool attachment,
          const std::string& signature) {
    const size_t start = out.size();
    auto size = [&] { return static_cast<long>(out.size() - start); };
    line(out, rng.per_mille(500) ? "Hello all," : "Hallo zusammen,");
    line(out, "");
    bool long_line = rng.per_mille(15);
    const long prose_end = attachment ? std::min(target, 1500L) : target;
    while (size() < prose_end) {
        long para = rng.between(2, 7);
        for (long k = 0; k < para && size() < prose_end; ++k) line(out, rng.pick(text.prose));
        if (long_line) {
            std::string l;
            while (l.size() < 300) l += rng.pick(text.prose) + " ";
            line(out, l);
            long_line = false;
        }
        line(out, "");
    }
    if (attachment) {
        line(out, "begin 644 archive.zip");
        while (size() < target) line(out, rng.pick(text.uu));
        line(out, "`");
        line(out, "end");
    }
    line(out, "-- ");
    line(out, signature);
}

long mail_body_size(Rng& rng, const Text& text, bool& attachment) {
    if (text.large > 0) {
        attachment = true;
        return rng.between(text.large * 3 / 4, text.large * 5 / 4);
    }
    attachment = rng.per_mille(5);
    if (attachment) return rng.between(50 * 1024, 200 * 1024);
    return std::clamp(rng.lognormal(2800.0, 0.55), 300L, 48L * 1024);
}

// ---------------------------------------------------------------------------
// Dates: December 2024 (the 1st was a Sunday).

std::string date_822(Rng& rng) {
    static const char* day[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    long d = rng.between(1, 28), h = rng.between(0, 23), m = rng.between(0, 59), s = rng.between(0, 59);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %ld Dec 2024 %02ld:%02ld:%02ld +0100", day[(d - 1) % 7], d, h, m, s);
    return buf;
}

std::string date_envelope(Rng& rng) {
    static const char* day[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    long d = rng.between(1, 28), h = rng.between(0, 23), m = rng.between(0, 59), s = rng.between(0, 59);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s Dec %2ld %02ld:%02ld:%02ld 2024", day[(d - 1) % 7], d, h, m, s);
    return buf;
}

// ---------------------------------------------------------------------------
// Mail messages: envelope line, 8 to 15 header lines, empty line, body.

struct Message {
    std::string envelope_from;  // "joe07" or an address
    std::string remote;         // "remote from ..." host
    std::string from_header;    // whole "From:" value
    std::string from_address;
    std::vector<std::string> to;
    std::string id;             // Message-ID local part
};

void mail_message(std::string& out, Rng& rng, const Text& text, const Message& m) {
    line(out, "From " + m.envelope_from + " " + date_envelope(rng) + " remote from " + m.remote);
    const std::string date = date_822(rng);
    std::vector<std::string> head;
    head.push_back("Received: by bighub.org (Waffle 1.65) id AA" + m.id + "; " + date);
    if (rng.per_mille(500))
        head.push_back("Received: from " + m.remote + " by bighub.uucp with UUCP; " + date);
    head.push_back("From: " + m.from_header);
    std::string to;
    for (const auto& r : m.to) to += (to.empty() ? "" : ", ") + r;
    head.push_back("To: " + to);
    head.push_back("Subject: " + std::string(rng.per_mille(400) ? "Re: " : "") + cap(rng.pick(WORDS)) + " " +
                   rng.pick(WORDS) + " " + rng.pick(WORDS));
    head.push_back("Date: " + date);
    head.push_back("Message-ID: <" + m.id + "." + std::to_string(rng.below(100000)) + "@bighub.org>");
    std::vector<std::string> optional = {
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
        "Content-Transfer-Encoding: 7bit",
        "X-Mailer: Waffle Mail 1.65",
        "Organization: Big Hub BBS, Mailbox +49 89 1234567",
        "Reply-To: " + m.from_address,
        "In-Reply-To: <" + std::to_string(rng.below(1000000)) + "@" + rng.pick(FAR_HOSTS) + ">",
        "Status: R",
        "X-Priority: 3 (Normal)",
        "Lines: " + std::to_string(rng.between(5, 90))};
    long want = rng.between(8, 15);
    while (static_cast<long>(head.size()) < want && !optional.empty()) {
        size_t k = rng.below(optional.size());
        head.push_back(optional[k]);
        optional.erase(optional.begin() + static_cast<long>(k));
    }
    for (const auto& h : head) line(out, h);
    line(out, "");
    bool attachment = false;
    long size = mail_body_size(rng, text, attachment);
    body(out, rng, text, size, attachment, real_name(m.envelope_from) + ", " + m.from_address);
}

// ---------------------------------------------------------------------------
// Everything the benchmark learns about the tree.

struct Lists {
    std::string morvik_read;   // settings, job files and articles a Morvik run reads
    std::string morvik_sync;   // files it rewrites (and syncs)
    std::string morvik_copy;   // files it copies once (article copies, bounces)
    std::string telvarn_read;  // settings and job files a Telvarn run reads
    std::map<std::string, long> counts;
};

void list(std::string& l, const std::string& rel) {
    l += rel;
    l += '\n';
}

// ---------------------------------------------------------------------------
// Configuration and host files.

constexpr const char* SPOOL = "c/waffle/spool";
constexpr const char* ADMIN = "c/waffle/admin";

void write_host_files(Out& out, const Hub& hub, Lists& lists) {
    for (const char* d : {"c/waffle/system", ADMIN, "c/waffle/morvik", "c/waffle/telvarn", SPOOL,
                          "c/waffle/spool/batch"})
        out.dir(d);
    std::string s;
    line(s, "spool      : c:\\waffle\\spool");
    line(s, "uucpname   : bighub");
    line(s, "node       : bighub");
    line(s, "alias      : bighub.org bighub.uucp");
    line(s, "waffle     : c:\\waffle");
    out.file("c/waffle/system/static", s);

    std::string feeds, morvik_sites, telvarn_sites, general;
    line(telvarn_sites, "# sites whose incoming mail is counted");
    for (const auto& site : hub.sites) {
        line(feeds, site.name + " /batch");
        line(telvarn_sites, site.name);
        std::string entry = site.name;
        if (site.kind != Kind::plain) entry += "#" + site.domain;
        if (site.kind == Kind::news_path) entry += "##" + site.newpath;
        line(morvik_sites, entry);
        std::string own;
        for (const auto& u : site.users) line(site.kind == Kind::plain ? general : own, u);
        if (site.kind != Kind::plain) out.file(std::string(ADMIN) + "/" + site.name + ".usr", own);
    }
    out.file("c/waffle/system/feeds", feeds);
    out.file(std::string(ADMIN) + "/users.lst", general);

    std::string wall_users, wall_adr;
    for (const auto& u : hub.wall_users) line(wall_users, u);
    for (const auto& a : WALL_ADDRESSES) line(wall_adr, a);
    out.file(std::string(ADMIN) + "/mailwall.usr", wall_users);
    out.file(std::string(ADMIN) + "/mailwall.adr", wall_adr);

    std::string cfg;
    line(cfg, "c:\\waffle\\admin\\users.lst");
    line(cfg, "c:\\waffle\\morvik\\sites.lst");
    line(cfg, "c:\\waffle\\morvik\\counter");
    line(cfg, "EXTENDED");
    line(cfg, "whole");
    out.file("c/waffle/morvik/morvik.cfg", cfg);
    out.file("c/waffle/morvik/sites.lst", morvik_sites);
    out.file("c/waffle/morvik/counter", "0\r\n");
    list(lists.morvik_sync, "c/waffle/morvik/counter");
    for (const char* f : {"c/waffle/morvik/morvik.cfg", "c/waffle/system/static", "c/waffle/morvik/counter",
                          "c/waffle/morvik/sites.lst", "c/waffle/system/feeds", "c/waffle/admin/users.lst",
                          "c/waffle/admin/mailwall.usr", "c/waffle/admin/mailwall.adr"})
        list(lists.morvik_read, f);
    for (const auto& site : hub.sites)
        if (site.kind != Kind::plain) list(lists.morvik_read, std::string(ADMIN) + "/" + site.name + ".usr");

    std::string tcfg;
    line(tcfg, "c:\\waffle\\telvarn\\sites.lst");
    line(tcfg, "c:\\waffle\\admin\\mailcnt");
    line(tcfg, "body");
    out.file("c/waffle/telvarn/telvarn.cfg", tcfg);
    out.file("c/waffle/telvarn/sites.lst", telvarn_sites);
    for (const char* f : {"c/waffle/telvarn/telvarn.cfg", "c/waffle/system/static", "c/waffle/telvarn/sites.lst"})
        list(lists.telvarn_read, f);
}

// ---------------------------------------------------------------------------
// Morvik's mail jobs of one site.

enum class MailKind { site_user, routed, hub_user, address_sender, news, wall_refused, wall_passed };

const char* kind_key(MailKind k) {
    switch (k) {
        case MailKind::site_user: return "rewritten_jobs";
        case MailKind::routed: return "routed_jobs";
        case MailKind::hub_user: return "hub_user_jobs";
        case MailKind::address_sender: return "address_sender_jobs";
        case MailKind::news: return "morvik_news_jobs";
        case MailKind::wall_refused: return "wall_refused_jobs";
        case MailKind::wall_passed: return "wall_passed_jobs";
    }
    return "?";
}

MailKind draw_mail_kind(Rng& rng) {
    long r = static_cast<long>(rng.below(1000));
    if (r < 450) return MailKind::site_user;
    if (r < 600) return MailKind::routed;
    if (r < 850) return MailKind::hub_user;
    if (r < 880) return MailKind::address_sender;
    return MailKind::news;
}

// Wall jobs sit at fixed, evenly spaced places: one refused and one passed
// per 500 jobs of a site, at least one of each from 4 jobs on.
std::map<long, MailKind> wall_places(long jobs) {
    std::map<long, MailKind> at;
    if (jobs < 4) return at;
    long each = std::max(1L, jobs / 500);
    for (long k = 0; k < 2 * each; ++k)
        at[(2 * k + 1) * jobs / (4 * each)] = k % 2 == 0 ? MailKind::wall_refused : MailKind::wall_passed;
    return at;
}

// With --refused: `percent` per cent of the jobs, evenly spaced, refused;
// no other wall jobs.
std::map<long, MailKind> refused_places(long jobs, long percent) {
    std::map<long, MailKind> at;
    for (long j = 0; j < jobs; ++j)
        if ((j + 1) * percent / 100 != j * percent / 100) at[j] = MailKind::wall_refused;
    return at;
}

std::vector<std::string> recipients(Rng& rng, const Hub& hub) {
    std::vector<std::string> to;
    long n = rng.per_mille(850) ? 1 : rng.between(2, 3);
    for (long k = 0; k < n; ++k)
        to.push_back(rng.per_mille(700) ? far_address(rng) : rng.pick(hub.hub_users) + "@bighub.org");
    return to;
}

struct MailJob {
    MailKind kind;
    std::string sender;  // the "U" line's user
    Message msg;
};

MailJob make_mail_job(Rng& rng, const Hub& hub, const Site& site, MailKind kind, const std::string& id) {
    MailJob job{kind, "", {}};
    Message& m = job.msg;
    m.id = id;
    m.remote = site.name;
    m.to = recipients(rng, hub);
    std::string local;
    switch (kind) {
        case MailKind::site_user: local = rng.pick(site.users); break;
        case MailKind::hub_user: local = rng.pick(hub.hub_users); break;
        case MailKind::wall_refused:
            local = rng.pick(hub.wall_users);
            m.to = {rng.pick(WALL_ADDRESSES)};
            break;
        case MailKind::wall_passed: local = rng.pick(hub.wall_users); break;
        case MailKind::routed:
        case MailKind::address_sender:
        case MailKind::news: break;
    }
    if (!local.empty()) {
        job.sender = local;
        m.envelope_from = local;
        m.from_address = local + "@bighub.org";
        m.from_header = rng.per_mille(500) ? real_name(local) + " <" + m.from_address + ">"
                                           : m.from_address + " (" + real_name(local) + ")";
    } else {
        m.from_address = far_address(rng);
        m.envelope_from = m.from_address;
        m.from_header = real_name(m.from_address) + " <" + m.from_address + ">";
        job.sender = kind == MailKind::routed ? "uucp" : kind == MailKind::news ? "news" : m.from_address;
    }
    return job;
}

std::string xqt_text(const MailJob& job, const std::string& number) {
    std::string x;
    line(x, "U " + job.sender + " bighub");
    line(x, "F " + number + ".dat");
    line(x, "I " + number + ".dat");
    line(x, "R " + (job.kind == MailKind::news ? std::string("news") : job.msg.from_address));
    std::string cmd = job.kind == MailKind::news ? "C rnews" : "C rmail";
    if (job.kind != MailKind::news)
        for (const auto& r : job.msg.to) cmd += " " + r;
    line(x, cmd);
    return x;
}

std::string cmd_text(const MailJob& job, const std::string& number) {
    std::string c;
    line(c, "S " + number + ".dat D.bighubB" + number + " " + job.sender + " - " + number + ".dat 0666");
    line(c, "S " + number + ".xqt X.bighubX" + number + " " + job.sender + " - " + number + ".xqt 0666");
    return c;
}

std::string news_batch_data(Rng& rng, const Text& text, const std::string& number) {
    std::string d;
    bool attachment = false;
    long size = mail_body_size(rng, text, attachment);
    line(d, "#! rnews " + std::to_string(size));
    line(d, "Path: bighub!not-for-mail");
    line(d, "From: news@bighub.org");
    line(d, "Newsgroups: bighub.general");
    line(d, "Subject: Batch " + number);
    line(d, "Message-ID: <" + number + ".batch@bighub.org>");
    line(d, "");
    body(d, rng, text, size, attachment, "news@bighub.org");
    return d;
}

void write_mail_jobs(Out& out, Rng& rng, const Text& text, const Hub& hub, const Site& site, long jobs,
                     long first_number, long stride, long refused, Lists& lists) {
    const std::string dir = std::string(SPOOL) + "/" + site.name;
    const auto walls = refused < 0 ? wall_places(jobs) : refused_places(jobs, refused);
    for (long j = 0; j < jobs; ++j) {
        const std::string number = std::to_string(first_number + j * stride);
        auto w = walls.find(j);
        MailKind kind = w != walls.end() ? w->second : draw_mail_kind(rng);
        MailJob job = make_mail_job(rng, hub, site, kind, number);
        std::string data;
        if (kind == MailKind::news)
            data = news_batch_data(rng, text, number);
        else
            mail_message(data, rng, text, job.msg);
        const std::string base = dir + "/" + number;
        out.file(base + ".xqt", xqt_text(job, number));
        out.file(base + ".dat", data);
        out.file(base + ".cmd", cmd_text(job, number));
        list(lists.morvik_read, base + ".xqt");
        list(lists.morvik_read, base + ".dat");
        if (kind == MailKind::site_user && !site_accepts(hub, site, job.sender))
            throw std::logic_error("site user not accepted: " + job.sender);
        if (kind == MailKind::site_user) {
            list(lists.morvik_sync, base + ".xqt");
            list(lists.morvik_sync, base + ".dat");
        }
        if (kind == MailKind::wall_refused) {
            list(lists.morvik_copy, base + ".dat");
            lists.counts["rmail_starts"] += 2;  // the wall alias and the sender
        }
        if (kind != MailKind::news) ++lists.counts["charged_jobs"];
        ++lists.counts[kind_key(kind)];
        ++lists.counts["mail_jobs"];
        lists.counts["max_job"] = std::max(lists.counts["max_job"], first_number + j * stride);
    }
}

// ---------------------------------------------------------------------------
// Telvarn's incoming jobs of one site.

std::string incoming_recipient(Rng& rng, const Hub& hub, bool& news) {
    news = false;
    const std::string& user = rng.pick(hub.hub_users);
    long r = static_cast<long>(rng.below(1000));
    if (r < 550) return user + "@bighub.org";
    if (r < 650) return user + "@bighub.uucp";
    if (r < 750) return "bighub!" + user;
    if (r < 850) return user;
    if (r < 950) return far_address(rng);
    news = true;
    return "";
}

void write_incoming_jobs(Out& out, Rng& rng, const Text& text, const Hub& hub, const Site& site, long jobs,
                         long first_number, long stride, Lists& lists) {
    const std::string dir = std::string(SPOOL) + "/" + site.name;
    for (long j = 0; j < jobs; ++j) {
        const std::string number = std::to_string(first_number + j * stride);
        bool news = false;
        const std::string to = incoming_recipient(rng, hub, news);
        std::string x;
        line(x, "U uucp " + site.name);
        line(x, "F D." + site.name + number);
        line(x, "I D." + site.name + number);
        line(x, news ? "C rnews" : "C rmail " + to);
        Message m;
        m.id = number;
        m.remote = site.name;
        m.to = {to.empty() ? "news@bighub.org" : to};
        m.from_address = rng.pick(site.users) + "@" + (site.domain.empty() ? site.name + ".uucp" : site.domain);
        m.envelope_from = m.from_address;
        long form = static_cast<long>(rng.below(3));
        m.from_header = form == 0   ? real_name(m.from_address) + " <" + m.from_address + ">"
                        : form == 1 ? m.from_address + " (" + real_name(m.from_address) + ")"
                                    : m.from_address;
        std::string d;
        mail_message(d, rng, text, m);
        const std::string base = dir + "/" + number;
        out.file(base + ".x", x);
        out.file(base + ".d", d);
        list(lists.telvarn_read, base + ".x");
        list(lists.telvarn_read, base + ".d");
        ++lists.counts["telvarn_jobs"];
        if (!news) ++lists.counts["telvarn_mail_jobs"];
    }
}

// ---------------------------------------------------------------------------
// The news spool and the sites' batch files.

struct Article {
    std::string rel;   // "c/waffle/news/general/17"
    std::string line;  // "c:/waffle/news/general/17"
};

Article write_article(Out& out, Rng& rng, const Text& text, const Hub& hub, const Site& site,
                      std::map<std::string, long>& next_number, Lists& lists) {
    const std::string& group = rng.pick(GROUPS);
    const long n = ++next_number[group];
    Article a{"c/waffle/news/" + group + "/" + std::to_string(n), "c:/waffle/news/" + group + "/" + std::to_string(n)};

    long r = static_cast<long>(rng.below(1000));
    std::string from, user;
    if (r < 300) {
        user = rng.pick(site.users);
        from = user + "@bighub.org (" + real_name(user) + ")";
    } else if (r < 700) {
        user = rng.pick(hub.hub_users);
        from = user + "@bighub.org (" + real_name(user) + ")";
    } else {
        from = far_address(rng);
    }
    bool carries_path = site.kind == Kind::news_path && rng.per_mille(250);
    std::string path = carries_path ? "bighub!" + site.newpath + "!not-for-mail"
                       : r < 700    ? "bighub!not-for-mail"
                                    : "bighub!feeder.example.com!not-for-mail";
    std::string t;
    line(t, "Path: " + path);
    line(t, "From: " + from);
    line(t, "Newsgroups: bighub." + group);
    line(t, "Subject: " + cap(rng.pick(WORDS)) + " " + rng.pick(WORDS));
    line(t, "Message-ID: <" + std::to_string(n) + "." + group + "@bighub.org>");
    line(t, "Date: " + date_822(rng));
    line(t, "Lines: " + std::to_string(rng.between(3, 80)));
    line(t, "Organization: Big Hub BBS");
    line(t, "");
    bool big = rng.per_mille(10);
    long size = big ? rng.between(20 * 1024, 60 * 1024) : std::clamp(rng.lognormal(1500.0, 0.6), 200L, 16L * 1024);
    body(t, rng, text, size, false, from);
    out.file(a.rel, t);

    const bool sub_user = !user.empty() && site_accepts(hub, site, user);
    const bool path_article = site.kind == Kind::news_path && !carries_path;
    list(lists.morvik_read, a.rel);
    if (sub_user || path_article) {
        list(lists.morvik_copy, a.rel);
        ++lists.counts["copied_articles"];
    }
    ++lists.counts["articles"];
    return a;
}

void write_news(Out& out, Rng& rng, const Text& text, const Hub& hub, long per_site, Lists& lists) {
    for (const auto& g : GROUPS) out.dir("c/waffle/news/" + g);
    std::map<std::string, long> next_number;
    for (const auto& site : hub.sites) {
        std::string batch;
        for (long k = 0; k < per_site; ++k)
            line(batch, write_article(out, rng, text, hub, site, next_number, lists).line);
        const std::string rel = std::string(SPOOL) + "/batch/" + site.name;
        out.file(rel, batch);
        list(lists.morvik_read, rel);
        list(lists.morvik_sync, rel);
    }
}

// ---------------------------------------------------------------------------
// Command line.

struct Options {
    std::string out;
    long sites = -1, jobs = -1, articles = -1;
    uint64_t seed = 1;
    long refused = -1;  // per cent of the mail jobs; -1: one in 500
    long large_kib = 0;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "gentree: %s\n"
                 "usage: gentree --out DIR --sites N --jobs M --articles K [--seed S]\n"
                 "               [--refused P] [--large KIB]\n"
                 "  N sites (1..%d), M mail jobs and M incoming jobs per site, K news articles\n"
                 "  per site; P per cent of the mail jobs refused by the mail wall; every mail\n"
                 "  with an attachment of about KIB KiB; the same seed gives the same tree.\n",
                 why.c_str(), MAX_SITES);
    std::exit(2);
}

long number_arg(const std::string& name, const char* text, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        usage(name + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not >" +
              text + "<");
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) usage("missing value after " + a);
        const char* v = argv[++i];
        if (a == "--out")
            o.out = v;
        else if (a == "--sites")
            o.sites = number_arg(a, v, 1, MAX_SITES);
        else if (a == "--jobs")
            o.jobs = number_arg(a, v, 0, 10'000'000);
        else if (a == "--articles")
            o.articles = number_arg(a, v, 0, 10'000'000);
        else if (a == "--seed")
            o.seed = static_cast<uint64_t>(number_arg(a, v, 0, 0x7fffffffL));
        else if (a == "--refused")
            o.refused = number_arg(a, v, 0, 100);
        else if (a == "--large")
            o.large_kib = number_arg(a, v, 1, 64 * 1024);
        else
            usage("unknown option " + a);
    }
    if (o.out.empty() || o.sites < 0 || o.jobs < 0 || o.articles < 0) usage("--out, --sites, --jobs and --articles are needed");
    if (o.sites * o.jobs > 10'000'000) usage("at most 10000000 jobs per program in a tree");
    return o;
}

// Job numbers: all of one width (no data file name holds another, which
// matters to Telvarn's search) and at least 1000 (spool names without
// leading zeros).  Morvik's jobs come first, Telvarn's after them; the
// numbers of the sites interleave, as a hub hands them out.
long number_base(long total) {
    long base = 1000;
    while (base <= 2 * total) base *= 10;
    return base;
}

std::string counts_text(const Options& o, const Out& out, const Lists& lists) {
    std::string t = "sites=" + std::to_string(o.sites) + "\njobs_per_site=" + std::to_string(o.jobs) +
                    "\narticles_per_site=" + std::to_string(o.articles) + "\nseed=" + std::to_string(o.seed) +
                    "\nfiles=" + std::to_string(out.files()) + "\nbytes=" + std::to_string(out.bytes()) + "\n";
    for (const auto& [k, v] : lists.counts) t += k + "=" + std::to_string(v) + "\n";
    return t;
}

void generate(const Options& o) {
    std::error_code ec;
    if (fs::exists(o.out + "/c", ec))
        throw std::runtime_error(o.out + "/c exists already: give a new or empty directory");
    Out out(o.out);
    out.dir("lists");
    Rng rng(o.seed);
    Text text{prose_pool(rng, 4096), uu_pool(rng, 1024), o.large_kib * 1024};
    Hub hub = make_hub(static_cast<int>(o.sites));
    Lists lists;
    for (const char* k : {"mail_jobs", "rewritten_jobs", "routed_jobs", "hub_user_jobs", "address_sender_jobs",
                          "morvik_news_jobs", "wall_refused_jobs", "wall_passed_jobs", "max_job", "telvarn_jobs",
                          "telvarn_mail_jobs", "articles", "copied_articles", "charged_jobs", "rmail_starts"})
        lists.counts[k] = 0;

    write_host_files(out, hub, lists);
    const long total = o.sites * o.jobs;
    const long base = number_base(total);
    for (long i = 0; i < o.sites; ++i) {
        const Site& site = hub.sites[static_cast<size_t>(i)];
        out.dir(std::string(SPOOL) + "/" + site.name);
        write_mail_jobs(out, rng, text, hub, site, o.jobs, base + i, o.sites, o.refused, lists);
        write_incoming_jobs(out, rng, text, hub, site, o.jobs, base + total + i, o.sites, lists);
    }
    write_news(out, rng, text, hub, o.articles, lists);

    out.meta("lists/morvik-read.lst", lists.morvik_read);
    out.meta("lists/morvik-sync.lst", lists.morvik_sync);
    out.meta("lists/morvik-copy.lst", lists.morvik_copy);
    out.meta("lists/telvarn-read.lst", lists.telvarn_read);
    out.meta("lists/counts.txt", counts_text(o, out, lists));
    std::printf("gentree: %ld files, %lld bytes in %s/c (%ld sites, %ld mail and %ld incoming jobs and %ld articles "
                "per site, seed %llu)\n",
                out.files(), out.bytes(), o.out.c_str(), o.sites, o.jobs, o.jobs, o.articles,
                static_cast<unsigned long long>(o.seed));
}

}  // namespace

int main(int argc, char** argv) {
    // UUCP makes its spool files private to its user, and Morvik lets only
    // such files wait as spare files from one site to the next.
    ::umask(077);
    Options o = parse(argc, argv);
    try {
        generate(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gentree: %s\n", e.what());
        return 1;
    }
    return 0;
}
