#!/bin/sh
# Installs the .deb on this machine with Debian's own tools, as an
# administrator would, and checks what the package sets up: the user bbs
# (group uucp), the directories and conffiles with their owners and modes,
# the units (systemd-analyze verify), the scheduled runs' command lines run
# as the units run them on a copy of the example host tree, a forced log
# rotation between two runs (no record lost from the history store, no
# file of root's in the host tree), a second install that keeps an edited
# conffile, and a purge that leaves the administrator's data and no
# scheduled job.  Everything it made is removed at its end, the package
# purged.
#
# Needs root; skipped without it, except in CI (CI set), where it fails.
# Usage: tests/deb_install_test.sh DEB
set -eu
deb=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
    if [ -n "${CI:-}" ]; then
        echo "deb_install_test: needs root (CI runs as root)"
        exit 1
    fi
    echo "deb_install_test: skipped, needs root"
    exit 0
fi

# One install test at a time on a machine that others share.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/morvik-deb-install-test.lock"
flock 9

fail() {
    echo "deb_install_test: $1"
    exit 1
}
unit_dir=/lib/systemd/system
tree=/srv/bbs
host=$tree/c
env_file=/etc/morvik/morvik.env
store=/var/lib/morvik/history.db

# Installed, half installed or its conffiles left: the package is there.
package_present() {
    dpkg-query -W -f='${Status}\n' morvik 2>/dev/null | grep -q ' installed$\| config-files$\| half-'
}
package_present && fail "morvik is installed already; this test would purge it"
made_user=no made_tree=no made_log=no made_lib=no
getent passwd bbs >/dev/null || made_user=yes
[ "$made_user" = no ] || [ ! -e "$tree" ] || fail "$tree exists, but no user bbs: not this test's to use"
[ "$made_user" = yes ] || [ ! -e "$host" ] || fail "$host exists already: not this test's to use"
[ -e "$tree" ] || made_tree=yes
[ -e /var/log/morvik ] || made_log=yes
[ -e /var/lib/morvik ] || made_lib=yes
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mvkdeb.XXXXXX")
# bbs reads the stand-ins and new jobs made here.
chmod 0755 "$scratch"

cleanup() {
    status=$?
    set +e
    if package_present; then
        dpkg_retry --purge morvik >/dev/null
    fi
    [ "$made_tree" = no ] || rm -rf "$tree"
    [ "$made_tree" = yes ] || rm -rf "$host" "$tree/stand-ins"
    [ "$made_log" = no ] || rm -rf /var/log/morvik
    [ "$made_lib" = no ] || rm -rf /var/lib/morvik
    if [ "$made_user" = yes ] && getent passwd bbs >/dev/null; then
        deluser --quiet --system bbs >/dev/null
        getent group bbs >/dev/null && delgroup --quiet --system bbs >/dev/null
    fi
    rm -rf "$scratch"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# dpkg refuses at once while another package run holds its lock.
dpkg_retry() {
    tries=0
    while :; do
        out=$(dpkg "$@" </dev/null 2>&1) && { printf '%s\n' "$out"; return 0; }
        case $out in
            *lock*) ;;
            *) printf '%s\n' "$out" >&2; return 1 ;;
        esac
        tries=$((tries + 1))
        [ "$tries" -lt 60 ] || { printf '%s\n' "$out" >&2; return 1; }
        sleep 5
    done
}

# owner:group and octal mode of a path.
is() {
    got=$(stat -c '%U:%G %a' "$1" 2>/dev/null) || fail "missing: $1"
    [ "$got" = "$2" ] || fail "$1 is $got, not $2"
}

# --- Install ----------------------------------------------------------------
dpkg_retry -i "$deb" >/dev/null || fail "dpkg -i failed"
echo "deb_install_test: installed $(basename "$deb")"

passwd=$(getent passwd bbs) || fail "no user bbs"
uid=$(echo "$passwd" | cut -d: -f3)
[ "$uid" -lt 1000 ] || fail "bbs is no system user (uid $uid)"
[ "$(echo "$passwd" | cut -d: -f6)" = "$tree" ] || fail "the home of bbs is not $tree: $passwd"
for g in bbs uucp; do
    id -nG bbs | tr ' ' '\n' | grep -qx "$g" || fail "bbs is not in group $g: $(id -nG bbs)"
done
is /etc/morvik root:root\ 755
for f in /etc/morvik/morvik.env /etc/morvik/aliases /etc/logrotate.d/morvik /etc/cron.d/morvik; do
    is "$f" root:root\ 644
    dpkg-query -W -f='${Conffiles}\n' morvik | grep -q " $f " || fail "$f is no conffile"
