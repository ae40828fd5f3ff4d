#!/bin/sh
# hubstat_bench.sh - how fast and how small hubstat stays as the history
# it records and reports grows.
#
#   bench/hubstat_bench.sh [--sizes "100000 1000000"] [--runs N] [--keep] [--smoke]
#                          [--hubstat PATH] [--build DIR]
#   --sizes: mail-log lines per size (default 100000 and 1000000).
#   --smoke: 1000 lines only, for CI.
#   --hubstat PATH: time this binary (say, of another branch) instead of
#   the one built here.
#   --build DIR: build in (and time hubstat of) this existing build
#   directory instead of a Release one in build-bench/.
#   --runs N: runs per size (default 3); each figure is their median.
#
# For each size it writes a mail log as Telvarn writes it (CR LF, about two
# lines a minute over the months, about one line in a hundred repeating the
# one before it in the same minute, a summary block at the end) and then,
# N times, each timed with bench/measure (wall clock, peak resident memory):
#   - record: `hubstat --maillog LOG --record DB` into a new store; its
#     floor is `sqlite3 .import` of the same lines into a new database (one
#     text column, no index, one transaction);
#   - record again: the same command on the same store (nothing new; the
#     cron run after every Morvik and Telvarn run), against the same floor;
#   - report from the store: `hubstat --db DB --by month --format csv`; its
#     floor is the SQL that sums mails and bytes per month and site of the
#     store (`sqlite3`, GROUP BY);
#   - report from the log: `hubstat --maillog LOG --by month --format csv`;
#     its floor is `awk` summing mails and bytes per month and site;
#   - the store's size against the log's.
# Prints one table of medians with their spread (smallest and largest) and
# the goals: record within 2x of its floor, peak memory under 32 MiB for
# recording and reporting, the store at most 2x the log.  A missed goal is
# reported, never an error: the exit status is 0 unless something could not
# be built, generated or started, or a run failed.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/bench_lib.sh"
sizes="100000 1000000"
runs=3
keep=0
hubstat=""
build_dir=""

usage() {
    echo "usage: bench/hubstat_bench.sh [--sizes \"100000 1000000\"] [--runs N] [--keep] [--smoke]" \
        "[--hubstat PATH] [--build DIR]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --smoke) sizes=1000; shift ;;
        --hubstat) [ $# -ge 2 ] || usage; hubstat=$2; shift 2 ;;
        --build) [ $# -ge 2 ] || usage; build_dir=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "hubstat_bench.sh: unknown option $1" >&2; usage ;;
    esac
done
case "$runs" in
    ''|*[!0-9]*|0) echo "hubstat_bench.sh: runs >$runs< is not a positive number" >&2; exit 2 ;;
esac
for size in $sizes; do
    case "$size" in
        ''|*[!0-9]*|0) echo "hubstat_bench.sh: size >$size< is not a positive number" >&2; exit 2 ;;
    esac
done

hubstat=$(absolute "$hubstat")

# --- build -----------------------------------------------------------------
"$top/scripts/setup.sh"
command -v sqlite3 >/dev/null 2>&1 || { echo "hubstat_bench.sh: no sqlite3 (scripts/setup.sh installs it)" >&2; exit 1; }
if [ -n "$build_dir" ]; then
    build=$(absolute "$build_dir")
    [ -f "$build/CMakeCache.txt" ] || { echo "hubstat_bench.sh: $build is no build directory" >&2; exit 1; }
else
    build="$top/build-bench"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMVK_TESTS=OFF >/dev/null
fi
cores=$(nproc 2>/dev/null || echo 2)
[ "$cores" -le 8 ] || cores=8
say "building measure and hubstat in $build"
cmake --build "$build" -j "$cores" --target measure hubstat >/dev/null
measure="$build/bench/measure"
[ -n "$hubstat" ] || hubstat="$build/hubstat"
[ -x "$hubstat" ] || { echo "hubstat_bench.sh: $hubstat is no program" >&2; exit 1; }
say "timing $hubstat"

