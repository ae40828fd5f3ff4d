#!/bin/sh
# run_bench.sh - how fast and how small Morvik and Telvarn stay as the
# spool grows.
#
#   bench/run_bench.sh [--sizes "1000 10000 100000"] [--runs N] [--keep] [--seed S]
#   bench/run_bench.sh --smoke          (the 1000-job size only, for CI)
#   --morvik PATH, --telvarn PATH: time these binaries instead of the ones
#   built here (say, of another branch); the cost of syncing is then not
#   measured.
#   --no-sync-cost: leave out the runs that measure what syncing costs.
#   --build DIR: build in (and time the programs of) this existing build
#   directory instead of a Release one in build-bench/ (CI's smoke run
#   reuses its test build).
#   --runs N: runs per size (default 3); each figure is their median.
#   --hubstat-sizes "100000 1000000": the mail-log lines of the hubstat
#   axis (bench/hubstat_bench.sh, run after the table; "" leaves it out);
#   --smoke: 1000 lines.  --hubstat PATH: time this hubstat binary.
#
# Builds gentree, measure, morvik and telvarn in Release (build-bench/).
# For each size (jobs per program in all, spread over 10 sites, with 10% as
# many news articles) it generates a host tree in ${TMPDIR:-/tmp}, then,
# N times, each timed with bench/measure (wall clock, peak resident memory):
#   - the cp -r floor: cp -r of the generated drive C: (every file of the
#     host tree read and written anew, nothing synced); the copy is the
#     tree of this run;
#   - Morvik's I/O floor: a read of every file a run reads (job files, batch
#     files, articles), cp of every file it writes anew plus a sync of each
#     (the rewritten jobs and batch files), cp of the article copies and
#     bounce texts;
#   - one Morvik run (worktype EXTENDED, NOBATCH=1, accounting on, a
#     stand-in rmail.exe that discards its input);
#   - Telvarn's I/O floor: a read of every .x and .d file;
#   - one Telvarn run, on the same tree after Morvik: Morvik reads and
#     writes none of the .x and .d files that Telvarn reads;
#   - what syncing costs: the same two runs on another copy of the tree,
#     with morvik_nosync and telvarn_nosync, builds of the programs for the
#     benchmark only in which fsync does nothing.
# Every tree was just written, so every run finds it in the page cache; it
# is flushed to disk before it is timed (sync -f, not timed), so that no
# run pays for the writes of the generator or of the copy, and again after
# each I/O floor.  The floors read with bench/readall, which leaves the
# files' access times alone: the first read of a file after it was written
# updates its access time, and that is the program's to do (its reads dirty
# those inodes, as in a real spool, and a program that flushes its file
# system, Morvik's syncfs, writes them).
# Prints one table of medians with their spread (smallest and largest of
# the runs) and the goals: Morvik within 2x of the cp -r floor, Telvarn
# within 1x, slope within 11x for ten times the jobs, peak memory under
# 16 MiB; a goal is met when the median meets it.  A missed goal is
# reported, never an error: the exit status is 0 unless something could
# not be built, generated or started, or a program died of a signal.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_lib.sh"
sizes="1000 10000 100000"
keep=0
seed=1
morvik=""
telvarn=""
sites=10
sync_cost=1
build_dir=""
runs=3
hubstat_sizes="100000 1000000"
hubstat=""

usage() {
    echo "usage: bench/run_bench.sh [--sizes \"1000 10000 100000\"] [--keep] [--seed S] [--smoke]" \
        "[--runs N] [--morvik PATH] [--telvarn PATH] [--no-sync-cost] [--build DIR]" \
        "[--hubstat-sizes \"100000 1000000\"] [--hubstat PATH]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
        --smoke) sizes=1000; hubstat_sizes=1000; shift ;;
        --hubstat-sizes) [ $# -ge 2 ] || usage; hubstat_sizes=$2; shift 2 ;;
        --hubstat) [ $# -ge 2 ] || usage; hubstat=$2; shift 2 ;;
        --morvik) [ $# -ge 2 ] || usage; morvik=$2; shift 2 ;;
        --telvarn) [ $# -ge 2 ] || usage; telvarn=$2; shift 2 ;;
        --no-sync-cost) sync_cost=0; shift ;;
        --build) [ $# -ge 2 ] || usage; build_dir=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "run_bench.sh: unknown option $1" >&2; usage ;;
    esac
done
case "$runs" in
    ''|*[!0-9]*|0) echo "run_bench.sh: runs >$runs< is not a positive number" >&2; exit 2 ;;
