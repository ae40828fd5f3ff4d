// micro.cpp - micro benchmarks of the shared helpers that a large spool
// makes hot: the processed-job list, the directory search and the line
// reader.
//
// Works in a temporary directory mapped as drive C: (made with mkdtemp and
// removed at the end; filled and emptied through the platform layer).
// Run: build-bench/bench/bench_micro [--benchmark_filter=...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/linefile.h"
#include "common/processed_list.h"

namespace {

constexpr long SPOOL_JOBS = 100000;
constexpr const char* LIST_DIR = "\\list";
constexpr const char* SPOOL_DIR = "\\spool";
constexpr const char* BIG_FILE = "\\big.txt";

std::string job_name(long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06ld.XQT", 100000 + i);
    return buf;
}

void fill_spool(long jobs) {
    dosfs::make_dir(SPOOL_DIR);
    for (long i = 0; i < jobs; ++i) {
        dosfs::File f(std::string(SPOOL_DIR) + "\\" + job_name(i), dosfs::Mode::WriteRaw);
        f.write("U joe07 bighub\nC rmail ann@bighub.org\n");
    }
}

// About `bytes` of 70-character CR LF lines, with a 300-character line now
// and then (read in pieces).
void fill_big_file(long long bytes) {
    dosfs::File f(BIG_FILE, dosfs::Mode::WriteRaw);
    const std::string line(68, 'x');
    const std::string long_line(300, 'y');
    std::string block;
    for (int i = 0; i < 1000; ++i) block += (i % 97 == 0 ? long_line : line) + "\r\n";
    for (long long n = 0; n < bytes; n += static_cast<long long>(block.size())) f.write(block);
}

// What the mail scan does with each execute file: test, then enter.
void BM_ProcessedListScan(benchmark::State& state) {
    const long n = state.range(0);
    std::vector<std::string> names;
    for (long i = 0; i < n; ++i) names.push_back(job_name(i));
    dosfs::make_dir(LIST_DIR);
    dosfs::change_dir(LIST_DIR);
    for (auto _ : state) {
        dosfs::remove_file("xqt.ok");
        mvk::ProcessedList list(mvk::MORVIK_LIST);
        for (const auto& name : names)
            if (!list.holds(name)) list.add(name);
    }
    dosfs::remove_file("xqt.ok");
    dosfs::change_dir("\\");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProcessedListScan)->Arg(10000)->Arg(SPOOL_JOBS)->Unit(benchmark::kMillisecond);

// A list left by an earlier run: read once, then every name tested.
void BM_ProcessedListReload(benchmark::State& state) {
    const long n = state.range(0);
    dosfs::make_dir(LIST_DIR);
    dosfs::change_dir(LIST_DIR);
    {
        dosfs::File f("xqt.ok", dosfs::Mode::WriteText);
        for (long i = 0; i < n; ++i) f.write(job_name(i) + "\n");
    }
    for (auto _ : state) {
        mvk::ProcessedList list(mvk::MORVIK_LIST);
        long held = 0;
        for (long i = 0; i < n; ++i) held += list.holds(job_name(i));
        benchmark::DoNotOptimize(held);
    }
    dosfs::remove_file("xqt.ok");
    dosfs::change_dir("\\");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProcessedListReload)->Arg(SPOOL_JOBS)->Unit(benchmark::kMillisecond);

void BM_FindFiles(benchmark::State& state) {
    dosfs::change_dir(SPOOL_DIR);
    for (auto _ : state) {
        auto found = dosfs::find_files("*.xqt");
        benchmark::DoNotOptimize(found.data());
    }
    dosfs::change_dir("\\");
    state.SetItemsProcessed(state.iterations() * SPOOL_JOBS);
}
BENCHMARK(BM_FindFiles)->Unit(benchmark::kMillisecond);

// Opening and sizing one job file by name in the large directory (the
// case-blind name lookup must not rescan it).
void BM_OpenInLargeDirectory(benchmark::State& state) {
    dosfs::change_dir(SPOOL_DIR);
    long i = 0;
    for (auto _ : state) {
        dosfs::File f(job_name(i++ % SPOOL_JOBS), dosfs::Mode::ReadText);
        benchmark::DoNotOptimize(f.size());
    }
    dosfs::change_dir("\\");
}
BENCHMARK(BM_OpenInLargeDirectory)->Unit(benchmark::kMicrosecond);

void BM_LineReaderPieces(benchmark::State& state) {
    long long bytes = 0;
    for (auto _ : state) {
        dosfs::File f(BIG_FILE, dosfs::Mode::ReadText);
        mvk::LineReader in(f, 199);
        std::string piece;
        while (in.next(piece)) benchmark::DoNotOptimize(piece.data());
        bytes += in.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LineReaderPieces)->Unit(benchmark::kMillisecond);

void BM_LineReaderWhole(benchmark::State& state) {
    long long bytes = 0;
    for (auto _ : state) {
        dosfs::File f(BIG_FILE, dosfs::Mode::ReadText);
        mvk::LineReader in(f, 199);
        std::string line;
        while (in.read_whole(line)) benchmark::DoNotOptimize(line.data());
        bytes += in.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LineReaderWhole)->Unit(benchmark::kMillisecond);

void remove_dir_tree(const std::string& dir) {
    for (const auto& name : dosfs::find_files(dir + "\\*.*")) dosfs::remove_file(dir + "\\" + name);
    dosfs::remove_dir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mvk-micro.XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror(root.c_str());
        return 1;
    }
    dosfs::init("C=" + root, root);
    fill_spool(SPOOL_JOBS);
    fill_big_file(64LL << 20);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    remove_dir_tree(SPOOL_DIR);
    remove_dir_tree(LIST_DIR);
    dosfs::remove_file(BIG_FILE);
    if (::rmdir(root.c_str()) != 0) std::perror(root.c_str());
    return 0;
}
