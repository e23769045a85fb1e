#!/usr/bin/env bash
# The Debian package as the system's pager. Installed, it offers
# /usr/bin/vesk for /usr/bin/pager, with its manual page for pager.1.gz, at a
# priority below less's and more's, so the pager chosen in auto mode stays
# the one it was; reinstalled (an upgrade), it stays offered; removed, it is
# offered no more. It installs and removes the package, so it takes root and
# a system without vesk installed: CI runs it.
# Usage: alternatives_test.sh DEB
set -u
deb=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/installable.sh"

display() { update-alternatives --display pager 2>&1; }
offered() { grep -qx '/usr/bin/vesk - priority [0-9]*' <<<"$1"; }
chosen() { readlink -f /usr/bin/pager; }

before=$(display)
chosen_before=$(chosen)
echo "update-alternatives --display pager, before:"
echo "$before"
offered "$before" && fail "vesk is offered before it is installed"

dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
after=$(display)
echo "after dpkg -i:"
echo "$after"
offered "$after" || fail "installed, vesk is not offered for /usr/bin/pager"
grep -qx '  slave pager.1.gz: /usr/share/man/man1/vesk.1.gz' <<<"$after" ||
    fail "installed, vesk's manual page is not the pager's"
priority=$(sed -n 's|^/usr/bin/vesk - priority ||p' <<<"$after")
for other in /usr/bin/less /bin/more; do
    theirs=$(sed -n "s|^$other - priority ||p" <<<"$after")
    if [ -n "$theirs" ] && [ -n "$priority" ] && [ "$priority" -ge "$theirs" ]; then
        fail "vesk's priority $priority is not below $other's, $theirs"
    fi
done
if [ -n "$chosen_before" ]; then
    [ "$(chosen)" = "$chosen_before" ] || fail "/usr/bin/pager was $chosen_before and is now $(chosen)"
fi

dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb again"
offered "$(display)" || fail "reinstalled, vesk is no longer offered for /usr/bin/pager"

dpkg -r vesk >/dev/null || fail "dpkg -r vesk"
removed=$(display)
echo "after dpkg -r:"
echo "$removed"
offered "$removed" && fail "removed, vesk is still offered for /usr/bin/pager"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "alternatives: all checks passed"
