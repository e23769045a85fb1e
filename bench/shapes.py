#!/usr/bin/env python3
"""The pager's `e` and "/" on every shape of input, side by side with the
machine's tools on the same bytes.

    VESK=build-bench/vesk bench/shapes.py     (make bench runs it)

One corpus of SIZE_MB MiB is made of each shape (bench/make_corpus.cpp): log
lines, the same with CR LF, 1 MiB lines, one line without a newline, random
bytes, newlines only, and access-log lines whose every line has the same
fields ("... status=404 took=312ms"). Each ends with a line of its own, the
only one that the searches match. For each shape, repetition by repetition:

  - `e` on the file, typed at the first prompt and timed to the end-of-file
    banner, against dd bs=256K reading the file;
  - `e` on the file piped in (cat FILE | vesk), against the bare copy
    cat FILE | cat > $TMPDIR/x, and against the file's `e` plus that copy;
  - each search, typed at the first prompt and timed from Enter to the next
    prompt, against rg -a -m1 -n (as text, as the pager reads any bytes);
    the line it stops at must be the last, the one `e` counts to. On the
    access log the searches are those among near misses: a status and a
    time that only the last line has, where every line has the field;
    they are timed against grep -P -m1 -n too.

The table gives medians (min..max), the ratios and the goals: `e` at most 2x
dd, the piped `e` at most 1.5x the copy, each search at most 1.5x rg but for
the one with no text every match needs, which is matched line by line and
has no goal. On newlines only the "Stack Full" messages, one every 3,072
lines, are the terminal's work: `e` and the searches there are timed again
with the pager's standard error sent to /dev/null, and the goals hold for
those. The pager's peak memory is shown.

Environment:
    REPS=5          repetitions
    SIZE_MB=1024    size of each corpus
    SHAPES=a,b      only these shapes (log, crlf, long, oneline, random, newlines,
                    access)
    BENCH_DIR=dir   keep the corpora there and reuse them (default: a
                    temporary folder, removed at the end)
    TIMEOUT_S=600   how long any one wait may take
"""

import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import search_bench  # noqa: E402

ROOT = os.path.dirname(HERE)
VESK = os.path.abspath(os.environ.get("VESK", os.path.join(ROOT, "build", "vesk")))
REPS = int(os.environ.get("REPS", "5"))
SIZE_MB = int(os.environ.get("SIZE_MB", "1024"))
TIMEOUT_S = float(os.environ.get("TIMEOUT_S", "600"))
RG = shutil.which("rg")

TAIL = "2024-05-28T23:59:59.999Z FATAL [main] checksum mismatch token=QX-93817-ZK X123Y id=1234567890"
ACCESS_TAIL = "2026-12-31 23:59:59 host07 GET /api/v1/item/4711 status=503 took=1234ms"
GREP = shutil.which("grep")
# (name, make_corpus's shape)
SHAPES = [
    ("log", "lf"),
    ("CR LF", "crlf"),
    ("1 MiB lines", "long"),
    ("one line", "oneline"),
    ("random bytes", "random"),
    ("newlines only", "newlines"),
    ("access log", "access"),
]
# (name, expression, whether the search has the goal)
SEARCHES = [
    ("literal", "checksum mismatch", True),
    ("class", "X[0-9]{3}Y", True),
    ("caseless", "(?i)CHECKSUM MISMATCH", True),
    ("no required text", "[0-9]{10}", False),
]
# The access log's, among near misses: (name, expression, the goal against
# rg, the goal against grep -P).
NEAR_MISSES = [
    ("status class", "status=5[0-9][0-9]", 1.0, None),
    ("status literal", "status=503", 1.0, None),
    ("took digits", r"took=\d{4}ms", None, 1.0),
]
PROMPT = re.compile(rb"line (\d+) \(\? for commands\): ")
BANNER = b"LAST LINE IN FILE"
SEARCH_PROMPT = re.compile(rb"\r {79}\r/")
ENV = dict(os.environ, LC_ALL="C")


class bench_failure(RuntimeError):
    pass


