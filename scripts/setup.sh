#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test the programs:
# cmake, g++, GoogleTest, GoogleMock, Google Benchmark, SQLite (hubstat's
# history store; the sqlite3 shell for the benchmark's floor), Chromium (the
# browser test of hubstat's page), python3 for the bridges' tests, Postfix
# and UUCP for the bridges' tests with the host's real mailer and news
# queue, lintian, dpkg-dev and file for the package check, systemd,
# logrotate and adduser for its install test, and the node exporter (the
# metrics test).  Does nothing when everything is there.
set -eu

missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v make >/dev/null 2>&1 || missing="$missing make"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
[ -f /usr/include/gmock/gmock.h ] || missing="$missing libgmock-dev"
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
[ -f /usr/include/sqlite3.h ] || missing="$missing libsqlite3-dev"
# The benchmark's floor for hubstat (sqlite3 .import).
command -v sqlite3 >/dev/null 2>&1 || missing="$missing sqlite3"
command -v chromium >/dev/null 2>&1 || command -v chromium-headless-shell >/dev/null 2>&1 ||
    missing="$missing chromium"
# The bridges' tests (Python's email package); the package check (lintian,
# dpkg-shlibdeps, file).
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing="$missing dpkg-dev"
command -v file >/dev/null 2>&1 || missing="$missing file"
# The install test of the .deb (run as root): the units checked with
# systemd-analyze (systemd need not run), the rotation with logrotate, the
# user made by adduser.  Group uucp comes with base-passwd.
command -v systemd-analyze >/dev/null 2>&1 || missing="$missing systemd"
command -v logrotate >/dev/null 2>&1 || missing="$missing logrotate"
command -v adduser >/dev/null 2>&1 || missing="$missing adduser"
# The bridges with real programs: Postfix (configured by nothing but the
# tests' own instances: no system mailer is set up or started) and the
# UUCP package's uux and uustat.  Without their recommendations (an inetd,
# another mailer).
plain=""
[ -x /usr/sbin/postfix ] || plain="$plain postfix"
command -v uux >/dev/null 2>&1 || plain="$plain uucp"
# The metrics test reads the programs' --metrics files through Debian's node
# exporter (started by the test alone; its extra collectors are not needed).
command -v prometheus-node-exporter >/dev/null 2>&1 || plain="$plain prometheus-node-exporter"
for extra in "$@"; do
    dpkg -s "$extra" >/dev/null 2>&1 || missing="$missing $extra"
done

[ -z "$missing$plain" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing$missing$plain"
$sudo apt-get update
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi
if [ -n "$plain" ]; then
    # Postfix asks how to configure the host's mail: not at all.
    echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $plain
fi