work=$(mktemp -d "${TMPDIR:-/tmp}/hubstat-bench.XXXXXX")
results="$work/results"
: > "$results"
failed=0
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# Runs a command under measure, its result line in $1; a command that could
# not start, died of a signal or failed marks the run as failed.
timed() {
    measured "$@"; shift
    if [ "$st" != 0 ]; then say "failed (status $st): $*"; failed=1; fi
}

# The mail log of $1 lines in $2, the same for the same size on every run
# (a Park-Miller generator, exact in awk's doubles).
generate_log() {
    awk -v n="$1" 'BEGIN {
        split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", mon, " ")
        split("31 28 31 30 31 30 31 31 30 31 30 31", days, " ")
        x = 42; y = 1994; m = 1; d = 1; hh = 0; mm = 0; last = ""
        for (i = 0; i < n; i++) {
            x = (x * 16807) % 2147483647
            if (last != "" && x % 100 == 0) { printf "%s", last; continue }
            if (x % 2 == 0) {
                if (++mm == 60) { mm = 0; if (++hh == 24) { hh = 0; if (++d > days[m]) { d = 1; if (++m > 12) { m = 1; y++ } } } }
            }
            site = sprintf("site%02d", x % 40)
            to = sprintf("user%04d", int(x / 40) % 3000)
            from = sprintf("person%05d@host%03d.example.org", int(x / 7) % 20000, int(x / 13) % 500)
            last = sprintf("%02d-%s-%04d %02d:%02d Site: %s, To: %s, From:  %s, Len: %d\r\n", d, mon[m], y, hh, mm, \
                site, to, from, 200 + int(x / 3) % 30000)
            printf "%s", last
        }
        printf "\r\nAmount:________%02d-%s-%04d %02d:%02d\r\nTotal:   To: user0001, Sum: 1234\r\n\r\n", d, mon[m], y, hh, mm
    }' > "$2"
}


record() {  # size what run result floor-result [store-bytes log-bytes]
    echo "$1 $2 $3 $(field "$4" seconds) $(field "$4" maxrss_kib) $(field "$5" seconds) ${6:-0} ${7:-0}" >> "$results"
}

for size in $sizes; do
    gen="$work/size-$size"
    mkdir -p "$gen"
    say "size $size: writing the mail log"
    generate_log "$size" "$gen/mailcnt"
    log_bytes=$(wc -c < "$gen/mailcnt" | tr -d ' ')
    run=1
    while [ "$run" -le "$runs" ]; do
        dir="$gen/run$run"
        mkdir -p "$dir"
        cp "$gen/mailcnt" "$dir/mailcnt"
        sync -f "$dir" 2>/dev/null || sync
        say "  run $run of $runs: sqlite3 .import, hubstat --record (twice), the reports and their floors"
        timed "$dir/import.time" sqlite3 "$dir/import.db" "CREATE TABLE line (text TEXT);" \
            '.separator "\t" "\n"' ".import $dir/mailcnt line"
        timed "$dir/record.time" env -i PATH=/usr/bin:/bin TZ=UTC DOS_DRIVES="C=$dir" \
            "$hubstat" --maillog 'c:\mailcnt' --record 'c:\history.db' > "$dir/record.out"
        store_bytes=$(wc -c < "$dir/history.db" | tr -d ' ')
        record "$size" record "$run" "$dir/record.time" "$dir/import.time" "$store_bytes" "$log_bytes"
        timed "$dir/again.time" env -i PATH=/usr/bin:/bin TZ=UTC DOS_DRIVES="C=$dir" \
            "$hubstat" --maillog 'c:\mailcnt' --record 'c:\history.db' > "$dir/again.out"
        record "$size" record-again "$run" "$dir/again.time" "$dir/import.time"
        timed "$dir/sql.time" sqlite3 "$dir/history.db" \
            "SELECT substr(date, 1, 7) AS month, site, count(*), sum(bytes) FROM record GROUP BY month, site;" \
            > "$dir/sql.out"
        timed "$dir/db.time" env -i PATH=/usr/bin:/bin TZ=UTC SOURCE_DATE_EPOCH=0 DOS_DRIVES="C=$dir" \
            "$hubstat" --db 'c:\history.db' --by month --format csv > "$dir/db.csv"
        record "$size" report-db "$run" "$dir/db.time" "$dir/sql.time"
        timed "$dir/awk.time" awk '{ k = substr($1, 4) " " $4; n[k]++; b[k] += $NF } END { for (k in n) print k, n[k], b[k] }' \
            "$dir/mailcnt" > "$dir/awk.out"
        timed "$dir/log.time" env -i PATH=/usr/bin:/bin TZ=UTC SOURCE_DATE_EPOCH=0 DOS_DRIVES="C=$dir" \
            "$hubstat" --maillog 'c:\mailcnt' --by month --format csv > "$dir/log.csv"
        record "$size" report-log "$run" "$dir/log.time" "$dir/awk.time"
        if ! cmp -s "$dir/db.csv" "$dir/log.csv"; then say "  the report from the store differs from the log's"; failed=1; fi
        if [ "$run" = 1 ]; then
            say "  $(cat "$dir/record.out")"
            say "  $(cat "$dir/again.out")"
        fi
        if [ "$keep" = 1 ]; then say "  kept $dir"; else rm -rf "$dir"; fi
        run=$((run + 1))
    done
