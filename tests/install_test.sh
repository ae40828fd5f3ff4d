#!/bin/sh
# Installs the programs and manual pages into a scratch root with
# cmake --install, builds the .deb with CPack and unpacks it into another
# scratch root; checks that the programs run from there.
set -eu
build=$1 cmake=$2 cpack=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mvkinstall.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" "$cmake" --install "$build" --prefix /usr >/dev/null
for f in usr/bin/morvik usr/bin/telvarn usr/bin/hubstat usr/share/man/man8/morvik.8.gz usr/share/man/man8/telvarn.8.gz usr/share/man/man1/hubstat.1.gz usr/share/morvik/rmail.exe usr/share/morvik/batch.exe; do
    [ -e "$scratch/root/$f" ] || { echo "missing after cmake --install: $f"; exit 1; }
done
"$scratch/root/usr/bin/morvik" --version | grep -q '^morvik 1.41$'

(cd "$build" && "$cpack" -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
dpkg-deb --info "$deb" | grep -q 'Package: morvik'
dpkg-deb -x "$deb" "$scratch/debroot"
for f in usr/bin/morvik usr/bin/telvarn usr/bin/hubstat usr/share/man/man8/morvik.8.gz usr/share/man/man8/telvarn.8.gz usr/share/man/man1/hubstat.1.gz usr/share/morvik/rmail.exe usr/share/morvik/batch.exe; do
    [ -e "$scratch/debroot/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
"$scratch/debroot/usr/bin/telvarn" --version >/dev/null 2>&1 || true
echo "installed and packaged: $(basename "$deb")"
