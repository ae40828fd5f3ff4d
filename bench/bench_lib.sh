# bench_lib.sh - what the benchmark scripts share: their messages, paths
# made absolute, runs under measure and the fields of its result lines, and
# the awk functions of their tables' medians and spreads.  Sourced (". "),
# never run.
#
# May touch: the result file measured() is given; nothing else.

say() { echo "bench: $*" >&2; }
absolute() { case "$1" in /*|'') echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }

# One value of a "key=value ..." result line or of counts.txt.
field() { tr ' ' '\n' < "$1" | sed -n "s/^$2=//p" | head -n 1; }

# Runs a command under $measure; its result line lands in $1, its status in
# $st.  A command that could not be measured gets a line with status 125
# and sets failed=1.  What status fails a run is the caller's to say.
measured() {
    out=$1; shift
    "$measure" -o "$out" "$@" || true
    if [ ! -s "$out" ]; then
        say "could not measure: $*"; failed=1
        echo "seconds=0 maxrss_kib=0 status=125" > "$out"
    fi
    st=$(field "$out" status)
}

# The median and the spread of the values of key k in array a (a[k, 1..m]),
# put before a table's awk program.
SPREAD_AWK='
function sorted(a, k, m,    i, j, t) {
    for (i = 1; i <= m; i++) v[i] = a[k, i]
    for (i = 2; i <= m; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
}
function median(a, k, m) { sorted(a, k, m); return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
function lo(a, k, m) { sorted(a, k, m); return v[1] }
function hi(a, k, m) { sorted(a, k, m); return v[m] }
'
