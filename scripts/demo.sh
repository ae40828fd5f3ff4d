#!/bin/sh
# Builds the programs and runs Morvik, then Telvarn, on a copy of the
# bundled example host tree (examples/), so that the tree itself stays
# untouched.  Usage: scripts/demo.sh [SCRATCH_DIR]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target morvik telvarn hubstat >/dev/null

scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/morvik-demo.XXXXXX")}
mkdir -p "$scratch"
cp -R examples/. "$scratch"

# The host: drive C: is the copy's c/ directory; the stand-in rmail.exe and
# batch.exe come first on PATH and record what they were given.
DOS_DRIVES="C=$scratch/c"
PATH="$scratch/bin:$PATH"
WAFFLE='C:\WAFFLE\SYSTEM\STATIC'
WAFADMIN='c:\waffle\admin\morvik.log'
WAFDOMAIN='bighub.org'
WAFSUBDOMAIN='sites.bighub.org'
MAILAMOUNT='c:\waffle\admin\mailadm'
MVK_DEMO_RECORD="$scratch/c/waffle/admin/programs.log"
export DOS_DRIVES PATH WAFFLE WAFADMIN WAFDOMAIN WAFSUBDOMAIN MAILAMOUNT MVK_DEMO_RECORD

cd "$scratch/c"
printf '%s\n' "=== morvik 'c:\waffle\morvik\morvik.cfg'"
status=0
"$top/build/morvik" 'c:\waffle\morvik\morvik.cfg' || status=$?
echo "=== morvik ended with status $status"
echo
printf '%s\n' "=== telvarn 'c:\waffle\telvarn\telvarn.cfg'"
status=0
"$top/build/telvarn" 'c:\waffle\telvarn\telvarn.cfg' || status=$?
echo "=== telvarn ended with status $status"

echo
printf '%s\n' "=== hubstat --accounting 'c:\waffle\admin\mailadm' --maillog 'c:\waffle\admin\mailcnt' --html 'c:\waffle\admin\report.htm'"
"$top/build/hubstat" --accounting 'c:\waffle\admin\mailadm' --maillog 'c:\waffle\admin\mailcnt' \
    --html 'c:\waffle\admin\report.htm' || true

a="$scratch/c/waffle/admin"
cat <<INFO

The demo ran on a copy of examples/ in $scratch:
  error and admin log (Morvik)  $a/morvik.log
  accounting log (Morvik)       $a/mailadm
  error log (Telvarn)           $a/telvarn
  mail log (Telvarn)            $a/mailcnt
  programs started              $a/programs.log
  report page (hubstat)         $a/report.htm
  counter file                  $scratch/c/waffle/morvik/counter
  rewritten jobs and batches    $scratch/c/waffle/spool
INFO
