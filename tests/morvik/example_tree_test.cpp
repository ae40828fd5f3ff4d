// The dry run on the bundled example host tree: it leaves every byte as it
// was, and the files it reports are exactly those that a real run then
// changes, creates or removes - for Morvik, then for Telvarn on the tree
// Morvik left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/support/hosttree.h"

namespace {

using testing_support::HostTree;
using testing_support::RunResult;

namespace fs = std::filesystem;

class ExampleTree : public HostTree {
public:
    ExampleTree() {
        fs::copy(EXAMPLES_DIR, root(), fs::copy_options::recursive);
    }

    RunResult run_program(const std::string& program, const std::string& cfg, bool dry) const {
        std::vector<std::string> args;
        if (dry) args.push_back("--dry-run");
        args.push_back(cfg);
        return run(program, args,
                   {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                    {"WAFADMIN", "c:\\waffle\\admin\\morvik.log"},
                    {"WAFDOMAIN", "bighub.org"},
                    {"WAFSUBDOMAIN", "sites.bighub.org"},
                    {"MAILAMOUNT", "c:\\waffle\\admin\\mailadm"},
                    {"DOS_DRIVES", "C=" + path("c")},
                    {"MVK_DEMO_RECORD", path("programs.log")}});
    }

    // The files of drive C: with their contents.
    std::map<std::string, std::string> drive_c() const {
        std::map<std::string, std::string> out;
        for (const auto& [rel, content] : snapshot())
            if (rel.rfind("c/", 0) == 0 && rel.back() != '/') out[rel] = content;
        return out;
    }
};

// "dry-run: changed C:\waffle\admin\mailadm" -> "c/waffle/admin/mailadm"
std::set<std::string> reported_files(const std::string& out, const ExampleTree& t) {
    std::set<std::string> files;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        for (const std::string what : {"changed ", "created ", "removed "}) {
            const std::string head = "dry-run: " + what + "C:";
            if (line.rfind(head, 0) != 0) continue;
            std::string rest = line.substr(head.size());
            for (char& c : rest)
                if (c == '\\') c = '/';
            const std::string rel = "c" + rest;
            if (!t.is_dir(rel) && !fs::is_directory(t.path(rel))) files.insert(rel);
        }
    }
    return files;
}

std::set<std::string> differing_files(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::set<std::string> out;
    for (const auto& [rel, content] : after) {
        auto it = before.find(rel);
        if (it == before.end() || it->second != content) out.insert(rel);
    }
    for (const auto& [rel, content] : before)
        if (!after.count(rel)) out.insert(rel);
    return out;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

void dry_run_then_real_run(ExampleTree& t, const std::string& program, const std::string& cfg) {
    const auto before = t.snapshot();
    const auto files_before = t.drive_c();
    const RunResult dry = t.run_program(program, cfg, true);
    EXPECT_EQ(t.snapshot(), before) << program << ": the dry run changed the tree";
    EXPECT_FALSE(t.exists("programs.log")) << program << ": the dry run started a program";

    const RunResult real = t.run_program(program, cfg, false);
    EXPECT_EQ(dry.status, real.status) << program;
    EXPECT_NE(dry.out.find("a real run would end with status " + std::to_string(real.status)), std::string::npos)
        << dry.out;
    const auto reported = reported_files(dry.out, t);
    const auto changed = differing_files(files_before, t.drive_c());
    EXPECT_FALSE(changed.empty()) << program << ": the example tree should give a run something to do";
    EXPECT_EQ(joined(reported), joined(changed)) << program << " dry run said:\n" << dry.out;
}

TEST(ExampleTreeDryRun, ReportsExactlyWhatTheRealRunsChange) {
    ExampleTree t;
    dry_run_then_real_run(t, MORVIK_BIN, "c:\\waffle\\morvik\\morvik.cfg");
    ::unlink(t.path("programs.log").c_str());
    dry_run_then_real_run(t, TELVARN_BIN, "c:\\waffle\\telvarn\\telvarn.cfg");
}

}  // namespace
