#!/usr/bin/env bash
# The Debian package built twice from one source release, in two folders,
# the first by the caller and the second, when the caller is root, by nobody
# in a network namespace of its own that has only loopback and no $SHELL
# (as a build daemon may give it); each as
# dpkg-buildpackage -us -uc with the tests run by dh_auto_test, the first
# with the source package (-F), the second without (-b): the two builds' .deb
# files must be the same bytes. Then lintian --pedantic -I on the first
# build's .changes, the source's and the binaries', must find no error and no
# warning; its whole output is printed.
# Usage: reproducible_test.sh TARBALL OUTDIR [JOBS]
set -u
tarball=$1 out=$2 jobs=${3:-2}
source=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out/first"
# The second build works in a folder of its own under the system's temporary
# one, with the release and the script that builds it: nobody may not reach
# the source tree (a clone in a private folder). It is moved to OUTDIR/second
# at the end.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp "$tarball" "$source/tools/package" "$work/"
second=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$work"
    second=(unshare --net setpriv --reuid=nobody --regid=nogroup --clear-groups
            env -u SHELL HOME="$work/home" USER=nobody LOGNAME=nobody)
fi

# Builds the package with the script SCRIPT from the release TAR into DIR,
# its log in OUTDIR/NAME.log, with the dpkg-buildpackage option TYPE, as the
# command prefix that follows says (none: as the caller).
build() {
    local name=$1 script=$2 tar=$3 dir=$4 type=$5
    shift 5
    local start=$SECONDS
    if "$@" sh "$script" "$tar" "$dir" "$type" -j"$jobs" >"$out/$name.log" 2>&1; then
        echo "the $name build ($type), as $("$@" id -un)$([ $# -gt 0 ] && echo ", without network"), tests included: $((SECONDS - start)) s"
    else
        fail "the $name build: $(tail -n 40 "$out/$name.log")"
    fi
}
build first "$source/tools/package" "$tarball" "$out/first" -F
build second "$work/package" "$work/$(basename "$tarball")" "$work/build" -b "${second[@]}"
[ -d "$work/build" ] && mv "$work/build" "$out/second"

debs=$(cd "$out/first" && ls ./*.deb 2>/dev/null)
[ -n "$debs" ] || fail "the first build made no .deb"
for deb in $debs; do
    deb=${deb#./}
    if [ ! -f "$out/second/$deb" ]; then
        fail "the second build made no $deb"
    elif cmp -s "$out/first/$deb" "$out/second/$deb"; then
        echo "$deb: the same bytes in both, sha256 $(sha256sum <"$out/first/$deb" | cut -d ' ' -f 1)"
    else
        fail "$deb differs between the builds; its contents:"
        diff <(dpkg-deb -c "$out/first/$deb") <(dpkg-deb -c "$out/second/$deb")
        diff <(dpkg-deb -f "$out/first/$deb") <(dpkg-deb -f "$out/second/$deb")
    fi
done

changes=$(ls "$out"/first/*.changes 2>/dev/null | head -n 1)
if [ -z "$changes" ]; then
    fail "the first build made no .changes"
else
    echo "lintian --pedantic -I $(basename "$changes"):"
    lintian --pedantic -I --tag-display-limit 0 "$changes" >"$out/lintian.out" 2>&1
    status=$?
    cat "$out/lintian.out"
    grep -qE '^[EW]: ' "$out/lintian.out" && fail "lintian finds errors or warnings"
    [ "$status" -eq 0 ] || fail "lintian exits $status"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "reproducible: all checks passed"