esac
for size in $sizes; do
    case "$size" in
        ''|*[!0-9]*) echo "run_bench.sh: size >$size< is not a number" >&2; exit 2 ;;
    esac
    [ "$size" -ge "$sites" ] || { echo "run_bench.sh: size $size is below $sites (one job per site)" >&2; exit 2; }
done

morvik=$(absolute "$morvik")
telvarn=$(absolute "$telvarn")
hubstat=$(absolute "$hubstat")

# --- build -----------------------------------------------------------------
"$top/scripts/setup.sh"
if [ -n "$build_dir" ]; then
    build=$(absolute "$build_dir")
    [ -f "$build/CMakeCache.txt" ] || { echo "run_bench.sh: $build is no build directory" >&2; exit 1; }
    say "building gentree, measure, morvik and telvarn in $build"
else
    build="$top/build-bench"
    say "building gentree, measure, morvik and telvarn (Release) in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMVK_TESTS=OFF >/dev/null
fi
cores=$(nproc 2>/dev/null || echo 2)
[ "$cores" -le 8 ] || cores=8
cmake --build "$build" -j "$cores" --target gentree measure readall morvik telvarn morvik_nosync telvarn_nosync >/dev/null
gentree="$build/bench/gentree"
measure="$build/bench/measure"
readall="$(cd "$build" && pwd)/bench/readall"  # run from inside the trees
[ -n "$morvik$telvarn" ] && sync_cost=0  # no builds without syncing of other binaries
[ -n "$morvik" ] || morvik="$build/morvik"
[ -n "$telvarn" ] || telvarn="$build/telvarn"
morvik_nosync="$build/bench/morvik_nosync"
telvarn_nosync="$build/bench/telvarn_nosync"
for program in "$morvik" "$telvarn"; do
    [ -x "$program" ] || { echo "run_bench.sh: $program is no program" >&2; exit 1; }
done
say "timing $morvik and $telvarn"

work=$(mktemp -d "${TMPDIR:-/tmp}/mvk-bench.XXXXXX")
results="$work/results"
checks="$work/checks"
costs="$work/costs"
: > "$results"
: > "$checks"
: > "$costs"
failed=0
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# Runs a command under measure; its result line lands in $1.  A command that
# could not start or died of a signal marks the run as failed.
timed() {
    measured "$@"; shift
    if [ "$st" -ge 125 ]; then say "failed (status $st): $*"; failed=1; fi
}

# The host's programs: rmail.exe discards the mail, batch.exe does nothing.
stand_ins() {
    mkdir -p "$1/bin"
    printf '#!/bin/sh\nexec cat > /dev/null\n' > "$1/bin/rmail.exe"
    printf '#!/bin/sh\nexit 0\n' > "$1/bin/batch.exe"
    chmod +x "$1/bin/rmail.exe" "$1/bin/batch.exe"
}

# Runs Morvik or Telvarn in drive C: of the tree with the demo's settings.
run_program() {
    tree=$1; name=$2; program=$3; cfg=$4
    (
        cd "$tree/c"
        timed "$tree/$name.time" env -i PATH="$tree/bin:/usr/bin:/bin" TZ=UTC \
            DOS_DRIVES="C=$tree/c" WAFFLE='C:\WAFFLE\SYSTEM\STATIC' \
            WAFADMIN='c:\waffle\admin\morvik.log' WAFDOMAIN=bighub.org WAFSUBDOMAIN=sites.bighub.org \
            MAILAMOUNT='c:\waffle\admin\mailadm' NOBATCH=1 \
            "$program" "$cfg" > "$tree/$name.out" 2> "$tree/$name.err"
        exit $failed
    ) || failed=1
}

# Reads what a Morvik run reads; writes and syncs what it writes anew.
morvik_floor() {
    tree=$1
    timed "$tree/morvik-floor.time" sh -c '
        cd "$1" || exit 126
        "$2" < lists/morvik-read.lst || exit 126
        mkdir -p floor/sync floor/copy || exit 126
        xargs -r cp --parents -t floor/sync < lists/morvik-sync.lst || exit 126
        find floor/sync -type f -print | xargs -r sync || exit 126
        xargs -r cp --parents -t floor/copy < lists/morvik-copy.lst || exit 126' sh "$tree" "$readall"
    rm -rf "$tree/floor"
}

