#!/usr/bin/env bash
# Installing and packaging. `cmake --install` honours DESTDIR and installs a
# program, a manual page, the licence and the changelog that work; from a
# Release build the program is hardened. Then the Debian package is built
# from a source release of this tree (make dist), in a folder of its own, as
# `make package` builds it: named as Debian names it, each library declared
# once, the DEP-5 copyright, the changelog and a gzipped manual page, a
# hardened program that works once unpacked, and lintian --pedantic finds no
# error or warning. (tests/package/alternatives_test.sh installs it.)
# Nothing here builds in BUILD_DIR, which the other tests run from.
# Usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR BUILD_TYPE DEBIAN [EMULATOR...]
# DEBIAN is "yes", or why the Debian package is not built here; then, as
# without the Debian tools, the test ends as skipped (status 77) once the
# install is checked. EMULATOR is the command that runs the build's
# programs, for a build for another processor (qemu-aarch64 -L /).
set -u
build=$1 version=$2 source=$3 build_type=$4 debian=$5
shift 5
emulator=("$@")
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
    "${emulator[@]}" "$program" -x </dev/null >"$tmp/usage.out" 2>"$tmp/usage.err" || status=$?
    [ "$status" -eq 1 ] || fail "$where: vesk -x exits with $status, not 1"
    grep -q "^Useage: vesk " "$tmp/usage.err" || fail "$where: no usage text: $(cat "$tmp/usage.err")"
    head -n 1 "$tmp/usage.err" | grep -qF "$version" || fail "$where: the banner line does not name $version"
    [ -s "$tmp/usage.out" ] && fail "$where: the usage text went to the standard output"
}

# A file that is gzipped and holds the given text.
check_gzipped() {
    local where=$1 file=$2 original=$3
    if [ ! -f "$file" ]; then
        fail "$where: no $file"
    elif ! gzip -t "$file" 2>/dev/null; then
        fail "$where: $file is not gzipped"
    else
        cmp -s <(gzip -dc "$file") "$original" || fail "$where: $file is not $original"
    fi
}

# Relocations bound at start and read-only, fortified calls, stack canaries.
check_hardened() {
    local where=$1 program=$2
    readelf -dW "$program" | grep -qE '\(FLAGS\).*BIND_NOW' || fail "$where: the program is not linked with -z now"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$where: the program has no read-only relocations"
    local symbols
    symbols=$(readelf --dyn-syms -W "$program")
    grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$where: the program calls no fortified _chk function"
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$where: the program has no stack protector"
}

# cmake --install into a staging root; it builds nothing.
stage=$tmp/stage/opt/vesk
if DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/vesk >"$tmp/install.log" 2>&1; then
    check_usage "DESTDIR install" "$stage/bin/vesk"
    check_gzipped "DESTDIR install" "$stage/share/man/man1/vesk.1.gz" "$source/doc/vesk.1"
    check_gzipped "DESTDIR install" "$stage/share/doc/vesk/changelog.gz" "$source/doc/changelog"
    cmp -s "$stage/share/doc/vesk/copyright" "$source/LICENSE" || fail "DESTDIR install: share/doc/vesk/copyright is not the LICENSE"
    [ -e /opt/vesk/bin/vesk ] && fail "DESTDIR install: something was installed outside the staging root"
    [ "$build_type" = Release ] && [ -x "$stage/bin/vesk" ] && check_hardened "DESTDIR install" "$stage/bin/vesk"
else
    fail "cmake --install with DESTDIR: $(cat "$tmp/install.log")"
fi

skip=""
if [ "$debian" != yes ]; then
    skip=$debian
else
    for tool in dpkg-buildpackage dh dpkg-deb lintian; do
        command -v "$tool" >/dev/null || skip="$skip $tool"
    done
    [ -n "$skip" ] && skip="no Debian package without${skip}"
fi
if [ -n "$skip" ]; then
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "install: all checks passed; skipped: $skip"
    exit 77
fi

# The Debian package, from a source release, without running the tests in
# it (this suite is what they are).
arch=$(dpkg --print-architecture)
debian_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
deb=$tmp/pkg/vesk_${debian_version}_${arch}.deb
changes=$tmp/pkg/vesk_${debian_version}_${arch}.changes
if ! tarball=$(sh "$source/tools/dist" "$tmp/dist" 2>"$tmp/dist.log"); then
    fail "make dist: $(cat "$tmp/dist.log")"
elif ! DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS-}" \
        sh "$source/tools/package" "$tarball" "$tmp/pkg" -Pnocheck -j4 >"$tmp/build.log" 2>&1; then
    fail "dpkg-buildpackage: $(tail -n 30 "$tmp/build.log")"
elif [ ! -f "$deb" ]; then
    fail "no $(basename "$deb"); the build made: $(cd "$tmp/pkg" && ls)"
else
    [ "$(dpkg-deb -f "$deb" Package)" = vesk ] || fail "the package is not named vesk"
    [ "${debian_version%-*}" = "$version" ] || fail "debian/changelog's version $debian_version is not $version-N"
    [ "$(dpkg-deb -f "$deb" Version)" = "$debian_version" ] || fail "the package's version is not $debian_version"
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] || fail "the package is not Multi-Arch: foreign"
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
    [ -x "$tmp/root/usr/bin/vesk" ] && check_hardened "unpacked package" "$tmp/root/usr/bin/vesk"

    doc=$tmp/root/usr/share/doc/vesk
    cmp -s "$doc/copyright" "$source/debian/copyright" || fail "usr/share/doc/vesk/copyright is not debian/copyright"
    page=$tmp/root/usr/share/man/man1/vesk.1.gz
    check_gzipped "unpacked package" "$page" "$source/doc/vesk.1"
    [ -e "$tmp/root/usr/share/man/man1/vesk.1" ] && fail "the package holds an uncompressed manual page"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' ||
        fail "the packaged manual page does not render"
    # The upstream changelog, and Debian's, whose newest entry is this
    # version, signed by the maintainer.
    check_gzipped "unpacked package" "$doc/changelog.gz" "$source/doc/changelog"
    check_gzipped "unpacked package" "$doc/changelog.Debian.gz" "$source/debian/changelog"
    if [ -f "$doc/changelog.Debian.gz" ]; then
        gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^vesk ($debian_version) " ||
            fail "the Debian changelog's first entry is not version $debian_version"
        maintainer=$(dpkg-deb -f "$deb" Maintainer)
        gzip -dc "$doc/changelog.Debian.gz" | grep -m 1 '^ -- ' | grep -qF -- " -- $maintainer  " ||
            fail "the Debian changelog's newest entry is not signed by the maintainer, $maintainer"
    fi

    # lintian's verdict on the whole upload: no error and no warning.
    lintian --pedantic -I --tag-display-limit 0 "$changes" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
    status=$?
    grep -E '^[EW]: ' "$tmp/lintian.out" >"$tmp/lintian.bad"
    if [ -s "$tmp/lintian.bad" ]; then
        fail "lintian: $(cat "$tmp/lintian.bad")"
    elif [ "$status" -ne 0 ]; then
        fail "lintian exits $status: $(cat "$tmp/lintian.out" "$tmp/lintian.err")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "package: all checks passed"
