#!/usr/bin/env bash
# The Debian package built twice from one upstream tarball, in two folders:
# the first by the caller from the release (its .orig.tar.gz) with the
# source package (-F), the second from that source package, the .dsc, the
# .orig.tar.gz and the .debian.tar.xz, without (-b), when the caller is root
# by nobody in a network namespace of its own that has only loopback, no
# $SHELL and a TMPDIR of its own (as a build daemon may give it); each as
# dpkg-buildpackage -us -uc with the tests run by dh_auto_test: the two
# builds' .deb files must be the same bytes. Then lintian --pedantic -I -E on
# the first build's .changes, the source's and the binaries', must find no
# tag at all but those overridden, each override after a comment that says
# why; its whole output is printed, the overrides with their reasons.
# Usage: reproducible_test.sh TARBALL OUTDIR [JOBS]
set -u
tarball=$1 out=$2 jobs=${3:-2}
source=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out/first"
# The second build works in a folder of its own under the system's temporary
# one (not the caller's TMPDIR, which may be private), with the source
# package and the script that builds it: nobody may not reach the source tree
# (a clone in a private folder). It is moved to OUTDIR/second at the end.
work=$(mktemp -d -p /tmp)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
cp "$source/tools/package" "$work/"
second=()
if [ "$(id -u)" -eq 0 ]; then
    second=(unshare --net setpriv --reuid=nobody --regid=nogroup --clear-groups
            env -u SHELL HOME="$work/home" USER=nobody LOGNAME=nobody TMPDIR="$work/tmp")
fi

tests="tests included"
case " ${DEB_BUILD_OPTIONS-} " in *" nocheck "*) tests="tests left out" ;; esac

# Builds the package with the script SCRIPT from SOURCE (a release or a .dsc) into DIR,
# its log in OUTDIR/NAME.log, with the dpkg-buildpackage option TYPE, as the
# command prefix that follows says (none: as the caller).
build() {
    local name=$1 script=$2 tar=$3 dir=$4 type=$5
    shift 5
    local start=$SECONDS
    if "$@" sh "$script" "$tar" "$dir" "$type" -j"$jobs" >"$out/$name.log" 2>&1; then
        echo "the $name build ($type), as $("$@" id -un)$([ $# -gt 0 ] && echo ", without network"), $tests: $((SECONDS - start)) s"
    else
        fail "the $name build: $(tail -n 40 "$out/$name.log")"
    fi
}
build first "$source/tools/package" "$tarball" "$out/first" -F
dsc=$(ls "$out"/first/*.dsc 2>/dev/null | head -n 1)
if [ -z "$dsc" ]; then
    fail "the first build made no .dsc"
else
    cp "$dsc" "$out"/first/*.orig.tar.gz "$out"/first/*.debian.tar.xz "$work/"
    [ ${#second[@]} -gt 0 ] && chown -R nobody:nogroup "$work"
    build second "$work/package" "$work/$(basename "$dsc")" "$work/build" -b "${second[@]}"
fi
[ -d "$work/build" ] && mv "$work/build" "$out/second"

debs=$(cd "$out/first" && ls ./*.deb 2>/dev/null)
[ -n "$debs" ] || fail "the first build made no .deb"
for deb in $debs; do
    deb=${deb#./}
    if [ ! -f "$out/second/$deb" ]; then
        fail "the second build made no $deb"
    elif cmp -s "$out/first/$deb" "$out/second/$deb"; then
        echo "$deb: the same bytes in both; sha256 $(sha256sum <"$out/first/$deb" | cut -d ' ' -f 1)" \
            "(first), $(sha256sum <"$out/second/$deb" | cut -d ' ' -f 1) (second)"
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
    echo "lintian --pedantic -I -E --show-overrides $(basename "$changes"):"
    lintian --pedantic -I -E --show-overrides --tag-display-limit 0 "$changes" >"$out/lintian.out" 2>&1
    status=$?
    cat "$out/lintian.out"
    # Every tag shown but the overridden ones (O:) and the notes (N:).
    grep -E '^[A-Z]: ' "$out/lintian.out" | grep -vE '^[ON]: ' >"$out/lintian.tags"
    [ -s "$out/lintian.tags" ] && fail "lintian finds tags that are not overridden: $(cat "$out/lintian.tags")"
    [ "$status" -eq 0 ] || fail "lintian exits $status"
fi
# Each override says why: a comment comes before it, or before the overrides
# it follows.
for overrides in "$source"/debian/*lintian-overrides "$source"/debian/source/lintian-overrides; do
    [ -f "$overrides" ] || continue
    awk '/^#/ { said = 1; next } /^[[:space:]]*$/ { said = 0; next }
         !said { print FILENAME ":" NR ": " $0 }' "$overrides" >"$out/unexplained"
    [ -s "$out/unexplained" ] && fail "lintian overrides without a reason: $(cat "$out/unexplained")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "reproducible: all checks passed"
