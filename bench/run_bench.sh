#!/bin/sh
# run_bench.sh - how fast and how small Morvik and Telvarn stay as the
# spool grows.
#
#   bench/run_bench.sh [--sizes "1000 10000 100000"] [--keep] [--seed S]
#   bench/run_bench.sh --smoke          (the 1000-job size only, for CI)
#   --morvik PATH, --telvarn PATH: time these binaries instead of the ones
#   built here (say, of another branch); the cost of syncing is then not
#   measured.
#   --no-sync-cost: leave out the runs that measure what syncing costs.
#   --build DIR: build in (and time the programs of) this existing build
#   directory instead of a Release one in build-bench/ (CI's smoke run
#   reuses its test build).
#
# Builds gentree, measure, morvik and telvarn in Release (build-bench/).
# For each size (jobs per program in all, spread over 10 sites, with 10% as
# many news articles) it generates a host tree in ${TMPDIR:-/tmp}, then
# times, each with bench/measure (wall clock, peak resident memory):
#   - Morvik's I/O floor: cat of every file a run reads (job files, batch
#     files, articles), cp of every file it writes anew plus a sync of each
#     (the rewritten jobs and batch files, which the programs sync too), cp
#     of the article copies and bounce texts;
#   - one Morvik run (worktype EXTENDED, NOBATCH=1, accounting on, a
#     stand-in rmail.exe that discards its input);
#   - Telvarn's I/O floor: cat of every .x and .d file;
#   - one Telvarn run, on the same tree after Morvik: Morvik reads and
#     writes none of the .x and .d files that Telvarn reads;
#   - what syncing costs: the same two runs on the same tree generated
#     anew, with morvik_nosync and telvarn_nosync, builds of the programs
#     for the benchmark only in which fsync does nothing.
# The tree was just written, so every run finds it in the page cache.
# Prints one table and the goals (slope within 12x for ten times the jobs,
# time within 3x the floor, peak memory under 16 MiB).  A missed goal is
# reported, never an error: the exit status is 0 unless something could
# not be built, generated or started, or a program died of a signal.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
sizes="1000 10000 100000"
keep=0
seed=1
morvik=""
telvarn=""
sites=10
sync_cost=1
build_dir=""

usage() {
    echo "usage: bench/run_bench.sh [--sizes \"1000 10000 100000\"] [--keep] [--seed S] [--smoke]" \
        "[--morvik PATH] [--telvarn PATH] [--no-sync-cost] [--build DIR]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
        --smoke) sizes=1000; shift ;;
        --morvik) [ $# -ge 2 ] || usage; morvik=$2; shift 2 ;;
        --telvarn) [ $# -ge 2 ] || usage; telvarn=$2; shift 2 ;;
        --no-sync-cost) sync_cost=0; shift ;;
        --build) [ $# -ge 2 ] || usage; build_dir=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "run_bench.sh: unknown option $1" >&2; usage ;;
    esac
done
for size in $sizes; do
    case "$size" in
        ''|*[!0-9]*) echo "run_bench.sh: size >$size< is not a number" >&2; exit 2 ;;
    esac
    [ "$size" -ge "$sites" ] || { echo "run_bench.sh: size $size is below $sites (one job per site)" >&2; exit 2; }
done

