#!/bin/sh
# run_bench.sh - how close Morvik and Telvarn stay to the durable work a
# hub's run must do, along the axes a hub has, and how small they stay.
#
#   bench/run_bench.sh [--axes "sizes sites refused news large quiet hubstat"]
#                      [--sizes "1000 10000 100000"] [--runs N] [--keep] [--seed S]
#   bench/run_bench.sh --smoke          (every axis small, one run, for CI)
#   --axes LIST: the axes to run (default all of them, in this order):
#     sizes    1k, 10k and 100k mail jobs (--sizes) over 10 sites, Morvik
#              and Telvarn, each against its tight floor;
#     sites    10k jobs over 10, 100 and 1000 sites, none refused;
#     refused  10k jobs over 10 sites, 0, 10 and 50 % of them mail of wall
#              users that the mail wall refuses, against the floor plus the
#              starts of the stand-in rmail.exe (two a refusal) timed alone;
#     news     news-heavy: 10k jobs and 10k articles over 10 sites;
#     large    1k jobs over 10 sites, every mail with a 256 KiB attachment;
#     quiet    nothing new: a second Morvik run right after a first one on a
#              100k-job spool, its batch files sent and its copies cleared
#              as the batcher would, against `ls -f` of the site directories (run
#              inside the sizes axis when it has 100000, else on its own);
#     hubstat  bench/hubstat_bench.sh (--hubstat-sizes, default 100000 and
#              1000000 mail-log lines; --smoke: 1000).
#   --morvik PATH, --telvarn PATH: time these binaries instead of the ones
#   built here (say, of another branch); the cost of syncing is then not
#   measured.
#   --no-sync-cost: leave out the runs that measure what syncing costs (the
#   sizes axis only).
#   --build DIR: build in (and time the programs of) this existing build
#   directory instead of a Release one in build-bench/ (CI's smoke run
#   reuses its test build).
#   --runs N: runs per case (default 3, --smoke 1); each figure is their
#   median.
#   --smoke: 1k jobs where the axes have 10k, 100 sites only on the sites
#   axis, 10 % only on the refused axis, 1k jobs for nothing new.
#   --hubstat PATH: time this hubstat binary.
#   --syscalls: at the end, one more Morvik run (10k jobs over 10 sites)
#   and one of its floor under `strace -c -f`: system calls per job.
#
# Builds gentree, measure, floor, morvik and telvarn in Release
# (build-bench/).  For each case it generates a host tree in ${TMPDIR:-/tmp}
# (bench/gentree; 10 % as many news articles as jobs unless said), then, N
# times, on a fresh copy, each timed with bench/measure (wall clock, peak
# resident memory) and paired in the same minute:
#   - the cp -r floor: cp -r of the generated drive C: (a loose floor: it
#     writes the whole tree); the copy is the tree of this run;
#   - Morvik's tight floor (bench/floor morvik, whose header says exactly
#     what it does: every file a run reads read once, every file it rewrites
#     written once in place, every article copy and bounce text written
#     once, one accounting line per charged job in one write each, one
#     syncfs per 64 rewritten files and one at the end);
#   - with refusals: the starts alone of the stand-in rmail.exe, as many as
#     the run must make (bench/floor starts);
#   - one Morvik run (worktype EXTENDED, NOBATCH=1, accounting on, a
#     stand-in rmail.exe that discards its input and counts its starts);
#   - quiet axis: the batch files and copies taken away (what the batcher
#     and the clean-up after it leave), `ls -f` of every site directory,
#     then a second Morvik run;
#   - sizes axis: Telvarn's tight floor (bench/floor telvarn: every file it
#     reads read once, one mail-log line per mail in one write each, one
#     fsync), then one Telvarn run on the same tree after Morvik (Morvik
#     reads and writes none of the files Telvarn reads);
#   - sizes axis: what syncing costs: the same two runs on another copy of
#     the tree, with morvik_nosync and telvarn_nosync, builds of the
#     programs for the benchmark only in which fsync does nothing.
# Every tree was just written, so every run finds it in the page cache; it
# is flushed to disk before it is timed (sync -f, not timed), and again
# after each floor, so that no run pays for the writes of the generator, of
# the copy or of a floor.  The floors leave the files' access times alone
# (O_NOATIME): the inodes a program's first reads dirty are the program's.
# The machine's load average is recorded beside every run.
# Prints one table of medians with their spread (smallest and largest of
# the runs); a ratio is the median of the runs' own ratios, each program
# run against the floor of the same minute, as the disk is shared.  Then
# the goals: Morvik within 3x of its tight floor at every
# size over 10 sites and at 1000 sites, news-heavy within 3x, 10 % refused
# within 3x of the floor plus the rmail.exe starts, Telvarn within 2x of
# its floor, nothing new within 1.2x of ls -f, time linear in the jobs,
# peak memory under 16 MiB everywhere; a goal is met when the median meets
# it.  A missed goal is reported, never an error: the exit status is 0
# unless something could not be built, generated or started, or a program
# died of a signal.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_lib.sh"
all_axes="sizes sites refused news large quiet hubstat"
axes=$all_axes
sizes="1000 10000 100000"
keep=0
seed=1
morvik=""
telvarn=""
sync_cost=1
build_dir=""
runs=""
hubstat_sizes="100000 1000000"
hubstat=""
syscalls=0
smoke=0

