#!/usr/bin/env bash
# The source release. make dist gives the same bytes twice and a different
# time with another SOURCE_DATE_EPOCH; the tarball holds the repository's
# files (git ls-files) but debian/ and nothing else, under vesk-VERSION/; and
# unpacked, it
# configures, builds and passes its own test suite with CMake alone.
# Usage: dist_test.sh OUTDIR [JOBS]
set -u
out=$1 jobs=${2:-2}
source=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out"
first=$(sh "$source/tools/dist" "$out/first") || fail "make dist"
second=$(cd / && sh "$source/tools/dist" "$out/second") || fail "make dist from another folder"
later=$(SOURCE_DATE_EPOCH=1700000000 sh "$source/tools/dist" "$out/later") || fail "make dist at another time"
cmp -s "$first" "$second" || fail "two runs of make dist give different bytes"
cmp -s "$first" "$later" && fail "SOURCE_DATE_EPOCH does not change the tarball"
TZ=UTC tar -tvzf "$later" | grep -qv ' 2023-11-14 ' && fail "not every file has the time SOURCE_DATE_EPOCH gives"

name=$(basename "$first" .tar.gz)
tar -tzf "$first" | sed "s|^$name/||" >"$out/listed"
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
    git -C "$source" ls-files | grep -v '^debian/' | LC_ALL=C sort | diff - "$out/listed" >"$out/diff" ||
        fail "the tarball's files are not the repository's: $(cat "$out/diff")"
fi
tar -tzf "$first" | grep -v "^$name/" && fail "members outside $name/"

tar -xzf "$first" -C "$out"
tree=$out/$name
start=$SECONDS
if ! { cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$tree/build" -j "$jobs"; } >"$out/build.log" 2>&1; then
    fail "the unpacked release does not build: $(tail -n 30 "$out/build.log")"
elif ! (cd "$tree/build" && ctest --output-on-failure -j "$jobs") >"$out/test.log" 2>&1; then
    fail "the unpacked release fails its tests: $(grep -A 30 'tests failed' "$out/test.log")"
else
    echo "the unpacked release built and passed its tests in $((SECONDS - start)) s:"
    grep -E '^[0-9]+% tests passed' "$out/test.log"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "dist: all checks passed"