say() { echo "bench: $*" >&2; }
absolute() { case "$1" in /*|'') echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
morvik=$(absolute "$morvik")
telvarn=$(absolute "$telvarn")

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
cmake --build "$build" -j "$cores" --target gentree measure morvik telvarn morvik_nosync telvarn_nosync >/dev/null
gentree="$build/bench/gentree"
measure="$build/bench/measure"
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

# One value of a "key=value ..." result line or of counts.txt.
field() { tr ' ' '\n' < "$1" | sed -n "s/^$2=//p" | head -n 1; }

# Runs a command under measure; its result line lands in $1.  A command that
# could not start or died of a signal marks the run as failed.
timed() {
    out=$1; shift
    "$measure" -o "$out" "$@" || true
    if [ ! -s "$out" ]; then
        say "could not measure: $*"; failed=1
        echo "seconds=0 maxrss_kib=0 status=125" > "$out"
    fi
    st=$(field "$out" status)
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
        xargs -r cat < lists/morvik-read.lst > /dev/null || exit 126
        mkdir -p floor/sync floor/copy || exit 126
        xargs -r cp --parents -t floor/sync < lists/morvik-sync.lst || exit 126
        find floor/sync -type f -print | xargs -r sync || exit 126
        xargs -r cp --parents -t floor/copy < lists/morvik-copy.lst || exit 126' sh "$tree"
    rm -rf "$tree/floor"
}

telvarn_floor() {
    tree=$1
    timed "$tree/telvarn-floor.time" sh -c \
        'cd "$1" && xargs -r cat < lists/telvarn-read.lst > /dev/null || exit 126' sh "$tree"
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

record() {  # size program jobs floor-result program-result
    echo "$1 $2 $3 $(field "$4" seconds) $(field "$5" seconds) $(field "$5" maxrss_kib) $(field "$5" status)" \
        >> "$results"
}

# Generates the tree of one size into $1; false when it could not.
generate() {
    mkdir -p "$1"
    timed "$1/gentree.time" "$gentree" --out "$1" --sites "$sites" --jobs "$per_site" \
        --articles "$articles" --seed "$seed" > "$1/gentree.out"
    [ -f "$1/lists/counts.txt" ]
}

cost() {  # size program synced-files result-with-sync result-without
    echo "$1 $2 $3 $(field "$4" seconds) $(field "$5" seconds) $(field "$5" status)" >> "$costs"
}

# --- the sizes -----------------------------------------------------------
for size in $sizes; do
    tree="$work/size-$size"
    per_site=$((size / sites))
    articles=$((per_site / 10))
    say "size $size: generating $sites sites x $per_site jobs (+ $articles articles per site) in $tree"
    if ! generate "$tree"; then
        say "size $size: no tree, skipped"; failed=1; continue
    fi
    say "  $(field "$tree/lists/counts.txt" files) files, $(field "$tree/lists/counts.txt" bytes) bytes," \
        "generated in $(field "$tree/gentree.time" seconds) s"
    stand_ins "$tree"
    jobs=$((per_site * sites))

    say "  morvik: I/O floor, then one run"
    morvik_floor "$tree"
    run_program "$tree" morvik "$morvik" 'c:\waffle\morvik\morvik.cfg'
    program_name=morvik
    check_morvik "$tree"
    record "$size" morvik "$jobs" "$tree/morvik-floor.time" "$tree/morvik.time"

    say "  telvarn: I/O floor, then one run (same tree, after morvik)"
    telvarn_floor "$tree"
    run_program "$tree" telvarn "$telvarn" 'c:\waffle\telvarn\telvarn.cfg'
    program_name=telvarn
    check_telvarn "$tree"
    record "$size" telvarn "$jobs" "$tree/telvarn-floor.time" "$tree/telvarn.time"

    if [ "$sync_cost" = 1 ]; then
        bare="$work/size-$size-nosync"
        say "  what syncing costs: the same runs without fsync on the tree generated anew in $bare"
        if generate "$bare"; then
            stand_ins "$bare"
            # Morvik syncs each rewritten job file, batch file and article copy.
            synced=$(( $(field "$tree/lists/counts.txt" rewritten_jobs) * 2 + sites \
                + $(field "$tree/lists/counts.txt" copied_articles) ))
            synced_tree=$tree  # run_program sets $tree
            run_program "$bare" morvik "$morvik_nosync" 'c:\waffle\morvik\morvik.cfg'
            cost "$size" morvik "$synced" "$synced_tree/morvik.time" "$bare/morvik.time"
            run_program "$bare" telvarn "$telvarn_nosync" 'c:\waffle\telvarn\telvarn.cfg'
            cost "$size" telvarn 1 "$synced_tree/telvarn.time" "$bare/telvarn.time"
            tree=$synced_tree
        else
            say "  size $size: no second tree, the cost of syncing is not measured"; failed=1
        fi
        if [ "$keep" = 1 ]; then say "  kept $bare"; else rm -rf "$bare"; fi
    fi
    if [ "$keep" = 1 ]; then say "  kept $tree"; else rm -rf "$tree"; fi
done

# --- the table ---------------------------------------------------------------
echo
echo "Morvik and Telvarn on synthetic spools ($sites sites; seed $seed; warm page cache)"
echo "  $morvik"
echo "  $telvarn"
awk '
function mib(k) { return k / 1024 }
{
    size[NR] = $1; prog[NR] = $2; jobs[NR] = $3; floor[NR] = $4; secs[NR] = $5; rss[NR] = $6; st[NR] = $7
}
END {
    printf "%-8s %-8s %8s %9s %9s %9s %7s %9s %6s\n", "program", "size", "jobs", "seconds", "us/job", "floor s", "ratio", "peak MiB", "status"
    for (p = 0; p < 2; p++) {
        name = p == 0 ? "morvik" : "telvarn"
        for (i = 1; i <= NR; i++) {
            if (prog[i] != name) continue
            ratio = floor[i] > 0 ? sprintf("%.1f", secs[i] / floor[i]) : "-"
            printf "%-8s %-8s %8d %9.3f %9.1f %9.3f %7s %9.1f %6d\n", name, size[i], jobs[i], secs[i], \
                secs[i] * 1e6 / jobs[i], floor[i], ratio, mib(rss[i]), st[i]
        }
    }
    print ""
    for (p = 0; p < 2; p++) {
        name = p == 0 ? "morvik" : "telvarn"
        big = 0; second = 0; ratio_ok = 1; rss_ok = 1; worst = 0; peak = 0
        for (i = 1; i <= NR; i++) {
            if (prog[i] != name) continue
            if (big == 0 || jobs[i] > jobs[big]) { second = big; big = i }
            else if (second == 0 || jobs[i] > jobs[second]) second = i
            r = floor[i] > 0 ? secs[i] / floor[i] : 0
            if (r > worst) worst = r
            if (r > 3) ratio_ok = 0
            if (mib(rss[i]) > peak) peak = mib(rss[i])
            if (mib(rss[i]) >= 16) rss_ok = 0
        }
        if (big == 0) continue
        if (second != 0 && secs[second] > 0) {
            grow = jobs[big] / jobs[second]
            slope = secs[big] / secs[second]
            printf "%-8s slope %s/%s jobs: %.1fx for %gx the jobs (goal within %gx): %s\n", name, jobs[big], \
                jobs[second], slope, grow, 1.2 * grow, slope <= 1.2 * grow ? "met" : "MISSED"
        } else {
            printf "%-8s slope: needs two sizes\n", name
        }
        printf "%-8s ratio to I/O floor: worst %.1fx (goal within 3x at every size): %s\n", name, worst, \
            ratio_ok ? "met" : "MISSED"
        printf "%-8s peak memory: largest %.1f MiB (goal under 16 MiB at every size): %s\n", name, peak, \
            rss_ok ? "met" : "MISSED"
    }
}' "$results"
if [ -s "$costs" ]; then
    echo
    echo "What the durable rewrites cost: the same runs built without fsync (morvik_nosync, telvarn_nosync)"
    tmp_costs="$work/costs.sorted"
    sort -s -k2,2 "$costs" > "$tmp_costs"
    awk '{
        if (NR == 1) printf "%-8s %-8s %9s %9s %9s %9s %7s %12s\n", "program", "size", "synced", "with s", \
            "without s", "fsync s", "share", "ms per sync"
        d = $4 - $5
        share = $4 > 0 ? sprintf("%.0f%%", 100 * d / $4) : "-"
        # Per sync only where there are enough of them to tell (Telvarn syncs its log once).
        per = $3 >= 100 ? sprintf("%.3f", 1000 * d / $3) : "-"
        printf "%-8s %-8s %9d %9.3f %9.3f %9.3f %7s %12s\n", $2, $1, $3, $4, $5, d, share, per
    }' < "$tmp_costs"
fi
echo
echo "Results of the runs against what the generator expects:"
cat "$checks"

if [ "$keep" = 1 ]; then echo; echo "trees and outputs kept in $work"; fi
if [ "$failed" != 0 ]; then
    echo "bench: something could not run (see the messages above)" >&2
    exit 1
fi
exit 0
