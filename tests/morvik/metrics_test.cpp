// The --metrics file of both programs: its values after a good and a failed
// run, written in one step however the run ends, and read by Debian's real
// node exporter (its textfile collector on the test's directory, scraped
// over loopback).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/morvik/mail_tree.h"
#include "tests/telvarn/telvarn_tree.h"

namespace {

using namespace testing_support;

const char* const MORVIK_CFG = "c:\\waffle\\morvik\\morvik.cfg";
const char* const TELVARN_CFG = "c:\\waffle\\telvarn\\telvarn.cfg";
const char* const TELVARN_MAIL = "From: Ann <ann@site1.org>\r\nSubject: hi\r\n\r\nHello\r\n";

// Metric lines "name value" of a textfile or a scraped page (no comments,
// no labels: the programs' metrics carry none).
std::map<std::string, std::string> values_of(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.rfind(' ');
        if (blank != std::string::npos) out[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return out;
}

// The figures every test compares; the times only need to be there.
using Wanted = std::map<std::string, std::string>;

void expect_values(const std::map<std::string, std::string>& got, const Wanted& wanted, const std::string& what) {
    for (const auto& [name, value] : wanted) {
        auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << what << ": no " << name;
            continue;
        }
        // The exporter writes 0 as "0" and 245 as "245"; a float as read.
        EXPECT_EQ(std::stod(it->second), std::stod(value)) << what << ": " << name;
    }
}

// A Morvik host with a job charged and rewritten and one refused.
struct MorvikHost : MailTree {
    MorvikHost() {
        config("EXTENDED", "");
        wall("joe\r\n", "evil.org\r\n");
        job("0042", xqt_of("joe", "boss@evil.org"), dat_of("joe@hub.org", "secret plans\n"));
        job("0043", xqt_of("zed", "bob@far.net"), dat_of("zed@hub.org", "hi\n"));
    }
    RunResult run_with_metrics(const std::string& file, std::map<std::string, std::string> extra = {}) const {
        auto e = env();
        e["MAILAMOUNT"] = AMOUNT_LOG;
        for (const auto& [k, v] : extra) e[k] = v;
        return run(MORVIK_BIN, {MORVIK_CFG, "--metrics", file}, e);
    }
};

const Wanted MORVIK_GOOD = {
    {"morvik_last_run_exit_status", "0"},    {"morvik_last_run_complete", "1"},
    {"morvik_last_run_sites", "1"},          {"morvik_last_run_new_jobs", "2"},
    {"morvik_last_run_jobs_charged", "2"},   {"morvik_last_run_jobs_rewritten", "1"},
    {"morvik_last_run_jobs_refused", "1"},   {"morvik_last_run_notices_sent", "2"},
    {"morvik_last_run_notices_kept", "0"},   {"morvik_last_run_article_copies", "0"},
    {"morvik_last_run_batcher_started", "1"}, {"morvik_last_run_batcher_exit_status", "0"},
};
// The same host with a news batcher that fails and an rmail.exe that
// takes nothing: the notice is kept, the run ends with status 1.
const Wanted MORVIK_FAILED = {
    {"morvik_last_run_exit_status", "1"},    {"morvik_last_run_complete", "0"},
    {"morvik_last_run_jobs_charged", "2"},   {"morvik_last_run_jobs_refused", "1"},
    {"morvik_last_run_notices_sent", "0"},   {"morvik_last_run_notices_kept", "1"},
    {"morvik_last_run_batcher_started", "1"}, {"morvik_last_run_batcher_exit_status", "4"},
};
const Wanted TELVARN_GOOD = {
    {"telvarn_last_run_exit_status", "1"}, {"telvarn_last_run_complete", "1"},
    {"telvarn_last_run_sites", "1"},       {"telvarn_last_run_mail_jobs", "1"},
    {"telvarn_last_run_mail_log_lines", "1"},
};
// A spool directory that cannot be entered: status -11 (245).
const Wanted TELVARN_FAILED = {
    {"telvarn_last_run_exit_status", "245"}, {"telvarn_last_run_complete", "0"},
    {"telvarn_last_run_mail_log_lines", "0"},
};

void break_morvik(MorvikHost& t) {
    t.script("bin/rmail.exe", "exit 75\n");
    t.script("bin/batch.exe", "exit 4\n");
}

void break_telvarn(TelvarnTree& t) {
    t.statics("node   : hub\r\nalias  : hub.org\r\nspool  : c:\\waffle\\nospool\r\nwaffle : c:\\waffle\r\n");
}

RunResult telvarn_with_metrics(const TelvarnTree& t, const std::string& file) {
    return t.run(TELVARN_BIN, {TELVARN_CFG, "--metrics", file}, t.env());
}

// --- The file itself --------------------------------------------------------------

TEST(Metrics, GoodAndFailedRunsWriteTheirFigures) {
    MorvikHost m;
    m.mkdir("prom");
    const std::string file = m.path("prom/morvik.prom");
    RunResult r = m.run_with_metrics(file);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = m.read("prom/morvik.prom");
    expect_values(values_of(text), MORVIK_GOOD, "good Morvik run");
    const auto all = values_of(text);
    EXPECT_GT(std::stod(all.at("morvik_last_run_start_time_seconds")), 1.6e9);
    EXPECT_GE(std::stod(all.at("morvik_last_run_duration_seconds")), 0.0);
    // Every metric has its help and its type, in that order, just above it.
    for (const auto& [name, value] : all) {
        const std::string block = "# HELP " + name + " ";
        const size_t help = text.find(block);
        ASSERT_NE(help, std::string::npos) << name;
        const size_t type = text.find("\n# TYPE " + name + " gauge\n" + name + " ", help);
        EXPECT_NE(type, std::string::npos) << name;
    }
    // Nothing but the file in its directory: the temporary one is renamed.
    EXPECT_EQ(m.list("prom"), std::vector<std::string>{"morvik.prom"});

    MorvikHost failed;
    break_morvik(failed);
    r = failed.run_with_metrics(failed.path("morvik.prom"));
    ASSERT_EQ(r.status, 1) << r.out;
    expect_values(values_of(failed.read("morvik.prom")), MORVIK_FAILED, "failed Morvik run");

    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", TELVARN_MAIL);
    r = telvarn_with_metrics(t, t.path("telvarn.prom"));
    EXPECT_EQ(r.status, 1);
    expect_values(values_of(t.read("telvarn.prom")), TELVARN_GOOD, "good Telvarn run");

    TelvarnTree u;
    break_telvarn(u);
    r = telvarn_with_metrics(u, u.path("telvarn.prom"));
    EXPECT_EQ(r.status, 245);
    expect_values(values_of(u.read("telvarn.prom")), TELVARN_FAILED, "failed Telvarn run");
}

// A run that ends at its first step still leaves its figures; a dry run
// and a file that cannot be written change nothing else.
TEST(Metrics, EveryEndWritesThemButADryRunNone) {
    MorvikHost t;
    RunResult r = t.run(MORVIK_BIN, {"--metrics", t.path("early.prom"), "c:\\no\\such.cfg"}, t.env());
    EXPECT_EQ(r.status, 1);
    expect_values(values_of(t.read("early.prom")),
                  {{"morvik_last_run_exit_status", "1"}, {"morvik_last_run_complete", "0"},
                   {"morvik_last_run_batcher_started", "0"}},
                  "config missing");

    r = t.run(MORVIK_BIN, {"--dry-run", "--metrics", t.path("dry.prom"), MORVIK_CFG}, t.env());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(t.exists("dry.prom"));

    // A directory that is not there: named on the error stream, the run's
    // status is its own.
    r = t.run_with_metrics(t.path("nodir/morvik.prom"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("morvik: metrics file >" + t.path("nodir/morvik.prom") + "< could not be written ("),
              std::string::npos)
        << r.err;
}

// --- Debian's node exporter reading the files -------------------------------------

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

std::string exporter_program() {
    for (const char* p : {"/usr/bin/prometheus-node-exporter", "/usr/sbin/prometheus-node-exporter"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// A loopback port that nothing listens on just now.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// GET /metrics; the body, or empty when nothing answered.
std::string scrape(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[8192];
            for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(s);
    const size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.0 200", 0) != 0 && reply.rfind("HTTP/1.1 200", 0) != 0) return "";
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

// The exporter on a loopback port with only the textfile collector, on
// `dir`; stopped when the object goes.
class Exporter {
public:
    Exporter(const std::string& program, const std::string& dir, const std::string& log) {
        for (int attempt = 0; attempt < 5 && port_ < 0; ++attempt) {
            const int port = free_port();
            pid_ = ::fork();
            if (pid_ == 0) {
                const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
                const std::string textfiles = "--collector.textfile.directory=" + dir;
                std::freopen(log.c_str(), "a", stdout);
                std::freopen(log.c_str(), "a", stderr);
                ::execl(program.c_str(), program.c_str(), listen.c_str(), "--collector.disable-defaults",
                        "--collector.textfile", textfiles.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            // Until it answers (or has ended: the port was taken meanwhile).
            for (int wait = 0; wait < 200; ++wait) {
                if (!scrape(port).empty()) {
                    port_ = port;
                    break;
                }
                int status;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                ::usleep(50 * 1000);
            }
            if (port_ < 0) stop();
        }
    }
    ~Exporter() { stop(); }
    int port() const { return port_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int port_ = -1;
};

TEST(Metrics, NodeExporterReadsThemAfterAGoodAndAFailedRun) {
    const std::string program = exporter_program();
    if (program.empty()) {
        if (in_ci()) FAIL() << "prometheus-node-exporter is not installed: scripts/setup.sh installs it, and CI must run this test";
        GTEST_SKIP() << "prometheus-node-exporter is not installed";
    }
    MorvikHost m;
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", TELVARN_MAIL);
    m.mkdir("textfiles");
    const std::string dir = m.path("textfiles");
    ASSERT_EQ(m.run_with_metrics(dir + "/morvik.prom").status, 0);
    ASSERT_EQ(telvarn_with_metrics(t, dir + "/telvarn.prom").status, 1);

    Exporter exporter(program, dir, m.path("exporter.log"));
    ASSERT_GT(exporter.port(), 0) << m.read("exporter.log");
    std::string page = scrape(exporter.port());
    auto got = values_of(page);
    expect_values(got, MORVIK_GOOD, "scraped after good runs");
    expect_values(got, TELVARN_GOOD, "scraped after good runs");
    expect_values(got, {{"node_textfile_scrape_error", "0"}}, "scraped after good runs");
    EXPECT_EQ(got.count("morvik_last_run_start_time_seconds"), 1u) << page;
    EXPECT_EQ(got.count("telvarn_last_run_duration_seconds"), 1u) << page;

    // Failed runs replace the files while the exporter runs.
    MorvikHost failed;
    break_morvik(failed);
    ASSERT_EQ(failed.run_with_metrics(dir + "/morvik.prom").status, 1);
    TelvarnTree u;
    break_telvarn(u);
    ASSERT_EQ(telvarn_with_metrics(u, dir + "/telvarn.prom").status, 245);
    page = scrape(exporter.port());
    got = values_of(page);
    expect_values(got, MORVIK_FAILED, "scraped after failed runs");
    expect_values(got, TELVARN_FAILED, "scraped after failed runs");
    expect_values(got, {{"node_textfile_scrape_error", "0"}}, "scraped after failed runs");
}

}  // namespace