usage() {
    echo "usage: bench/run_bench.sh [--axes \"$all_axes\"] [--sizes \"1000 10000 100000\"]" \
        "[--keep] [--seed S] [--smoke] [--runs N] [--morvik PATH] [--telvarn PATH] [--no-sync-cost]" \
        "[--build DIR] [--hubstat-sizes \"100000 1000000\"] [--hubstat PATH] [--syscalls]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --axes) [ $# -ge 2 ] || usage; axes=$2; shift 2 ;;
        --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
        --smoke) smoke=1; sizes=1000; hubstat_sizes=1000; shift ;;
        --hubstat-sizes) [ $# -ge 2 ] || usage; hubstat_sizes=$2; shift 2 ;;
        --hubstat) [ $# -ge 2 ] || usage; hubstat=$2; shift 2 ;;
        --morvik) [ $# -ge 2 ] || usage; morvik=$2; shift 2 ;;
        --telvarn) [ $# -ge 2 ] || usage; telvarn=$2; shift 2 ;;
        --no-sync-cost) sync_cost=0; shift ;;
        --build) [ $# -ge 2 ] || usage; build_dir=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --syscalls) syscalls=1; shift ;;
        -h|--help) usage ;;
        *) echo "run_bench.sh: unknown option $1" >&2; usage ;;
    esac
done
if [ -z "$runs" ]; then if [ "$smoke" = 1 ]; then runs=1; else runs=3; fi; fi
case "$runs" in
    ''|*[!0-9]*|0) echo "run_bench.sh: runs >$runs< is not a positive number" >&2; exit 2 ;;
esac
for size in $sizes; do
    case "$size" in
        ''|*[!0-9]*) echo "run_bench.sh: size >$size< is not a number" >&2; exit 2 ;;
    esac
    [ "$size" -ge 10 ] || { echo "run_bench.sh: size $size is below 10 (one job per site)" >&2; exit 2; }
done
for axis in $axes; do
    case " $all_axes " in
        *" $axis "*) ;;
        *) echo "run_bench.sh: unknown axis $axis (axes: $all_axes)" >&2; exit 2 ;;
    esac