done

echo
echo "hubstat on a synthetic mail log (median of $runs runs, spread min-max; warm page cache)"
echo "  $hubstat"
awk "$SPREAD_AWK"'
{
    k = $2 SUBSEP $1
    if (!(k in n)) { order[++keys] = k; what[k] = $2; size[k] = $1 }
    i = ++n[k]
    secs[k, i] = $4; rss[k, i] = $5; fl[k, i] = $6; store[k, i] = $7; logb[k] = $8
}
END {
    floor_name["record"] = "import"; floor_name["record-again"] = "import"
    floor_name["report-db"] = "SQL"; floor_name["report-log"] = "awk"
    printf "%-13s %8s %8s %-15s %8s %-15s %6s %8s\n", "what", "lines", "seconds", "spread", "floor s", \
        "floor spread", "ratio", "peak MiB"
    rec_ok = 1; mem_ok = 1; store_ok = 1; worst = 0; peak = 0
    for (o = 1; o <= keys; o++) {
        k = order[o]; m = n[k]
        s = median(secs, k, m); f = median(fl, k, m); r = median(rss, k, m) / 1024
        slo = lo(secs, k, m); shi = hi(secs, k, m); flo = lo(fl, k, m); fhi = hi(fl, k, m)
        ratio = f > 0 ? s / f : 0
        printf "%-13s %8d %8.3f %7.3f-%-7.3f %8.3f %7.3f-%-7.3f %6.2f %8.1f  (floor: %s)\n", what[k], size[k], s, \
            slo, shi, f, flo, fhi, ratio, r, floor_name[what[k]]
        if (what[k] == "record" && ratio > 2) rec_ok = 0
        if (what[k] == "record" && ratio > worst) worst = ratio
        if (r > peak) peak = r
        if (r >= 32) mem_ok = 0
        if (what[k] == "record") {
            b = median(store, k, m)
            line_store[++stores] = sprintf("%d lines: log %.1f MiB, store %.1f MiB, %.2fx", size[k], logb[k] / 1048576, \
                b / 1048576, b / logb[k])
            if (b > 2 * logb[k]) store_ok = 0
            if (b / logb[k] > store_worst) store_worst = b / logb[k]
        }
    }
    print ""
    for (i = 1; i <= stores; i++) print "store size: " line_store[i]
    print ""
    printf "hubstat record: worst %.2fx sqlite3 .import (goal within 2x): %s\n", worst, (rec_ok ? "met" : "MISSED")
    printf "hubstat peak memory: largest %.1f MiB (goal under 32 MiB for recording and reports): %s\n", peak, \
        (mem_ok ? "met" : "MISSED")
    printf "hubstat store: at most %.2fx the log (goal at most 2x): %s\n", store_worst, (store_ok ? "met" : "MISSED")
}' "$results"

if [ "$keep" = 1 ]; then echo; echo "logs and stores kept in $work"; fi
if [ "$failed" != 0 ]; then
    echo "bench: something could not run (see the messages above)" >&2
    exit 1
fi
exit 0
