#!/bin/sh
# Builds the programs and runs every test.  MVK_SANITIZE=1 builds in
# build-asan with AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ "${MVK_SANITIZE:-0}" = 1 ]; then
    dir=${BUILD_DIR:-build-asan}
    # The benchmark tools are left out: they time runs, the sanitizers would
    # only slow them down.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMVK_SANITIZE=ON -DMVK_BENCH=OFF >/dev/null
else
    dir=${BUILD_DIR:-build}
    cmake -S . -B "$dir" >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$dir" -j "$jobs"
# The tests wait on the disk (they sync what they rewrite) as much as they
# compute: twice as many at a time as there are processors.
ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))"