done
wants() { case " $axes " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
# The sizes of the other axes: 10k jobs (--smoke: 1k), 100k for quiet.
site_counts="10 100 1000"
refused_shares="0 10 50"
base=10000
quiet_jobs=100000
if [ "$smoke" = 1 ]; then site_counts=100; refused_shares=10; base=1000; quiet_jobs=1000; fi

morvik=$(absolute "$morvik")
telvarn=$(absolute "$telvarn")
hubstat=$(absolute "$hubstat")

# --- build -----------------------------------------------------------------
"$top/scripts/setup.sh"
if [ -n "$build_dir" ]; then
    build=$(absolute "$build_dir")
    [ -f "$build/CMakeCache.txt" ] || { echo "run_bench.sh: $build is no build directory" >&2; exit 1; }
    say "building gentree, measure, floor, morvik and telvarn in $build"
else
    build="$top/build-bench"
    say "building gentree, measure, floor, morvik and telvarn (Release) in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMVK_TESTS=OFF >/dev/null
fi
cores=$(nproc 2>/dev/null || echo 2)
[ "$cores" -le 8 ] || cores=8
cmake --build "$build" -j "$cores" --target gentree measure floor morvik telvarn morvik_nosync telvarn_nosync >/dev/null
gentree="$build/bench/gentree"
measure="$build/bench/measure"
floor="$(cd "$build" && pwd)/bench/floor"
[ -n "$morvik$telvarn" ] && sync_cost=0  # no builds without syncing of other binaries
[ -n "$morvik" ] || morvik="$build/morvik"
[ -n "$telvarn" ] || telvarn="$build/telvarn"
morvik_nosync="$build/bench/morvik_nosync"
telvarn_nosync="$build/bench/telvarn_nosync"
for program in "$morvik" "$telvarn"; do
    [ -x "$program" ] || { echo "run_bench.sh: $program is no program" >&2; exit 1; }
done
if [ "$syscalls" = 1 ] && ! command -v strace >/dev/null 2>&1; then
    echo "run_bench.sh: --syscalls needs strace" >&2; exit 1
fi
say "timing $morvik and $telvarn (axes: $axes)"

work=$(mktemp -d "${TMPDIR:-/tmp}/mvk-bench.XXXXXX")
results="$work/results"
checks="$work/checks"
costs="$work/costs"
: > "$results"
: > "$checks"
: > "$costs"
failed=0
trace=""
started=$(date +%s)
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# Runs a command under measure; its result line lands in $1.  A command that
# could not start or died of a signal marks the run as failed.
timed() {
    measured "$@"; shift
    if [ "$st" -ge 125 ]; then say "failed (status $st): $*"; failed=1; fi
}

load() { cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo 0; }

# The host's programs in $1/bin: rmail.exe discards the mail and counts its
# start in $1/rmail.starts, batch.exe does nothing.
stand_ins() {
    mkdir -p "$1/bin"
    printf '#!/bin/sh\nprintf . >> %s/rmail.starts\nexec cat > /dev/null\n' "$1" > "$1/bin/rmail.exe"
    printf '#!/bin/sh\nexit 0\n' > "$1/bin/batch.exe"
    chmod +x "$1/bin/rmail.exe" "$1/bin/batch.exe"
    : > "$1/rmail.starts"
}

# Runs Morvik or Telvarn in drive C: of the tree with the demo's settings
# (under $trace when it is set).
run_program() {
    tree=$1; name=$2; program=$3; cfg=$4
    (
        cd "$tree/c"
        timed "$tree/$name.time" env -i PATH="$tree/bin:/usr/bin:/bin" TZ=UTC \
            DOS_DRIVES="C=$tree/c" WAFFLE='C:\WAFFLE\SYSTEM\STATIC' \
            WAFADMIN='c:\waffle\admin\morvik.log' WAFDOMAIN=bighub.org WAFSUBDOMAIN=sites.bighub.org \
            MAILAMOUNT='c:\waffle\admin\mailadm' NOBATCH=1 \
            $trace "$program" "$cfg" > "$tree/$name.out" 2> "$tree/$name.err"
        exit $failed
    ) || failed=1
}
run_morvik() { run_program "$1" "$2" "$3" 'c:\waffle\morvik\morvik.cfg'; }
run_telvarn() { run_program "$1" "$2" "$3" 'c:\waffle\telvarn\telvarn.cfg'; }

# The tight floor of program $2 on the tree $1, timed into $1/$2-floor.time.
tight_floor() {
    timed "$1/$2-floor.time" "$floor" "$2" "$1"
    rm -rf "$1/floor"
    settle "$1"
}

# The starts of rmail.exe a run on $1 must make, alone, into $1/starts.time;
# their input is the first bounce text's data file of the generated tree $2.
rmail_starts() {
    n=$(field "$1/lists/counts.txt" rmail_starts)
    input="$2/$(grep '\.dat$' "$1/lists/morvik-copy.lst" | head -n 1)"
    (
        cd "$1" && PATH="$1/bin:$PATH" && export PATH
        timed "$1/starts.time" "$floor" starts "$n" "$input"
        exit $failed
    ) || failed=1
    : > "$1/rmail.starts"
}

# ls -f of every site directory of the tree $1, into $1/ls.time.
list_sites() {
    timed "$1/ls.time" sh -c 'cd "$1/c/waffle/spool" && sed "s/#.*//" ../morvik/sites.lst | tr -d "\r" |
        xargs ls -f > /dev/null' sh "$1"
}

# What the news batcher and the clean-up after it leave of the tree $1: no
# batch file, and an empty temporary news spool.
batched_away() {
    rm -f "$1"/c/waffle/spool/batch/*
    find "$1/c/waffle/spool/mvkspool" -mindepth 2 -type f -delete 2>/dev/null || :
}

# Expected against found, for the record (a stub or a fault shows here).
check() {
    if [ "$2" = "$3" ]; then verdict="as expected"; else verdict="EXPECTED $2"; fi
    printf '%-8s %-10s %-16s %9s  %s\n' "$program_name" "$case_name" "$1" "$3" "$verdict" >> "$checks"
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
    check "rmail starts" "$(field "$counts" rmail_starts)" "$(wc -c < "$tree/rmail.starts" | tr -d ' ')"
}

check_telvarn() {
    tree=$1; log="$tree/c/waffle/admin/mailcnt"; lines=0
    [ -f "$log" ] && lines=$(grep -c '^[0-9][0-9]-[A-Z][a-z][a-z]-[0-9]* [0-9:]* Site: ' "$log" || true)
    check "mail log lines" "$(field "$tree/lists/counts.txt" telvarn_mail_jobs)" "$lines"
}

# axis case program jobs floor-result cp-result program-result load [starts-result]
record() {
    starts_s=0
    [ -n "${9:-}" ] && starts_s=$(field "$9" seconds)
    echo "$1 $2 $3 $4 $(field "$5" seconds) $(field "$6" seconds) $(field "$7" seconds) $(field "$7" maxrss_kib)" \
        "$(field "$7" status) $8 $starts_s" >> "$results"
}

cost() {  # size run program synced-files result-with-sync result-without
    echo "$1 $2 $3 $4 $(field "$5" seconds) $(field "$6" seconds) $(field "$6" status)" >> "$costs"
}

# Copies the host tree of $1 (drive C: and its lists) to $2 with fresh
# stand-ins; with $3 the copy of drive C: is timed as the cp -r floor.  The
# copy is flushed to disk afterwards (not timed).
copy_tree() {
    mkdir -p "$2"
    if [ -n "${3:-}" ]; then
        timed "$3" cp -r "$1/c" "$2/c"
    else
        cp -r "$1/c" "$2/c" || { say "could not copy $1/c"; failed=1; }
    fi
    cp -r "$1/lists" "$2/" || { say "could not copy $1"; failed=1; }
    stand_ins "$2"
    settle "$2"
}

# Writes back what is dirty on the tree's file system, outside the timings.
settle() { sync -f "$1" 2>/dev/null || sync; }

# --- one case: a tree, N paired runs --------------------------------------
# run_case AXIS NAME SITES JOBS-PER-SITE ARTICLES-PER-SITE REFUSED LARGE-KIB FLAGS
# REFUSED is a per cent or "-" (gentree's default), LARGE-KIB 0 for none;
# FLAGS: t (Telvarn too), q (a nothing-new run after Morvik's), c (what
# syncing costs).
run_case() {
    axis=$1; case_name=$2; nsites=$3; per_site=$4; articles=$5; refused=$6; large=$7; flags=$8
    gen="$work/$axis-$case_name"
    mkdir -p "$gen"
    set -- --out "$gen" --sites "$nsites" --jobs "$per_site" --articles "$articles" --seed "$seed"
    [ "$refused" = - ] || set -- "$@" --refused "$refused"
    [ "$large" = 0 ] || set -- "$@" --large "$large"
    say "$axis $case_name: generating $nsites sites x $per_site jobs (+ $articles articles per site) in $gen"
    timed "$gen/gentree.time" "$gentree" "$@" > "$gen/gentree.out"
    if [ ! -f "$gen/lists/counts.txt" ]; then say "$axis $case_name: no tree, skipped"; failed=1; return 0; fi
    counts="$gen/lists/counts.txt"
    say "  $(field "$counts" files) files, $(field "$counts" bytes) bytes, generated in" \
        "$(field "$gen/gentree.time" seconds) s"
    settle "$gen"
    jobs=$((per_site * nsites))
    starts=$(field "$counts" rmail_starts)
    synced=$(( $(field "$counts" rewritten_jobs) * 2 + nsites + $(field "$counts" copied_articles) ))
    run=1
    while [ "$run" -le "$runs" ]; do
        tree="$work/$axis-$case_name-run$run"
        say "  run $run of $runs: cp -r floor and a fresh copy in $tree"
        copy_tree "$gen" "$tree" "$tree.cp.time"
        l=$(load)
        say "  run $run: morvik: tight floor, $starts rmail.exe starts alone, then one run (load $l)"
        tight_floor "$tree" morvik
        starts_time=""
        if [ "$starts" -gt 0 ]; then rmail_starts "$tree" "$gen"; starts_time="$tree/starts.time"; fi
        run_morvik "$tree" morvik "$morvik"
        program_name=morvik
        [ "$run" = 1 ] && check_morvik "$tree"
        record "$axis" "$case_name" morvik "$jobs" "$tree/morvik-floor.time" "$tree.cp.time" "$tree/morvik.time" \
            "$l" "$starts_time"
        case "$flags" in *q*)
            # The cron run after a hub's real one: the batcher has sent what
            # the batch files named and the copies are cleared (the runs
            # here leave both, NOBATCH=1), so no news is new either.
            batched_away "$tree"
            settle "$tree"
            say "  run $run: nothing new: ls -f of the site directories, then a second morvik run"
            list_sites "$tree"
            run_morvik "$tree" quiet "$morvik"
            record quiet "$jobs" morvik "$jobs" "$tree/ls.time" "$tree.cp.time" "$tree/quiet.time" "$(load)"
            ;;
        esac
        case "$flags" in *t*)
            say "  run $run: telvarn: tight floor, then one run (same tree, after morvik)"
            tight_floor "$tree" telvarn
            l=$(load)
            run_telvarn "$tree" telvarn "$telvarn"
            program_name=telvarn
            [ "$run" = 1 ] && check_telvarn "$tree"
            record "$axis" "$case_name" telvarn "$jobs" "$tree/telvarn-floor.time" "$tree.cp.time" \
                "$tree/telvarn.time" "$l"
            ;;
        esac
        case "$flags" in *c*)
            if [ "$sync_cost" = 1 ]; then
                bare="$work/$axis-$case_name-run$run-nosync"
                say "  run $run: what syncing costs: the same runs without fsync on a copy in $bare"
                copy_tree "$gen" "$bare"
                run_morvik "$bare" morvik "$morvik_nosync"
                cost "$case_name" "$run" morvik "$synced" "$tree/morvik.time" "$bare/morvik.time"
                run_telvarn "$bare" telvarn "$telvarn_nosync"
                cost "$case_name" "$run" telvarn 1 "$tree/telvarn.time" "$bare/telvarn.time"
                if [ "$keep" = 1 ]; then say "  kept $bare"; else rm -rf "$bare"; fi
            fi
            ;;
        esac
        if [ "$keep" = 1 ]; then say "  kept $tree"; else rm -rf "$tree"; fi
        run=$((run + 1))
    done
    if [ "$keep" = 1 ]; then say "  kept $gen"; else rm -rf "$gen"; fi
}

# --- the axes ----------------------------------------------------------------
quiet_done=0
if wants sizes; then
    for size in $sizes; do
        flags=tc
        if wants quiet && [ "$size" = "$quiet_jobs" ]; then flags=tcq; quiet_done=1; fi
        run_case sizes "$size" 10 $((size / 10)) $((size / 100)) - 0 "$flags"
    done
fi
if wants sites; then
    # No refusals: at 10 jobs a site gentree's default would refuse one in
    # ten, and the refused axis measures them.
    for n in $site_counts; do run_case sites "$n" "$n" $((base / n)) $(( (base / n + 9) / 10 )) 0 0 ""; done
fi
if wants refused; then
    for p in $refused_shares; do run_case refused "$p%" 10 $((base / 10)) $((base / 100)) "$p" 0 ""; done
fi
wants news && run_case news "$((base / 10))art" 10 $((base / 10)) $((base / 10)) - 0 ""
wants large && run_case large 256KiB 10 $((base / 100)) $((base / 1000 > 0 ? base / 1000 : 1)) - 256 ""
if wants quiet && [ "$quiet_done" = 0 ]; then
    run_case sizes "$quiet_jobs" 10 $((quiet_jobs / 10)) $((quiet_jobs / 100)) - 0 q
fi

# --- the table ---------------------------------------------------------------
# Each figure is the median of the runs of one case; "spread" is the
# smallest and the largest of them.  A goal is met when the median meets it.
echo
echo "Morvik and Telvarn on synthetic spools (seed $seed; warm page cache; median of $runs paired runs," \
    "spread min-max; load: the 1-minute load average at the runs' start)"
echo "  $morvik"
echo "  $telvarn"
echo "  machine: $(nproc 2>/dev/null || echo '?') cores, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
awk -v runs="$runs" "$SPREAD_AWK"'
function mib(k) { return k / 1024 }
{
    k = $1 SUBSEP $2 SUBSEP $3
    if (!(k in n)) { order[++keys] = k; ax[k] = $1; cs[k] = $2; prog[k] = $3; jobs[k] = $4 }
    i = ++n[k]
    fl[k, i] = $5; cp[k, i] = $6; secs[k, i] = $7; rss[k, i] = $8; ld[k, i] = $10; sts[k, i] = $5 + $11
    rf[k, i] = $5 + $11 > 0 ? $7 / ($5 + $11) : 0; rc[k, i] = $6 > 0 ? $7 / $6 : 0
    if ($9 > st[k]) st[k] = $9
    if ($11 > 0) withstarts[k] = 1
}
function verdict(ok) { return ok ? "met" : "MISSED" }
END {
    printf "%-8s %-8s %-8s %7s %8s %-15s %7s %8s %6s %-11s %8s %6s %8s %5s %6s\n", "axis", "case", "program", \
        "jobs", "seconds", "spread", "us/job", "floor s", "ratio", "spread", "cp -r s", "ratio", "peak MiB", "load", \
        "status"
    for (o = 1; o <= keys; o++) {
        k = order[o]; m = n[k]
        s = median(secs, k, m); c = median(cp, k, m)
        if (withstarts[k]) f = median(sts, k, m); else f = median(fl, k, m)
        ms[k] = s; mr[k] = mib(median(rss, k, m)); ratio[k] = median(rf, k, m)
        printf "%-8s %-8s %-8s %7d %8.3f %7.3f-%-7.3f %7.1f %8.3f %6.2f %-11s %8.3f %6.2f %8.1f %5.1f %6d%s\n", \
            ax[k], cs[k], prog[k], jobs[k], s, lo(secs, k, m), hi(secs, k, m), s * 1e6 / jobs[k], f, ratio[k], \
            sprintf("%.2f-%.2f", lo(rf, k, m), hi(rf, k, m)), c, median(rc, k, m), mr[k], \
            median(ld, k, m), st[k], (withstarts[k] ? "  (floor + rmail starts " sprintf("%.3f", median(fl, k, m)) \
            " + " sprintf("%.3f", median(sts, k, m) - median(fl, k, m)) ")" : (ax[k] == "quiet" ? "  (floor: ls -f)" : ""))
    }
    print ""
    print "floor: bench/floor morvik (telvarn for Telvarn), plus the rmail.exe starts alone where the run makes" \
        " some; quiet: ls -f of the site directories.  ratio: the median of the ratios of the runs to the floors of" \
        " the same minute (paired), with their spread"
    print ""
    # The goals, each on the cases it names.
    for (o = 1; o <= keys; o++) {
        k = order[o]; r = ratio[k]
        goal = 0
        if (prog[k] == "morvik" && (ax[k] == "sizes" || ax[k] == "news" || (ax[k] == "sites" && cs[k] == "1000") || \
            (ax[k] == "refused" && cs[k] == "10%"))) goal = 3
        if (prog[k] == "telvarn") goal = 2
        if (ax[k] == "quiet") goal = 1.2
        if (goal > 0)
            printf "goal %-8s %-8s %-8s %.2fx its floor (within %gx): %s\n", ax[k], cs[k], prog[k], r, goal, verdict(r <= goal)
        if (mr[k] >= 16) { printf "goal %-8s %-8s %-8s peak memory %.1f MiB (under 16 MiB): MISSED\n", ax[k], cs[k], prog[k], mr[k]; rss_missed = 1 }
        if (mr[k] > peak) peak = mr[k]
        if (ax[k] == "sites") { site_s[cs[k]] = ms[k] }
        if (ax[k] == "sizes") { size_s[prog[k], jobs[k]] = ms[k]; if (!(jobs[k] in seen)) { seen[jobs[k]] = 1; sz[++nsz] = jobs[k] } }
    }
    if (("10" in site_s) && ("1000" in site_s))
        printf "goal sites    per-site overhead %.2f ms ((1000 sites - 10 sites) / 990; under 1 ms): %s\n", \
            (site_s["1000"] - site_s["10"]) * 1000 / 990, verdict((site_s["1000"] - site_s["10"]) * 1000 / 990 < 1)
    for (i = 2; i <= nsz; i++)
        for (p = 0; p < 2; p++) {
            name = p == 0 ? "morvik" : "telvarn"; a = size_s[name, sz[i - 1]]; b = size_s[name, sz[i]]
            if (a > 0 && b > 0)
                printf "goal sizes    %-8s slope %d/%d jobs: %.1fx for %gx the jobs (within %gx): %s\n", name, sz[i], \
                    sz[i - 1], b / a, sz[i] / sz[i - 1], 1.1 * sz[i] / sz[i - 1], verdict(b / a <= 1.1 * sz[i] / sz[i - 1])
        }
    if (keys > 0 && !rss_missed) printf "goal peak memory: largest %.1f MiB (under 16 MiB on every axis): met\n", peak
}' "$results"
if [ -s "$costs" ]; then
    echo
    echo "What the durable rewrites cost: the same runs built without fsync (morvik_nosync, telvarn_nosync), medians"
    awk "$SPREAD_AWK"'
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

# --- system calls per job ------------------------------------------------------
if [ "$syscalls" = 1 ]; then
    gen="$work/syscalls"
    say "system calls: 10 sites x $((base / 10)) jobs under strace -c -f"
    mkdir -p "$gen"
    if "$gentree" --out "$gen" --sites 10 --jobs $((base / 10)) --articles $((base / 100)) --seed "$seed" \
        > "$gen/gentree.out"; then
        for who in morvik floor; do
            tree="$work/syscalls-$who"
            copy_tree "$gen" "$tree"
            if [ "$who" = morvik ]; then
                trace="strace -c -f -S calls -o $tree/strace.txt"
                run_morvik "$tree" strace "$morvik"
                trace=""
            else
                strace -c -f -S calls -o "$tree/strace.txt" "$floor" morvik "$tree" || failed=1
            fi
            echo
            echo "System calls per job, $who (strace -c -f; 10 sites x $((base / 10)) jobs):"
            awk -v jobs="$base" '
                $1 ~ /^[0-9.]+$/ && NF >= 5 { name = $NF; calls = ($4 ~ /^[0-9]+$/) ? $4 : 0
                    if (name == "total") total = calls; else { c[name] = calls; order[++k] = name } }
                END {
                    printf "  total %.1f a job\n", total / jobs
                    for (i = 1; i <= k && i <= 15; i++) printf "  %-18s %8.2f a job\n", order[i], c[order[i]] / jobs
                }' "$tree/strace.txt"
            [ "$keep" = 1 ] || rm -rf "$tree"
        done
    else
        say "system calls: no tree"; failed=1
    fi
fi

if [ "$keep" = 1 ]; then echo; echo "trees and outputs kept in $work"; fi

# --- hubstat ---------------------------------------------------------------
if wants hubstat && [ -n "$hubstat_sizes" ]; then
    set -- --sizes "$hubstat_sizes" --runs "$runs" --build "$build"
    [ "$keep" = 1 ] && set -- "$@" --keep
    [ -n "$hubstat" ] && set -- "$@" --hubstat "$hubstat"
    "$top/bench/hubstat_bench.sh" "$@" || failed=1
fi
echo
echo "bench: took $(( $(date +%s) - started )) s; load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)"
if [ "$failed" != 0 ]; then
    echo "bench: something could not run (see the messages above)" >&2
    exit 1
fi
exit 0
