#!/usr/bin/env python3
"""Times the pager's "/" search against grep -m1 -n and rg -m1 -n, side by side.

A log-like corpus of about 100-byte lines is generated once (SIZE_MB, 1024 by
default) and kept in BENCH_DIR (default: $TMPDIR/vesk-bench). Only its last
line matches the expressions. For each expression the pager is started on the
corpus in a pseudo-terminal, "/", the expression and Enter are typed at its
prompt, and the time from Enter to the next prompt is taken; grep runs on the
same file with the same expression, with LC_ALL=C (bytes, as the pager
matches) and, when the user's locale is another, in that locale too; so does
ripgrep (Debian's package ripgrep; without it the table says so and goes on
with grep alone). Each is run REPS times (5 by default), interleaved; the
table gives medians and their ratios, and the goal for each case against
ripgrep (against grep in the C locale where ripgrep is missing).

    SIZE_MB=64 REPS=3 bench/search_bench.py      # a quick run
    VESK=build/vesk bench/search_bench.py        # the binary to time
"""

import os
import pty
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE_MB = int(os.environ.get("SIZE_MB", "1024"))
REPS = int(os.environ.get("REPS", "5"))
VESK = os.environ.get("VESK", os.path.join(ROOT, "build", "vesk"))
BENCH_DIR = os.environ.get("BENCH_DIR", os.path.join(tempfile.gettempdir(), "vesk-bench"))
TIMEOUT_S = float(os.environ.get("TIMEOUT_S", "120"))

LAST_LINE = b"2024-05-28T23:59:59.999Z FATAL [main] checksum mismatch token=QX-93817-ZK\n"

# (name, pager's expression, grep's options and expression, ripgrep's, goal
# for the ratio against ripgrep, goal against grep where ripgrep is missing)
CASES = [
    ("literal", "checksum mismatch", ["checksum mismatch"], ["checksum mismatch"], 1.0, 1.3),
    ("anchored", r"^2024-\S+ FATAL", ["-P", r"^2024-\S+ FATAL"], [r"^2024-\S+ FATAL"], 1.0, 1.3),
    ("class", r"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}", ["-P", r"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}"],
     [r"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}"], 1.0, 1.0),
    ("case-insensitive", "(?i)CHECKSUM MISMATCH", ["-i", "CHECKSUM MISMATCH"], ["(?i)CHECKSUM MISMATCH"], 1.0, 1.0),
]
RG = shutil.which("rg")

# The pager matches bytes, so grep is timed doing the same, with LC_ALL=C;
# when the user's locale is another, grep is timed in it too.
ENV = dict(os.environ, LC_ALL="C")
USER_LOCALE = os.environ.get("LC_ALL") or os.environ.get("LC_CTYPE") or os.environ.get("LANG") or "C"
USER_ENV = None if USER_LOCALE in ("C", "POSIX") else dict(os.environ, LC_ALL=USER_LOCALE)


def filler_lines(count):
    """Distinct log lines, none matching any case: near misses included."""
    levels = ["INFO ", "DEBUG", "WARN ", "INFO ", "ERROR", "INFO "]
    paths = ["/api/v1/items", "/api/v1/users", "/static/app.js", "/health", "/api/v2/orders"]
    notes = ["checksum ok", "token=qx-%05d-zk", "retry 1 of 3", "cache miss", "FATAL=0", "-"]
    lines = []
    for i in range(count):
        note = notes[i % len(notes)]
        if "%" in note:
            note = note % (i % 100000)
        lines.append(
            "2024-05-%02dT%02d:%02d:%02d.%03dZ %s [worker-%02d] req=%08x %s/%d status=%d %s\n"
            % (1 + i % 28, i % 24, i % 60, (i * 7) % 60, i % 1000, levels[i % len(levels)],
               i % 16, (i * 2654435761) & 0xFFFFFFFF, paths[i % len(paths)], i % 100000,
               404 if i % 13 == 0 else 200, note))
    return "".join(lines).encode()