done
is /var/log/morvik bbs:adm\ 2750
is /var/lib/morvik bbs:bbs\ 750
[ "$(stat -c %U "$tree")" = bbs ] || fail "$tree does not belong to bbs"
for p in /usr/sbin/morvik /usr/sbin/telvarn /usr/bin/hubstat /usr/libexec/morvik/rmail.exe \
    /usr/libexec/morvik/batch.exe /usr/libexec/morvik/hub-job; do
    [ -x "$p" ] || fail "missing program $p"
done
# No job runs before the administrator enables one.
grep -q '^[^#]*hub-job' /etc/cron.d/morvik && fail "the cron file runs a job before it is enabled"

# --- The units ----------------------------------------------------------------
man_flag=""
command -v man >/dev/null 2>&1 || man_flag="--man=no"
# shellcheck disable=SC2086
systemd-analyze verify $man_flag "$unit_dir/morvik.service" "$unit_dir/morvik.timer" "$unit_dir/telvarn.service" ||
    fail "systemd-analyze verify refuses the units"
# Every one of these turns on NoNewPrivileges for a service with a User=:
# the set-id uux, rnews and sendmail would then lose their ids.
for s in NoNewPrivileges SystemCallFilter SystemCallArchitectures RestrictAddressFamilies RestrictNamespaces \
    PrivateDevices ProtectKernelTunables ProtectKernelModules ProtectKernelLogs ProtectClock \
    MemoryDenyWriteExecute RestrictRealtime RestrictSUIDSGID LockPersonality DynamicUser; do
    grep -q "^$s=" "$unit_dir/morvik.service" && fail "morvik.service sets $s=, which keeps uux and rnews from their ids"
done
grep -q '^ProtectSystem=strict' "$unit_dir/morvik.service" || fail "morvik.service is not ProtectSystem=strict"

# Runs the ExecStart= lines of a unit as the unit runs them: as its user,
# with only its environment file, in its working directory, with its umask;
# a status of SuccessExitStatus= counts as success.  With a second argument
# N, only the first N lines.
run_unit() {
    unit=$unit_dir/$1
    lines=${2:-99}
    user=$(sed -n 's/^User=//p' "$unit")
    dir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
    mask=$(sed -n 's/^UMask=//p' "$unit")
    ok="0 $(sed -n 's/^SuccessExitStatus=//p' "$unit")"
    sed -n 's/^ExecStart=//p' "$unit" | head -n "$lines" >"$scratch/lines"
    while IFS= read -r line; do
        status=0
        runuser -u "$user" -- env -i PATH=/usr/bin:/bin sh -c \
            'set -a; . "$1"; set +a; cd "$2"; umask "$3"; eval "set -- $4"; exec "$@"' \
            sh "$env_file" "$dir" "$mask" "$line" >>"$scratch/$1.out" 2>&1 || status=$?
        case " $ok " in
            *" $status "*) ;;
            *) cat "$scratch/$1.out"; fail "$1: >$line< ended with status $status" ;;
        esac
    done <"$scratch/lines"
}

# --- A host tree: the example's, its mailer and news command stand-ins --------
runuser -u bbs -- cp -R /usr/share/doc/morvik/examples/host-tree/c "$host"
runuser -u bbs -- mkdir "$tree/stand-ins" "$tree/stand-ins/out"
printf '#!/bin/sh\ncat >>%s/stand-ins/out/mail\n' "$tree" >"$scratch/sendmail"
printf '#!/bin/sh\ncat >>%s/stand-ins/out/news.$1\n' "$tree" >"$scratch/news"
runuser -u bbs -- install -m 0755 "$scratch/sendmail" "$scratch/news" "$tree/stand-ins/"
# The administrator's edit of a conffile, which a second install must keep.
# The metrics go to the store's directory here (no node exporter).
sed -i "s|^MVK_SENDMAIL=.*|MVK_SENDMAIL='$tree/stand-ins/sendmail'|; s|^MVK_NEWS_BATCH=.*|MVK_NEWS_BATCH='$tree/stand-ins/news'|" \
    "$env_file"
sed -i "s|^MORVIK_METRICS=.*|MORVIK_METRICS='--metrics /var/lib/morvik/morvik.prom'|" "$env_file"
cp "$env_file" "$scratch/edited.env"

# --- First runs: Morvik, then Telvarn after a transfer -------------------------
run_unit morvik.service
grep -q '^Morvik summary: sites 3, new jobs 6, ' "$scratch/morvik.service.out" ||
    { cat "$scratch/morvik.service.out"; fail "the first Morvik run gave no summary of 6 jobs"; }
grep -q '^morvik_last_run_complete 1$' /var/lib/morvik/morvik.prom || fail "the first run wrote no metrics of a complete run"
run_unit telvarn.service
[ -s "$tree/stand-ins/out/mail" ] || fail "the mail wall notice did not reach the mailer"
rows=$(runuser -u bbs -- hubstat --db "$store" --by month --format csv | wc -l)
[ "$rows" -gt 1 ] || fail "the first runs left the history store empty"
echo "deb_install_test: the units' command lines ran, the store holds $((rows - 1)) site-months"

