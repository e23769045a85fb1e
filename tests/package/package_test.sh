#!/usr/bin/env bash
# Installing and packaging: `cmake --install` honours DESTDIR, and the Debian
# package built by cpack is named as Debian names it, declares each library
# once, carries the licence, the changelog and a gzipped manual page, and
# holds a program and a manual page that work once unpacked. From a Release
# build it also passes lintian and its program is hardened.
# Usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR BUILD_TYPE
set -u
build=$1 version=$2 source=$3 build_type=$4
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

# A file of the unpacked package that is gzipped and holds the given text.
check_gzipped() {
    local file=$1 original=$2 name=${1#"$tmp/root/"}
    if [ ! -f "$file" ]; then
        fail "the package holds no $name"
    elif ! gzip -t "$file" 2>/dev/null; then
        fail "$name is not gzipped"
    else
        cmp -s <(gzip -dc "$file") "$original" || fail "$name is not $original"
    fi
}

# cmake --install into a staging root.
if DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/vesk >"$tmp/install.log" 2>&1; then
    check_usage "DESTDIR install" "$tmp/stage/opt/vesk/bin/vesk"
    for file in share/man/man1/vesk.1.gz share/doc/vesk/copyright share/doc/vesk/changelog.gz; do
        [ -f "$tmp/stage/opt/vesk/$file" ] || fail "DESTDIR install: no $file"
    done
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
    # Each library once, the matcher's and the C library's among them.
    depends=$(dpkg-deb -f "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
    for library in libpcre2-8-0 libc6; do
        grep -qx "$library" <<<"$names" || fail "Depends does not name $library: $depends"
    done
    twice=$(sort <<<"$names" | uniq -d)
    [ -z "$twice" ] || fail "Depends names $twice more than once: $depends"

    dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
    check_usage "unpacked package" "$tmp/root/usr/bin/vesk"

    doc=$tmp/root/usr/share/doc/vesk
    cmp -s "$doc/copyright" "$source/LICENSE" || fail "usr/share/doc/vesk/copyright is not the LICENSE"

    page=$tmp/root/usr/share/man/man1/vesk.1.gz
    check_gzipped "$page" "$source/doc/vesk.1"
    [ -e "$tmp/root/usr/share/man/man1/vesk.1" ] && fail "the package holds an uncompressed manual page"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' ||
        fail "the packaged manual page does not render"

    # The changelog's newest entry is this version, signed by the maintainer.
    check_gzipped "$doc/changelog.gz" "$source/doc/changelog"
    if [ -f "$doc/changelog.gz" ]; then
        gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vesk ($version) " ||
            fail "the changelog's first entry is not version $version"
        maintainer=$(dpkg-deb -f "$deb" Maintainer)
        gzip -dc "$doc/changelog.gz" | grep -m 1 '^ -- ' | grep -qF -- " -- $maintainer  " ||
            fail "the changelog's newest entry is not signed by the maintainer, $maintainer"
    fi

    if [ "$build_type" = Release ]; then
        # Hardened: relocations bound at start and read-only, fortified calls,
        # stack canaries.
        program=$tmp/root/usr/bin/vesk
        readelf -dW "$program" | grep -qE '\(FLAGS\).*BIND_NOW' || fail "the program is not linked with -z now"
        readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no read-only relocations"
        symbols=$(readelf --dyn-syms -W "$program")
        grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "the program calls no fortified _chk function"
        grep -q ' __stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"

        # lintian's verdict: no error and no warning.
        if ! command -v lintian >/dev/null; then
            fail "lintian is not installed"
        else
            lintian --no-tag-display-limit "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
            status=$?
            grep -E '^[EW]: ' "$tmp/lintian.out" >"$tmp/lintian.bad"
            if [ -s "$tmp/lintian.bad" ]; then
                fail "lintian: $(cat "$tmp/lintian.bad")"
            elif [ "$status" -ne 0 ]; then
                fail "lintian exits $status: $(cat "$tmp/lintian.out" "$tmp/lintian.err")"
            fi
        fi
    else
        echo "a $build_type build: lintian and the hardening are checked in the Release build"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "package: all checks passed"