telvarn_floor() {
    tree=$1
    timed "$tree/telvarn-floor.time" sh -c \
        'cd "$1" && "$2" < lists/telvarn-read.lst || exit 126' sh "$tree" "$readall"
}

# Expected against found, for the record (a stub or a fault shows here).
check() {
    if [ "$2" = "$3" ]; then verdict="as expected"; else verdict="EXPECTED $2"; fi
    printf '%-8s %-8s %-16s %9s  %s\n' "$program_name" "$size" "$1" "$3" "$verdict" >> "$checks"
}

check_morvik() {
    tree=$1; counts="$tree/lists/counts.txt"; spool="$tree/c/waffle/spool"
    check "counter" "$(field "$counts" max_job)" "$(cat "$tree/c/waffle/morvik/counter" 2>/dev/null | tr -d '\r\n')"
    left=$(find "$spool" -name '*.xqt' | wc -l | tr -d ' ')
    check ".xqt files left" "$(($(field "$counts" mail_jobs) - $(field "$counts" wall_refused_jobs)))" "$left"
    rewritten=$(grep -rlE --include='*.xqt' 'sites\.bighub\.org|\.example\.net' "$spool" | wc -l | tr -d ' ')
    check "rewritten jobs" "$(field "$counts" rewritten_jobs)" "$rewritten"
    copies=0
    [ -d "$spool/mvkspool" ] && copies=$(find "$spool/mvkspool" -type f | wc -l | tr -d ' ')
    check "article copies" "$(field "$counts" copied_articles)" "$copies"
}

check_telvarn() {
    tree=$1; log="$tree/c/waffle/admin/mailcnt"; lines=0
    [ -f "$log" ] && lines=$(grep -c '^[0-9][0-9]-[A-Z][a-z][a-z]-[0-9]* [0-9:]* Site: ' "$log" || true)
    check "mail log lines" "$(field "$tree/lists/counts.txt" telvarn_mail_jobs)" "$lines"
}

record() {  # size run program jobs io-floor-result cp-floor-result program-result
    echo "$1 $2 $3 $4 $(field "$5" seconds) $(field "$6" seconds) $(field "$7" seconds) $(field "$7" maxrss_kib)" \
        "$(field "$7" status)" >> "$results"
}

# Generates the tree of one size into $1; false when it could not.
generate() {
    mkdir -p "$1"
    timed "$1/gentree.time" "$gentree" --out "$1" --sites "$sites" --jobs "$per_site" \
        --articles "$articles" --seed "$seed" > "$1/gentree.out"
    [ -f "$1/lists/counts.txt" ]
}

cost() {  # size run program synced-files result-with-sync result-without
    echo "$1 $2 $3 $4 $(field "$5" seconds) $(field "$6" seconds) $(field "$6" status)" >> "$costs"
}

# Copies the host tree of $1 (drive C: and what the runs need beside it)
# to $2; with $3 the copy of drive C: is timed as the cp -r floor.  The copy
# is flushed to disk afterwards (not timed), so that no run pays for the
# writes of the copy or of the generator.
copy_tree() {
    mkdir -p "$2"
    if [ -n "${3:-}" ]; then
        timed "$3" cp -r "$1/c" "$2/c"
    else
        cp -r "$1/c" "$2/c" || { say "could not copy $1/c"; failed=1; }
    fi
    cp -r "$1/lists" "$1/bin" "$2/" || { say "could not copy $1"; failed=1; }
    settle "$2"
}

# Writes back what is dirty on the tree's file system, outside the timings.
settle() { sync -f "$1" 2>/dev/null || sync; }

