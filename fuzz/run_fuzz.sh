#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer and runs each of them.
#   fuzz/run_fuzz.sh                 every target, 60 seconds each
#   fuzz/run_fuzz.sh --runs 300      every target, a bounded number of runs (CI)
#   fuzz/run_fuzz.sh --seconds 600 execute_file data_file
# Each target starts from its seed corpus (fuzz/corpus/NAME) and its
# regression cases (fuzz/regressions/NAME: every crash found is added there
# and replayed by every later run).  Crashes land in build-fuzz/crashes/.
set -eu
cd "$(dirname "$0")/.."
limit="-max_total_time=60"
case "${1:-}" in
    --runs) limit="-runs=$2"; shift 2 ;;
    --seconds) limit="-max_total_time=$2"; shift 2 ;;
esac
scripts/setup.sh clang libclang-rt-14-dev
# -O1 with line tables: quick to build, quick enough to run, stack traces
# with lines.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DMVK_FUZZ=ON \
    -DMVK_TESTS=OFF -DMVK_BENCH=OFF >/dev/null
targets=${*:-$(ls fuzz/corpus)}
# Only the targets asked for (and what they link), not the programs.
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >/dev/null

mkdir -p build-fuzz/crashes
failed=0
for t in $targets; do
    work="build-fuzz/work/$t"
    mkdir -p "$work"
    if ./build-fuzz/fuzz/fuzz_"$t" $limit -timeout=10 -rss_limit_mb=1024 \
        -artifact_prefix="build-fuzz/crashes/$t-" "$work" "fuzz/corpus/$t" "fuzz/regressions/$t" \
        >"build-fuzz/work/$t.log" 2>&1; then
        echo "fuzz: $t ok ($(grep -c '' "build-fuzz/work/$t.log") log lines)"
    else
        echo "fuzz: $t FAILED, see build-fuzz/work/$t.log and build-fuzz/crashes/"
        tail -20 "build-fuzz/work/$t.log"
        failed=1
    fi
done
exit $failed