# A Telvarn run whose records were not recorded (the recording was killed,
# say): the rotation must record them before their log goes.
run_unit telvarn.service 1

# --- Rotation between two runs --------------------------------------------------
logrotate -d /etc/logrotate.d/morvik >"$scratch/logrotate-d" 2>&1 || { cat "$scratch/logrotate-d"; fail "logrotate -d refuses the snippet"; }
grep -qi 'error' "$scratch/logrotate-d" && { cat "$scratch/logrotate-d"; fail "logrotate -d reports an error"; }
logrotate -f -s "$scratch/logrotate.state" /etc/logrotate.d/morvik >"$scratch/logrotate-f" 2>&1 ||
    { cat "$scratch/logrotate-f"; fail "the forced rotation failed"; }
for f in mailadm mailcnt morvik.log; do
    [ -f "$host/waffle/admin/$f.1" ] || fail "$f was not rotated"
done
# The transfer took the incoming jobs (as uuxqt does) and brought a new one;
# a new outgoing job waits for Morvik.
spool=$host/waffle/spool/alpha
rm -f "$host"/waffle/spool/*/*.X "$host"/waffle/spool/*/*.D
for ext in X D xqt dat; do
    sed 's/0101/0401/g' "/usr/share/doc/morvik/examples/host-tree/c/waffle/spool/alpha/0101.$ext" >"$scratch/0401.$ext"
done
printf 'A line that makes this mail longer than the first.\r\n' >>"$scratch/0401.D"
printf 'A line that makes this mail longer than the first.\r\n' >>"$scratch/0401.dat"
runuser -u bbs -- cp "$scratch/0401.X" "$scratch/0401.D" "$scratch/0401.xqt" "$scratch/0401.dat" "$spool/"
run_unit morvik.service
run_unit telvarn.service

root_owned=$(find "$tree" /var/log/morvik /var/lib/morvik -user root)
[ -z "$root_owned" ] || fail "files of root's after the rotation: $root_owned"
# The store holds every record: its per-month totals are the sums of all
# the logs, the rotated ones included.
sums=$scratch/sums
mkdir -p "$sums/c"
for f in mailadm mailcnt morvik.log; do
    cat "$host/waffle/admin/$f.1" "$host/waffle/admin/$f" >"$sums/c/$f"
done
(cd "$sums/c" && DOS_DRIVES="C=$sums/c" hubstat --accounting 'c:\mailadm' --maillog 'c:\mailcnt' \
    --adminlog 'c:\morvik.log' --by month --format csv) >"$scratch/from-logs.csv"
runuser -u bbs -- hubstat --db "$store" --by month --format csv >"$scratch/from-store.csv"
cmp -s "$scratch/from-logs.csv" "$scratch/from-store.csv" ||
    { diff "$scratch/from-logs.csv" "$scratch/from-store.csv"; fail "the store lost records in the rotation"; }
grep -q 'alpha' "$scratch/from-store.csv" || fail "the store holds no traffic of site alpha"
echo "deb_install_test: a forced rotation between two runs lost no record"

# --- A second install keeps the edited conffile --------------------------------
dpkg_retry -i "$deb" >/dev/null || fail "the second dpkg -i failed"
cmp -s "$env_file" "$scratch/edited.env" || fail "the second install changed the edited $env_file"
[ ! -e "$env_file.dpkg-new" ] && [ ! -e "$env_file.dpkg-dist" ] || fail "the second install left a new $env_file beside it"
[ "$(id -u bbs)" = "$uid" ] || fail "the second install made bbs anew"
is /var/lib/morvik bbs:bbs\ 750

# --- Purge: the administrator's data stays, no scheduled job -------------------
systemctl enable morvik.timer >/dev/null 2>&1 || fail "systemctl enable morvik.timer failed"
[ -L /etc/systemd/system/timers.target.wants/morvik.timer ] || fail "enabling the timer made no link"
dpkg_retry --purge morvik >/dev/null || fail "dpkg --purge failed"
for p in "$host/waffle/admin/mailadm" "$host/waffle/admin/mailadm.1" "$store"; do
    [ -e "$p" ] || fail "the purge removed $p"
done
[ -d /var/log/morvik ] || fail "the purge removed /var/log/morvik"
for p in /etc/cron.d/morvik /etc/logrotate.d/morvik /etc/morvik "$unit_dir/morvik.timer" \
    /etc/systemd/system/timers.target.wants/morvik.timer /usr/sbin/morvik; do
    [ ! -e "$p" ] && [ ! -L "$p" ] || fail "the purge left $p"
done
echo "deb_install_test: purged; host tree, logs and store kept, no scheduled job left"