# --- the sizes -----------------------------------------------------------
for size in $sizes; do
    gen="$work/size-$size"
    per_site=$((size / sites))
    articles=$((per_site / 10))
    say "size $size: generating $sites sites x $per_site jobs (+ $articles articles per site) in $gen"
    if ! generate "$gen"; then
        say "size $size: no tree, skipped"; failed=1; continue
    fi
    say "  $(field "$gen/lists/counts.txt" files) files, $(field "$gen/lists/counts.txt" bytes) bytes," \
        "generated in $(field "$gen/gentree.time" seconds) s"
    stand_ins "$gen"
    settle "$gen"
    jobs=$((per_site * sites))
    # Morvik syncs each rewritten job file, batch file and article copy.
    synced=$(( $(field "$gen/lists/counts.txt" rewritten_jobs) * 2 + sites \
        + $(field "$gen/lists/counts.txt" copied_articles) ))

    run=1
    while [ "$run" -le "$runs" ]; do
        tree="$work/size-$size-run$run"
        say "  run $run of $runs: cp -r floor and a fresh copy in $tree"
        copy_tree "$gen" "$tree" "$work/cp-$size-$run.time"

        say "  run $run: morvik: I/O floor, then one run"
        morvik_floor "$tree"
        settle "$tree"
        run_program "$tree" morvik "$morvik" 'c:\waffle\morvik\morvik.cfg'
        program_name=morvik
        [ "$run" = 1 ] && check_morvik "$tree"
        record "$size" "$run" morvik "$jobs" "$tree/morvik-floor.time" "$work/cp-$size-$run.time" "$tree/morvik.time"

        say "  run $run: telvarn: I/O floor, then one run (same tree, after morvik)"
        telvarn_floor "$tree"
        settle "$tree"
        run_program "$tree" telvarn "$telvarn" 'c:\waffle\telvarn\telvarn.cfg'
        program_name=telvarn
        [ "$run" = 1 ] && check_telvarn "$tree"
        record "$size" "$run" telvarn "$jobs" "$tree/telvarn-floor.time" "$work/cp-$size-$run.time" "$tree/telvarn.time"

        if [ "$sync_cost" = 1 ]; then
            bare="$work/size-$size-run$run-nosync"
            say "  run $run: what syncing costs: the same runs without fsync on a copy in $bare"
            copy_tree "$gen" "$bare"
            synced_tree=$tree  # run_program sets $tree
            run_program "$bare" morvik "$morvik_nosync" 'c:\waffle\morvik\morvik.cfg'
            cost "$size" "$run" morvik "$synced" "$synced_tree/morvik.time" "$bare/morvik.time"
            run_program "$bare" telvarn "$telvarn_nosync" 'c:\waffle\telvarn\telvarn.cfg'
            cost "$size" "$run" telvarn 1 "$synced_tree/telvarn.time" "$bare/telvarn.time"
            tree=$synced_tree
            if [ "$keep" = 1 ]; then say "  kept $bare"; else rm -rf "$bare"; fi
        fi
        if [ "$keep" = 1 ]; then say "  kept $tree"; else rm -rf "$tree"; fi
        run=$((run + 1))
    done
    if [ "$keep" = 1 ]; then say "  kept $gen"; else rm -rf "$gen"; fi
done

# --- the table ---------------------------------------------------------------
# Each figure is the median of the runs of one size; "spread" is the
# smallest and the largest of them.  A goal is met when the median meets it.
echo
echo "Morvik and Telvarn on synthetic spools ($sites sites; seed $seed; warm page cache;" \
    "median of $runs runs, spread min-max)"
