#!/usr/bin/env bash
# Installing and packaging: `cmake --install` honours DESTDIR, and the Debian
# package built by cpack is named as Debian names it, declares the matcher's
# library, and holds a program and a manual page that work once unpacked.
# Usage: package_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The installed program, asked for its usage, prints it and ends with status 1.
check_usage() {
    local where=$1 program=$2
    if [ ! -x "$program" ]; then
        fail "$where: no program at $program"
        return
    fi
    local status=0
    "$program" -x </dev/null >"$tmp/usage.out" 2>"$tmp/usage.err" || status=$?
    [ "$status" -eq 1 ] || fail "$where: vesk -x exits with $status, not 1"
    grep -q "^Useage: vesk " "$tmp/usage.err" || fail "$where: no usage text: $(cat "$tmp/usage.err")"
    head -n 1 "$tmp/usage.err" | grep -qF "$version" || fail "$where: the banner line does not name $version"
    [ -s "$tmp/usage.out" ] && fail "$where: the usage text went to the standard output"
}

# cmake --install into a staging root.
if DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/vesk >"$tmp/install.log" 2>&1; then
    check_usage "DESTDIR install" "$tmp/stage/opt/vesk/bin/vesk"
    [ -f "$tmp/stage/opt/vesk/share/man/man1/vesk.1" ] || fail "DESTDIR install: no share/man/man1/vesk.1"
    [ -e /opt/vesk/bin/vesk ] && fail "DESTDIR install: something was installed outside the staging root"
else
    fail "cmake --install with DESTDIR: $(cat "$tmp/install.log")"
fi

# The Debian package, built into a folder of its own.
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/vesk_${version}_${arch}.deb
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
    fail "cpack: $(cat "$tmp/cpack.log")"
elif [ ! -f "$deb" ]; then
    fail "no $(basename "$deb"); cpack made: $(cd "$tmp/pkg" && ls ./*.deb 2>/dev/null)"
else
    [ "$(dpkg-deb -f "$deb" Package)" = vesk ] || fail "the package is not named vesk"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -qE '(^|, *)libpcre2-8-0( |,|$)' <<<"$depends" ||
        fail "Depends does not name libpcre2-8-0: $depends"

    dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
    check_usage "unpacked package" "$tmp/root/usr/bin/vesk"
    page=$tmp/root/usr/share/man/man1/vesk.1
    if [ -f "$page" ]; then
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' ||
            fail "the packaged manual page does not render"
    else
        fail "the package holds no usr/share/man/man1/vesk.1"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "package: all checks passed"
