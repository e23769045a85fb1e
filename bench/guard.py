#!/usr/bin/env python3
"""The guard against a commit that makes the pager slower: the instructions
bench/instructions.py counts under callgrind, for the commit before and for
the working tree as it stands, in the same run.

    bench/guard.py [BASE]          (CI runs it; so does `make guard`)

BASE is the commit to compare with: by default the merge base with main on
a branch other than main, and HEAD~1 on main or a detached HEAD. It is
checked out in a git worktree of its own, and it and the working tree are
each built in Release (the pager and its core library only). Both page the
same corpora (SIZE_MB, 128 by default): `e` on every shape and on three
pipes, the seven searches, and the generic scans' counts.

The guard fails when any case grows by more than LIMIT_PCT (2) per cent. A
planned cost passes by a trailer in a commit message after BASE:

    Instructions: +5% e on random bytes, because the scan now ...

which lets that case (named as the table names it) grow by up to that
much; the table says why it passed. Every case is shown, before -> after.

Environment: SIZE_MB, JOBS (4 cases counted at once, as many build jobs as
the machine has cores), LIMIT_PCT, GUARD_DIR (where to build, kept; by
default a temporary folder, removed at the end).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
os.environ.setdefault("SIZE_MB", "128")
import instructions  # noqa: E402

ROOT = os.path.dirname(HERE)
LIMIT_PCT = float(os.environ.get("LIMIT_PCT", "2"))
TRAILER = re.compile(r"^Instructions:\s*\+?(\d+(?:\.\d+)?)%\s+(.+?),\s*because\s+(.+?)\s*$", re.M | re.I)


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True,
                          check=True).stdout.strip()


def default_base():
    branch = git("rev-parse", "--abbrev-ref", "HEAD")
    if branch not in ("main", "HEAD"):
        try:
            base = git("merge-base", "HEAD", "main")
            if base != git("rev-parse", "HEAD"):
                return base
        except subprocess.CalledProcessError:
            pass
    return "HEAD~1"


def accepted(base):
    """{case name in lower case: (percentage allowed, why)} from the
    trailers of the commits after base."""
    allowed = {}
    for m in TRAILER.finditer(git("log", "--format=%B", f"{base}..HEAD")):
        allowed.setdefault(m.group(2).lower(), (float(m.group(1)), m.group(3)))
    return allowed


def build(source, folder):
    jobs = str(os.cpu_count() or 2)
    subprocess.run(["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DVESK_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", jobs, "--target", "vesk"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "vesk")


def verdicts(names, counts, allowed):
    """The table's rows, and whether every case passed."""
    rows, passed = [], True
    for name, (before, after) in zip(names, counts):
        if after is None:
            # The change lost a case it could count before: that fails, as a
            # case that can't be counted proves nothing about its speed.
            rows.append((name, "-" if before is None else f"{before:.1f}", "-", "",
                         "NOT COUNTED (after)"))
            passed = False
            continue
        if before is None:
            rows.append((name, "-", f"{after:.1f}", "", "new: not compared"))
            continue
        change = (after / before - 1) * 100
        verdict = "ok"
        if change > LIMIT_PCT:
            allowance = allowed.get(name.lower())
            if allowance and change <= allowance[0]:
                verdict = f"accepted (+{allowance[0]:g}% allowed, because {allowance[1]})"
            else:
                verdict = f"SLOWER (more than {LIMIT_PCT:g}%" + (
                    f", and more than the +{allowance[0]:g}% allowed)" if allowance else ")")
                passed = False
        rows.append((name, f"{before:.1f}", f"{after:.1f}", f"{change:+.2f}%", verdict))
    return rows, passed


def show(rows):
    header = ("case", "before", "after", "change", "verdict")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    right = (False, True, True, True, False)
    for n, r in enumerate([header] + rows):
        print("  ".join((c.rjust(w) if right[i] else c.ljust(w)) for i, (c, w) in
                        enumerate(zip(r, widths))).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))


def main():
    if shutil.which("valgrind") is None:
        sys.exit("guard: valgrind is missing (make guard installs it)")
    base_name = sys.argv[1] if len(sys.argv) > 1 else default_base()
    try:
        base = git("rev-parse", "--verify", f"{base_name}^{{commit}}")
    except subprocess.CalledProcessError:
        sys.exit(f"guard: no commit {base_name} to compare with (a shallow clone?)")
    allowed = accepted(base)
    # Stopped, it removes what it made all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    keep = os.environ.get("GUARD_DIR")
    folder = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="vesk-guard.")
    os.makedirs(folder, exist_ok=True)
    tree = os.path.join(folder, "base-tree")
    start = time.monotonic()
    try:
        if os.path.exists(tree):
            git("worktree", "remove", "--force", tree)
        git("worktree", "add", "--detach", tree, base)
        print(f"guard: {git('log', '-1', '--format=%h %s', base)} (before) against the working tree at "
              f"{git('log', '-1', '--format=%h %s', 'HEAD')} (after)", flush=True)
        binaries = [build(tree, os.path.join(folder, "base-build")), build(ROOT, os.path.join(folder, "build"))]
        print(f"guard: both built in {time.monotonic() - start:.0f} s", flush=True)
        corpora = os.path.join(folder, "corpora")
        os.makedirs(corpora, exist_ok=True)
        names, counts, missing, scans = instructions.count_all(binaries, corpora)
        listed = instructions.variants_under_valgrind(scans[1]) if scans[1] else None
    finally:
        git("worktree", "remove", "--force", tree)
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"instructions in millions, {instructions.SIZE_MB} MiB corpora, counted under callgrind")
    if listed:
        runs = [name for name, ok in listed if ok]
        print(f"  the pager ran the {runs[-1]} scans, the widest valgrind's processor has"
              + "".join(f" ({name} it can't run)" for name, ok in listed if not ok)
              + "; the generic scans are counted by bench/scan_variant.cpp")
    for label, side in (("A", "before"), ("B", "after")):
        if label in missing:
            print(f"  no generic counts {side}: {missing[label]}")
    rows, passed = verdicts(names, counts, allowed)
    show(rows)
    print(f"guard: {'passed' if passed else 'FAILED'} in {time.monotonic() - start:.0f} s"
          f" (a case may grow by {LIMIT_PCT:g}% at most, or by what a trailer allows)")
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
