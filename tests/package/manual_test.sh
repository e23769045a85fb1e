#!/usr/bin/env bash
# The manual page renders without a warning, carries the program's version
# and describes every key of the command box.
# Usage: manual_test.sh PAGE VERSION
set -u
page=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# man-db as a reader runs it, then groff with every warning on; both quiet.
for locale in C.UTF-8 C; do
    LC_ALL=$locale MANWIDTH=80 man --warnings=w -l "$page" >"$out/$locale.txt" 2>"$out/$locale.err" ||
        fail "man -l exits $? in $locale"
    [ -s "$out/$locale.err" ] && fail "man -l warns in $locale: $(cat "$out/$locale.err")"
done
groff -man -Tutf8 -ww -z "$page" 2>"$out/groff.err" || fail "groff exits $?"
[ -s "$out/groff.err" ] && fail "groff -ww warns: $(cat "$out/groff.err")"
lexgrog "$page" >"$out/lexgrog.txt" 2>&1 || fail "lexgrog finds no NAME line: $(cat "$out/lexgrog.txt")"
if command -v mandoc >/dev/null; then
    mandoc -Tlint -W warning "$page" >"$out/lint.txt" 2>&1 || fail "mandoc -Tlint: $(cat "$out/lint.txt")"
fi

text=$out/C.UTF-8.txt
grep -q "^vesk $version " "$text" || fail "the footer does not name version $version"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "REGULAR EXPRESSIONS" ENVIRONMENT \
               "EXIT STATUS" FILES NOTES CAVEATS BUGS AUTHORS COPYRIGHT "SEE ALSO"; do
    grep -qx "$section" "$text" || fail "no section $section"
done
grep -q '^ *vesk \[+num\] \[file \.\.\.\]$' "$text" || fail "the synopsis is not vesk [+num] [file ...]"

# Every key of the command box is the tag of its own entry under COMMANDS.
commands=$(sed -n '/^COMMANDS$/,/^[A-Z]/p' "$text")
for key in b e n o q s r '!' / ESC CR SP; do
    awk -v tag="       $key" 'index($0, tag) == 1 && (length($0) == length(tag) ||
                                  substr($0, length(tag) + 1, 1) == " ") { found = 1 }
                                END { exit !found }' <<<"$commands" ||
        fail "COMMANDS has no entry for the key $key"
done
for word in PATH CMDLINE TMPDIR /dev/tty PCRE2 "Stack Full:  Compressing"; do
    grep -qF "$word" "$text" || fail "the page does not mention $word"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "manual page: all checks passed"
