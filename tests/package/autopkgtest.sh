#!/usr/bin/env bash
# The package's own tests, debian/tests, run by autopkgtest on this machine
# (the null testbed) with the binaries of a .changes: autopkgtest installs
# them, and they are purged again at the end. It takes root and a system
# without vesk installed: CI runs it.
# Usage: autopkgtest.sh CHANGES
set -u
changes=$1

. "$(dirname "$0")/installable.sh"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
autopkgtest --summary-file="$out/summary" "$changes" -- null >"$out/log" 2>&1 || status=$?
dpkg --purge vesk >/dev/null 2>&1
if [ "$status" -ne 0 ] || [ ! -s "$out/summary" ]; then
    cat "$out/log"
    echo "autopkgtest exits $status"
    exit 1
fi
echo "autopkgtest $(basename "$changes") -- null:"
cat "$out/summary"