class pager(search_bench.pager_session):
    """The pager in a pseudo-terminal, on a file or on what a shell pipes in."""

    timeout_s = TIMEOUT_S

    def __init__(self, path, piped, spool_dir, quiet=False):
        env = dict(ENV, TMPDIR=spool_dir)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if piped:
                os.execve("/bin/sh", ["sh", "-c", 'exec cat "$1" | "$0"', VESK, path], env)
            if quiet:
                os.execve("/bin/sh", ["sh", "-c", 'exec "$0" "$1" 2>/dev/null', VESK, path], env)
            os.execve(VESK, [VESK, path], env)
        self.out = b""
        self.vesk_pid = None

    def read_until(self, pattern, start):
        """Reads until pattern (bytes or a compiled expression) stands at or
        after start; the match's end and its first group, if any. Only what
        has come since the last look is looked through, with a margin for a
        match that spans two reads: newlines only bring megabytes of
        messages."""
        deadline = time.monotonic() + self.timeout_s
        looked = start
        while True:
            if isinstance(pattern, bytes):
                at = self.out.find(pattern, looked)
                if at >= 0:
                    return at + len(pattern), None
            else:
                m = pattern.search(self.out, looked)
                if m:
                    return m.end(), m.group(1) if m.groups() else None
            looked = max(start, len(self.out) - 256)
            # Only the end is kept of what has been looked through.
            if len(self.out) > 1 << 20:
                drop = len(self.out) - 4096
                self.out, start, looked = self.out[drop:], max(0, start - drop), looked - drop
            self.read_more(deadline, pattern)

    def pager_pid(self):
        """The pager's own process: the shell's child when it is piped to."""
        if self.vesk_pid is None:
            self.vesk_pid = self.pid
            try:
                with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                    for child in f.read().split():
                        with open(f"/proc/{child}/comm") as c:
                            if c.read().strip() == os.path.basename(VESK)[:15]:
                                self.vesk_pid = int(child)
            except OSError:
                pass
        return self.vesk_pid

    def peak_rss_kib(self):
        try:
            with open(f"/proc/{self.pager_pid()}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0


def time_e(path, piped, spool_dir, quiet=False):
    """Seconds from e to the banner, the line it ends at, the peak RSS;
    quiet, with the pager's standard error (its messages) to /dev/null."""
    p = pager(path, piped, spool_dir, quiet)
    try:
        at, _ = p.read_until(PROMPT, 0)
        p.wait_for_keys()
        start = time.perf_counter()
        os.write(p.fd, b"e")
        # The banner goes with the messages: quiet, the prompt after it ends.
        if quiet:
            _, line = p.read_until(PROMPT, at)
            return time.perf_counter() - start, int(line), p.peak_rss_kib()
        at, _ = p.read_until(BANNER, at)
        seconds = time.perf_counter() - start
        _, line = p.read_until(PROMPT, at)
        return seconds, int(line), p.peak_rss_kib()
    finally:
        p.close()


def time_search(path, expression, spool_dir, quiet=False):
    """Seconds from Enter to the next prompt, the line it shows."""
    p = pager(path, False, spool_dir, quiet)
    try:
        at, _ = p.read_until(PROMPT, 0)
        p.wait_for_keys()
        os.write(p.fd, b"/")
        at, _ = p.read_until(SEARCH_PROMPT, at)
        p.wait_for_keys()  # keys typed before the entry begins are dropped
        start = time.perf_counter()
        os.write(p.fd, expression.encode() + b"\r")
        _, line = p.read_until(PROMPT, at)
        return time.perf_counter() - start, int(line)
    finally:
        p.close()


def time_command(argv, shell=False):
    start = time.perf_counter()
    r = subprocess.run(argv, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        raise bench_failure(f"{argv} ended with status {r.returncode}")
    return seconds


def corpus(maker, folder, shape):
    path = os.path.join(folder, f"shape-{shape}-{SIZE_MB}m.txt")
    if not os.path.exists(path):
        print(f"  writing {path}", file=sys.stderr, flush=True)
        tail = ACCESS_TAIL if shape == "access" else TAIL
        subprocess.run([maker, str(SIZE_MB << 20), shape, path + ".part", tail], check=True)
        os.replace(path + ".part", path)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    return path


def build_maker(folder):
    source = os.path.join(HERE, "make_corpus.cpp")
    binary = os.path.join(folder, "make_corpus")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-o", binary, source], check=True)
    return binary


def figure(times):
    m = statistics.median(times)
    text = lambda s: f"{s * 1000:.0f} ms" if s < 1 else f"{s:.2f} s"
    return m, f"{text(m)} ({text(min(times))}..{text(max(times))})"


def main():
    if not os.access(VESK, os.X_OK):
        sys.exit(f"no pager at {VESK}; set VESK")
    wanted = [s for s in os.environ.get("SHAPES", "").split(",") if s]
    shapes = [(name, shape) for name, shape in SHAPES if not wanted or shape in wanted or name in wanted]
    keep = os.environ.get("BENCH_DIR")
    folder = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="vesk-shapes-")
    os.makedirs(folder, exist_ok=True)
    spool_dir = tempfile.mkdtemp(prefix="spool-", dir=folder)
    copy = os.path.join(spool_dir, "copy")
    rows = []
    missed = False
    try:
        maker = build_maker(folder)
        print(f"vesk on every shape: {SIZE_MB} MiB each, medians of {REPS} (min..max)")
        if not RG:
            print("ripgrep (rg) is missing: the searches are shown without it (apt-get install ripgrep)")
        for name, shape in shapes:
            path = corpus(maker, folder, shape)
            print(f"  {name}", file=sys.stderr, flush=True)
            # Newlines only brings a "Stack Full" message every 3,072 lines:
            # it is timed again with the messages sent to /dev/null.
            newlines = shape == "newlines"
            searches = ([(n, e, True) for n, e, _, _ in NEAR_MISSES] if shape == "access" else SEARCHES)
            t = {k: [] for k in ("dd", "e", "e quiet", "copy", "pipe", "rss", "rss pipe")}
            for s in searches:
                t[s[0]], t[s[0] + " quiet"], t["rg " + s[0]], t["grep " + s[0]] = [], [], [], []
            last_line = None
            for _ in range(REPS):
                t["dd"].append(time_command(["dd", f"if={path}", "of=/dev/null", "bs=256K"]))
                seconds, line, rss = time_e(path, False, spool_dir)
                t["e"].append(seconds)
                t["rss"].append(rss)
                last_line = last_line or line
                if line != last_line:
                    raise bench_failure(f"{name}: e ended at line {line}, and once at {last_line}")
                if newlines:
                    t["e quiet"].append(time_e(path, False, spool_dir, quiet=True)[0])
                t["copy"].append(time_command(f'cat "{path}" | cat > "{copy}"', shell=True))
                os.unlink(copy)
                seconds, line, rss = time_e(path, True, spool_dir)
                t["pipe"].append(seconds)
                t["rss pipe"].append(rss)
                if line != last_line:
                    raise bench_failure(f"{name}: e on the pipe ended at line {line}, on the file at {last_line}")
                for search, expression, _ in searches:
                    if RG:
                        t["rg " + search].append(time_command([RG, "-a", "-m1", "-n", expression, path]))
                    if shape == "access":
                        t["grep " + search].append(time_command([GREP, "-P", "-m1", "-n", expression, path]))
                    seconds, line = time_search(path, expression, spool_dir)
                    t[search].append(seconds)
                    if line != last_line:
                        raise bench_failure(f"{name}: /{expression} stopped at line {line}, not {last_line}")
                    if newlines:
                        t[search + " quiet"].append(time_search(path, expression, spool_dir, quiet=True)[0])

            def row(measure, ours, base_name, base, goal):
                nonlocal missed
                o, o_text = figure(ours)
                b, b_text = figure(base) if base else (None, "")
                ratio = o / b if b else None
                verdict = ""
                if goal and ratio is not None:
                    verdict = f"<={goal}x " + ("ok" if ratio <= goal else "MISSED")
                    missed |= ratio > goal
                rows.append((name, measure, o_text, f"{base_name} {b_text}".strip(),
                             f"{ratio:.2f}x" if ratio else "", verdict))

            row("e, file", t["e"], "dd bs=256K", t["dd"], None if newlines else 2)
            if newlines:
                row("e, file, messages unseen", t["e quiet"], "dd bs=256K", t["dd"], 2)
            row("e, piped", t["pipe"], "cat | cat > x", t["copy"], 1.5)
            both = [e + c for e, c in zip(t["e"], t["copy"])]
            row("e, piped", t["pipe"], "e file + copy", both, None)
            for search, expression, rg_goal, grep_goal in NEAR_MISSES if shape == "access" else ():
                row(f"/{expression}", t[search], "rg -a -m1 -n", t["rg " + search] if RG else None, rg_goal)
                row(f"/{expression}", t[search], "grep -P -m1 -n", t["grep " + search], grep_goal)
            for search, expression, has_goal in SEARCHES if shape != "access" else ():
                rg = t["rg " + search] if RG else None
                row(f"/{expression}", t[search], "rg -a -m1 -n", rg, 1.5 if has_goal and not newlines else None)
                if newlines:
                    row(f"/{expression}, messages unseen", t[search + " quiet"], "rg -a -m1 -n", rg,
                        1.5 if has_goal else None)
            rows.append((name, "peak memory", f"{max(t['rss']) / 1024:.1f} MiB",
                         f"piped {max(t['rss pipe']) / 1024:.1f} MiB", "", ""))
            rows.append((name, "lines", f"{last_line:,}", "", "", ""))
    except RuntimeError as failure:  # a bench_failure, or the session's own
        sys.exit(f"bench failed: {failure}")
    finally:
        shutil.rmtree(spool_dir, ignore_errors=True)
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    header = ("shape", "measure", "vesk", "against", "ratio", "goal")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for n, r in enumerate([header] + rows):
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))
    if missed:
        print("some goals were missed")


if __name__ == "__main__":
    main()
