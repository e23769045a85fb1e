#!/usr/bin/env bash
# tools/deps off Debian: with no dpkg-query on PATH it installs nothing and
# looks for what each package brings, a program or a header, says which
# packages it goes without because they only make Debian packages, and names
# what is missing.
# Usage: deps_test.sh SOURCE_DIR
set -u
shopt -s nullglob
deps=$1/tools/deps
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A PATH of every program here but dpkg's, apt's and those named.
fake_path() {
    local dir=$tmp/path-$1
    shift
    mkdir -p "$dir"
    local bin
    for bin in /usr/local/bin /usr/bin /bin; do
        [ -d "$bin" ] && ln -s "$bin"/* "$dir"/ 2>/dev/null
    done
    local name
    for name in dpkg-query apt-get "$@"; do
        rm -f "$dir/$name"
    done
    echo "$dir"
}

# what; programs hidden; CXX; packages; status; a line the output must hold
cases=(
    "all there|||cmake g++ make libpcre2-dev|0|"
    "a program missing|tmux||cmake tmux man-db|1|missing .*: tmux$"
    "a header missing||false|cmake libpcre2-dev|1|missing .*: libpcre2-dev$"
    "Debian's tools gone without|||make dpkg-dev debhelper lintian|0|^not a Debian system: going without dpkg-dev debhelper lintian$"
)
for row in "${cases[@]}"; do
    IFS='|' read -r what hidden cxx packages want_status want_line <<<"$row"
    path=$(fake_path "${what// /-}" $hidden)
    status=0
    # shellcheck disable=SC2086 # one word a package
    env PATH="$path" ${cxx:+CXX=$cxx} sh "$deps" $packages >"$tmp/out" 2>&1 || status=$?
    [ "$status" -eq "$want_status" ] || fail "$what: exit $status, not $want_status: $(cat "$tmp/out")"
    if [ -n "$want_line" ]; then
        grep -qE "$want_line" "$tmp/out" || fail "$what: no line matching $want_line in: $(cat "$tmp/out")"
    fi
    [ "$want_status" -eq 0 ] && grep -q missing "$tmp/out" && fail "$what: something is called missing: $(cat "$tmp/out")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "deps off Debian: all checks passed"
