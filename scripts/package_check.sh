#!/bin/sh
# Builds the .deb as it is shipped (Release build with hardening), runs
# lintian on it (no error, no warning), unpacks it into a scratch root with
# dpkg -x and checks what a Debian administrator gets: the installed
# programs' --version, one version for all, stripped and hardened binaries
# without .comment sections, compressed manual pages with a date, compressed
# long documents, copyright, changelog.Debian.gz, examples, the bridges and
# helpers, the conffiles, units and maintainer scripts.  Then, as root, it
# installs the package on this machine and checks the scheduled service it
# sets up (tests/deb_install_test.sh; skipped without root outside CI).
# Usage: scripts/package_check.sh   (BUILD_DIR, default build-pkg)
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-pkg}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMVK_TESTS=OFF -DMVK_BENCH=OFF -DMVK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
echo "package: $deb"

# lintian refuses to run as root unless told; CI runs as root.
root_flag=""
[ "$(id -u)" -ne 0 ] || root_flag="--allow-root"
lintian $root_flag --fail-on error,warning --display-info "$deb" ||
    { echo "package_check: lintian reports errors or warnings"; exit 1; }
echo "lintian: no error, no warning"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mvkpkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"
fail() { echo "package_check: $1"; exit 1; }

version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
[ "$(dpkg-deb -f "$deb" Maintainer)" != "" ] || fail "no maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"
for p in sbin/morvik sbin/telvarn bin/hubstat; do
    bin="$scratch/usr/$p"
    [ -x "$bin" ] || fail "missing usr/$p"
    p=${p#*/}
    got=$("$bin" --version)
    [ "$got" = "$p $upstream" ] || fail "$p --version says >$got<, the package is $upstream"
    file "$bin" | grep -q ', stripped' || fail "$p is not stripped"
    readelf -h "$bin" | grep -q 'Type: *DYN' || fail "$p is no position-independent executable"
    readelf -d "$bin" | grep -q 'BIND_NOW' || fail "$p is not linked with -z now"
    readelf -l "$bin" | grep -q 'GNU_RELRO' || fail "$p has no read-only relocations"
    nm -D "$bin" | grep -q '__stack_chk_fail' || fail "$p has no stack protector"
    nm -D "$bin" | grep -q '__[a-z]*_chk@' || fail "$p has no fortified calls"
    readelf -S "$bin" | grep -q '\.comment' && fail "$p keeps its .comment section"
done
for m in man8/morvik.8 man8/telvarn.8 man8/morvik-bridges.8 man1/hubstat.1; do
    page="$scratch/usr/share/man/$m.gz"
    [ -f "$page" ] || fail "missing compressed manual page $m.gz"
    th=$(gzip -dc "$page" | grep -m1 '^\.TH')
    date=$(printf '%s\n' "$th" | awk -F'"' '{ print $2 }')
    [ -n "$date" ] || fail "$m carries no date: $th"
    printf '%s\n' "$th" | grep -q " $upstream\"" || fail "$m does not carry version $upstream: $th"
done
gzip -dc "$scratch/usr/share/man/man1/hubstat.1.gz" | grep -q '^\.BR morvik (8)' || fail "hubstat(1) does not point to morvik(8)"
gzip -dc "$scratch/usr/share/man/man1/hubstat.1.gz" | grep -q '^\.BR telvarn (8)' || fail "hubstat(1) does not point to telvarn(8)"
doc="$scratch/usr/share/doc/morvik"
for f in copyright changelog.Debian.gz README.md.gz deployment.md.gz examples/host-tree/c/waffle/morvik/morvik.cfg; do
    [ -f "$doc/$f" ] || fail "missing usr/share/doc/morvik/$f"
done
# Documents over 4 kB are compressed.
big=$(find "$doc" -type f ! -name '*.gz' -size +4k)
[ -z "$big" ] || fail "uncompressed documents over 4 kB: $big"
for b in rmail.exe batch.exe hub-job uucico-count make-host-tree; do
    [ -x "$scratch/usr/libexec/morvik/$b" ] || fail "missing usr/libexec/morvik/$b"
    sh -n "$scratch/usr/libexec/morvik/$b" || fail "$b does not parse"
done
for f in etc/morvik/morvik.env etc/morvik/aliases etc/logrotate.d/morvik etc/cron.d/morvik \
    lib/systemd/system/morvik.service lib/systemd/system/morvik.timer lib/systemd/system/telvarn.service; do
    [ -f "$scratch/$f" ] || fail "missing $f"
done
sh -n "$scratch/etc/morvik/morvik.env" || fail "morvik.env is no shell file (hub-job reads it with .)"
control="$scratch/debian-control"
dpkg-deb -e "$deb" "$control"
for f in postinst prerm postrm; do
    [ -x "$control/$f" ] || fail "no maintainer script $f"
    sh -n "$control/$f" || fail "$f does not parse"
done
[ "$(sort "$control/conffiles" | tr '\n' ' ')" = "/etc/cron.d/morvik /etc/logrotate.d/morvik /etc/morvik/aliases /etc/morvik/morvik.env " ] ||
    fail "conffiles: $(cat "$control/conffiles")"
echo "package_check: $(basename "$deb") unpacks and runs (version $upstream)"

# Installed on this machine, as root: the scheduled service it sets up.
tests/deb_install_test.sh "$deb"
echo "package_check: done"