echo "  $morvik"
echo "  $telvarn"
awk -v runs="$runs" "$SPREAD_AWK"'
function mib(k) { return k / 1024 }
{
    k = $3 SUBSEP $1
    if (!(k in n)) { order[++keys] = k; prog[k] = $3; size[k] = $1; jobs[k] = $4 }
    i = ++n[k]
    io[k, i] = $5; cp[k, i] = $6; secs[k, i] = $7; rss[k, i] = $8
    if ($9 > st[k]) st[k] = $9
}
END {
    printf "%-8s %-7s %7s %8s %-15s %7s %8s %7s %8s %7s %8s %6s\n", "program", "size", "jobs", "seconds", "spread", \
        "us/job", "I/O fl.", "ratio", "cp -r s", "ratio", "peak MiB", "status"
    for (p = 0; p < 2; p++) {
        name = p == 0 ? "morvik" : "telvarn"
        for (o = 1; o <= keys; o++) {
            k = order[o]
            if (prog[k] != name) continue
            m = n[k]
            s = median(secs, k, m); f = median(io, k, m); c = median(cp, k, m)
            ms[k] = s; mc[k] = c; mr[k] = mib(median(rss, k, m))
            printf "%-8s %-7s %7d %8.3f %7.3f-%-7.3f %7.1f %8.3f %7s %8.3f %7s %8.1f %6d\n", name, size[k], jobs[k], s, \
                lo(secs, k, m), hi(secs, k, m), s * 1e6 / jobs[k], f, (f > 0 ? sprintf("%.2f", s / f) : "-"), \
                c, (c > 0 ? sprintf("%.2f", s / c) : "-"), mr[k], st[k]
        }
    }
    print ""
    printf "cp -r floor (the same tree copied, spread): "
    first = 1
    for (o = 1; o <= keys; o++) {
        k = order[o]
        if (prog[k] != "morvik") continue
        printf "%s%s jobs %.3f s (%.3f-%.3f)", (first ? "" : "; "), size[k], mc[k], lo(cp, k, n[k]), hi(cp, k, n[k])
        first = 0
    }
    print ""
    print ""
    for (p = 0; p < 2; p++) {
        name = p == 0 ? "morvik" : "telvarn"
        goal = p == 0 ? 2 : 1
        big = 0; second = 0; ratio_ok = 1; rss_ok = 1; worst = 0; peak = 0
        for (o = 1; o <= keys; o++) {
            k = order[o]
            if (prog[k] != name) continue
            if (big == 0 || jobs[k] > jobs[big]) { second = big; big = k }
            else if (second == 0 || jobs[k] > jobs[second]) second = k
            r = mc[k] > 0 ? ms[k] / mc[k] : 0
            if (r > worst) worst = r
            if (r > goal) ratio_ok = 0
            if (mr[k] > peak) peak = mr[k]
            if (mr[k] >= 16) rss_ok = 0
        }
        if (big == 0) continue
        if (second != 0 && ms[second] > 0) {
            grow = jobs[big] / jobs[second]
            slope = ms[big] / ms[second]
            printf "%-8s slope %s/%s jobs: %.1fx for %gx the jobs (goal within %gx): %s\n", name, jobs[big], \
                jobs[second], slope, grow, 1.1 * grow, (slope <= 1.1 * grow ? "met" : "MISSED")
        } else {
            printf "%-8s slope: needs two sizes\n", name
        }
        printf "%-8s ratio to cp -r: worst %.2fx (goal within %gx at every size): %s\n", name, worst, goal, \
            (ratio_ok ? "met" : "MISSED")
        printf "%-8s peak memory: largest %.1f MiB (goal under 16 MiB at every size): %s\n", name, peak, \
            (rss_ok ? "met" : "MISSED")
    }
}' "$results"
if [ -s "$costs" ]; then
    echo
    echo "What the durable rewrites cost: the same runs built without fsync (morvik_nosync, telvarn_nosync), medians"
    awk '
    function median(a, k, m,    i, j, t) {
        for (i = 1; i <= m; i++) v[i] = a[k, i]
        for (i = 2; i <= m; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
        return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    }
    {
        k = $3 SUBSEP $1
        if (!(k in n)) { order[++keys] = k; prog[k] = $3; size[k] = $1; synced[k] = $4 }
        i = ++n[k]; with[k, i] = $5; without[k, i] = $6
    }
    END {
        printf "%-8s %-8s %9s %9s %9s %9s %7s %12s\n", "program", "size", "synced", "with s", "without s", "fsync s", \
            "share", "ms per file"
        for (p = 0; p < 2; p++) {
            name = p == 0 ? "morvik" : "telvarn"
            for (o = 1; o <= keys; o++) {
                k = order[o]
                if (prog[k] != name) continue
                w = median(with, k, n[k]); b = median(without, k, n[k]); d = w - b
                share = w > 0 ? sprintf("%.0f%%", 100 * d / w) : "-"
                # Per file only where there are enough of them to tell (Telvarn syncs its log once).
                per = synced[k] >= 100 ? sprintf("%.3f", 1000 * d / synced[k]) : "-"
                printf "%-8s %-8s %9d %9.3f %9.3f %9.3f %7s %12s\n", name, size[k], synced[k], w, b, d, share, per
            }
        }
    }' < "$costs"
fi
echo
echo "Results of the runs against what the generator expects:"
cat "$checks"

if [ "$keep" = 1 ]; then echo; echo "trees and outputs kept in $work"; fi

# --- hubstat ---------------------------------------------------------------
if [ -n "$hubstat_sizes" ]; then
    set -- --sizes "$hubstat_sizes" --runs "$runs" --build "$build"
    [ "$keep" = 1 ] && set -- "$@" --keep
    [ -n "$hubstat" ] && set -- "$@" --hubstat "$hubstat"
    "$top/bench/hubstat_bench.sh" "$@" || failed=1
fi
if [ "$failed" != 0 ]; then
    echo "bench: something could not run (see the messages above)" >&2
    exit 1
fi
exit 0
