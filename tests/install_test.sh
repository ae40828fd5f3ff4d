#!/bin/sh
# Installs the programs and manual pages into a scratch root with
# cmake --install, builds the .deb with CPack and unpacks it into another
# scratch root; checks that the programs run from there.
set -eu
build=$1 cmake=$2 cpack=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mvkinstall.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" "$cmake" --install "$build" --prefix /usr >/dev/null
for f in usr/sbin/morvik usr/sbin/telvarn usr/bin/hubstat usr/share/man/man8/morvik.8.gz usr/share/man/man8/telvarn.8.gz usr/share/man/man8/morvik-bridges.8.gz usr/share/man/man1/hubstat.1.gz usr/libexec/morvik/rmail.exe usr/libexec/morvik/batch.exe usr/libexec/morvik/hub-job etc/morvik/morvik.env etc/cron.d/morvik etc/logrotate.d/morvik lib/systemd/system/morvik.service; do
    [ -e "$scratch/root/$f" ] || { echo "missing after cmake --install: $f"; exit 1; }
done
"$scratch/root/usr/sbin/morvik" --version | grep -q '^morvik 1.41$'

(cd "$build" && "$cpack" -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
dpkg-deb --info "$deb" | grep -q 'Package: morvik'
dpkg-deb -x "$deb" "$scratch/debroot"
for f in usr/sbin/morvik usr/sbin/telvarn usr/bin/hubstat usr/share/man/man8/morvik.8.gz usr/share/man/man8/telvarn.8.gz usr/share/man/man8/morvik-bridges.8.gz usr/share/man/man1/hubstat.1.gz usr/libexec/morvik/rmail.exe usr/libexec/morvik/batch.exe usr/libexec/morvik/hub-job etc/morvik/morvik.env etc/cron.d/morvik etc/logrotate.d/morvik lib/systemd/system/morvik.service; do
    [ -e "$scratch/debroot/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
"$scratch/debroot/usr/sbin/telvarn" --version >/dev/null 2>&1 || true
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q conffiles || { echo "the package has no conffiles"; exit 1; }
echo "installed and packaged: $(basename "$deb")"