def corpus():
    """The corpus's path and its number of lines, generated when missing."""
    os.makedirs(BENCH_DIR, exist_ok=True)
    path = os.path.join(BENCH_DIR, "search-%dmb.log" % SIZE_MB)
    size = SIZE_MB * 1024 * 1024
    if os.path.exists(path) and os.path.getsize(path) == size:
        with open(path, "rb") as f:
            return path, sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
    print("generating %s ..." % path, file=sys.stderr, flush=True)
    block = filler_lines(65536)
    body = size - len(LAST_LINE)
    tmp = path + ".part"
    lines = 0
    with open(tmp, "wb") as f:
        for _ in range(body // len(block)):
            f.write(block)
            lines += block.count(b"\n")
        left = body % len(block)
        part = block[:block.rfind(b"\n", 0, left) + 1]
        f.write(part)
        lines += part.count(b"\n")
        pad = left - len(part)  # less than one line
        if pad > 0:
            f.write(b"-" * (pad - 1) + b"\n")
            lines += 1
        f.write(LAST_LINE)
        lines += 1
    os.replace(tmp, path)
    return path, lines


def blocked_on_terminal(pid):
    """Whether the process sleeps in a read or a poll (x86-64 or arm64)."""
    waits = {0, 7, 23, 270, 271, 232, 281} if os.uname().machine == "x86_64" else {63, 72, 73, 22}
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and call.isdigit() and int(call) in waits


class pager_session:
    timeout_s = TIMEOUT_S  # how long any one wait may take
    def __init__(self, path):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(VESK, [VESK, path], ENV)
        self.out = b""

    def read_until(self, pattern, start):
        """Reads output until pattern appears at or after start; its end."""
        deadline = time.monotonic() + self.timeout_s
        while True:
            m = pattern.search(self.out, start)
            if m:
                return m
            self.read_more(deadline, pattern.pattern)

    def read_more(self, deadline, awaited):
        """Adds what the pager writes next to out, waiting for it until
        deadline; awaited names what the caller waits for."""
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.fd], [], [], left)[0]:
            raise RuntimeError("no %r from the pager; last output %r" % (awaited, self.out[-200:]))
        try:
            chunk = os.read(self.fd, 1 << 16)
        except OSError:
            chunk = b""
        if not chunk:
            raise RuntimeError("the pager ended; last output %r" % self.out[-200:])
        self.out += chunk

    def pager_pid(self):
        """The process whose waits for a key are watched."""
        return self.pid

    def wait_for_keys(self):
        deadline = time.monotonic() + self.timeout_s
        while not blocked_on_terminal(self.pager_pid()):
            if time.monotonic() > deadline:
                raise RuntimeError("the pager never waited for a key")
            time.sleep(0.0005)

    def close(self):
        try:
            os.write(self.fd, b"q")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                done, _ = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    break
                select.select([self.fd], [], [], 0.05)
                try:
                    os.read(self.fd, 1 << 16)
                except OSError:
                    pass
            else:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
        finally:
            os.close(self.fd)


PROMPT = re.compile(rb"line (\d+) \(\? for commands\): ")
SEARCH_PROMPT = re.compile(rb"\r {79}\r/")


def time_pager(path, expression):
    """Seconds from Enter to the next prompt, and the line count it shows."""
    s = pager_session(path)
    try:
        at = s.read_until(PROMPT, 0).end()
        s.wait_for_keys()
        os.write(s.fd, b"/")
        at = s.read_until(SEARCH_PROMPT, at).end()
        s.wait_for_keys()  # keys typed before the entry begins are dropped
        start = time.perf_counter()
        os.write(s.fd, expression.encode() + b"\r")
        m = s.read_until(PROMPT, at)
        seconds = time.perf_counter() - start
        return seconds, int(m.group(1))
    finally:
        s.close()


def time_grep(path, args, env, program="grep"):
    start = time.perf_counter()
    r = subprocess.run([program, "-m1", "-n"] + args + [path], stdout=subprocess.PIPE, env=env)
    seconds = time.perf_counter() - start
    number = int(r.stdout.split(b":", 1)[0]) if r.returncode == 0 else -1
    return seconds, number


def main():
    if not os.access(VESK, os.X_OK):
        sys.exit("no pager at %s (build it, or set VESK)" % VESK)
    path, lines = corpus()
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL)  # into the page cache
    print("corpus: %s, %d MiB, %d lines; medians of %d runs" % (path, SIZE_MB, lines, REPS))
    if not RG:
        print("ripgrep (rg) is missing: the goals are against grep (apt-get install ripgrep)")
    heading = "%-17s %-35s %8s %8s %8s %6s %6s %-13s" % (
        "case", "expression", "grep C", "rg", "vesk", "/grep", "/rg", "goal")
    if USER_ENV:
        heading += " %12s %6s" % ("grep " + USER_LOCALE, "ratio")
    print(heading, flush=True)
    wrong = False
    for name, expression, grep_args, rg_args, rg_goal, grep_goal in CASES:
        times = {"grep": [], "rg": [], "vesk": [], "user": []}
        runs = (("grep", lambda: time_grep(path, grep_args, ENV)),
                ("rg", lambda: time_grep(path, rg_args, ENV, RG)),
                ("vesk", lambda: time_pager(path, expression)),
                ("user", lambda: time_grep(path, grep_args, USER_ENV)))
        for _ in range(REPS):
            for key, run in runs:
                if (key == "user" and not USER_ENV) or (key == "rg" and not RG):
                    continue
                seconds, number = run()
                times[key].append(seconds)
                wrong |= number != lines
        g, v = statistics.median(times["grep"]), statistics.median(times["vesk"])
        r = statistics.median(times["rg"]) if RG else None
        against, goal, who = (r, rg_goal, "rg") if RG else (g, grep_goal, "grep")
        row = "%-17s %-35s %8.3f %8s %8.3f %6.2f %6s %-13s" % (
            name, expression, g, "%.3f" % r if RG else "-", v, v / g, "%.2f" % (v / r) if RG else "-",
            "<=%.1f %s %s" % (goal, who, "ok" if v / against <= goal else "MISSED"))
        if USER_ENV:
            u = statistics.median(times["user"])
            row += " %12.3f %6.2f" % (u, v / u)
        print(row, flush=True)
    if wrong:
        sys.exit("a search stopped elsewhere than the last line")


if __name__ == "__main__":
    main()
