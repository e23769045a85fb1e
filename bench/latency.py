#!/usr/bin/env python3
"""How long a key typed during a long command takes to bring the prompt back.

    VESK=build/vesk bench/latency.py       (make bench runs it after the others)

For each command (ESC, e, /) on each kind of input, and for the skip to a far
+num, the pager is started in a pseudo-terminal, the command is typed, and
after a pause of 100 to 500 ms (varied from try to try) a key is typed; timed
is the key to the next prompt. The table gives the median and the worst of
TRIES tries (20 by default) against the goal of 100 ms. Three searches are
costly for each line: one in short lines, and two whose every line takes
the matcher to its limit (tens of milliseconds compiled, and over a hundred
interpreted, with (*NO_JIT)), which the goal holds for too. Ctrl-C during
the far skip must end the pager with status 1; each try checks that too.

Environment:
    TRIES=20        tries per case
    CASES=text      only the cases whose name holds the text
    BENCH_DIR=dir   where the input files are made (default: a temporary
                    folder, removed at the end)
"""

import os
import pty
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VESK = os.path.abspath(os.environ.get("VESK", os.path.join(ROOT, "build", "vesk")))
TRIES = int(os.environ.get("TRIES", "20"))
PROMPT = b"(? for commands): "
WAIT_S = 30
GOAL_MS = 100

SLOW = "python3 -c 'import sys,time\n" \
       "for i in range(10**6):\n" \
       " sys.stdout.write(\"slow %d\\n\" % i); sys.stdout.flush(); time.sleep(0.002)'"


class failure(Exception):
    pass


class session:
    """The pager, with the pseudo-terminal for its keys and its output, and
    on its standard input what a shell command writes (or nothing)."""

    def __init__(self, args, producer, tmpdir):
        import fcntl
        import termios
        self.master, slave = pty.openpty()
        env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")
        self.producer = None
        stdin = subprocess.DEVNULL
        if producer:
            self.producer = subprocess.Popen(["sh", "-c", producer], stdout=subprocess.PIPE,
                                             stderr=subprocess.DEVNULL,
                                             start_new_session=True)
            stdin = self.producer.stdout
        self.proc = subprocess.Popen(
            [VESK] + args, stdin=stdin, stdout=slave, stderr=slave, env=env,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
        os.close(slave)
        if self.producer:
            self.producer.stdout.close()
        self.seen = b""

    def wait_for(self, text, limit_s=WAIT_S):
        """Reads until text has come after what was waited for before; the
        time it was seen."""
        deadline = time.perf_counter() + limit_s
        while True:
            found = self.seen.find(text)
            if found >= 0:
                self.seen = self.seen[found + len(text):]
                return time.perf_counter()
            self.seen = self.seen[-len(text):]
            left = deadline - time.perf_counter()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise failure(f"no {text!r} within {limit_s} s")
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                raise failure(f"the pager ended before {text!r}")
            self.seen += chunk

    def drain_for(self, seconds):
        """Reads what comes for that long, keeping none of it."""
        deadline = time.perf_counter() + seconds
        while (left := deadline - time.perf_counter()) > 0:
            if select.select([self.master], [], [], left)[0]:
                try:
                    os.read(self.master, 1 << 16)
                except OSError:
                    return
        self.seen = b""

    def wait_reading(self, limit_s=WAIT_S):
        """Waits until the pager sleeps in a read or a poll (of its terminal:
        the entry reads nothing else), so that keys typed next are not
        dropped as typed ahead of the entry."""
        deadline = time.perf_counter() + limit_s
        while time.perf_counter() < deadline:
            try:
                with open(f"/proc/{self.proc.pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                with open(f"/proc/{self.proc.pid}/syscall") as f:
                    call = f.read().split()[0]
            except (OSError, IndexError):
                raise failure("the pager ended before its entry read a key")
            if state == "S" and call in ("0", "7"):
                return
            time.sleep(0.001)
        raise failure(f"the entry read no key within {limit_s} s")

    def type(self, keys):
        os.write(self.master, keys)
        return time.perf_counter()

    def exit_status(self, limit_s=WAIT_S):
        deadline = time.perf_counter() + limit_s
        while self.proc.poll() is None and time.perf_counter() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    os.read(self.master, 1 << 16)
                except OSError:
                    time.sleep(0.01)
        return self.proc.poll()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.producer:
            os.killpg(self.producer.pid, signal.SIGKILL)
            self.producer.wait()
        os.close(self.master)


def one_try(args, producer, keys, pause_s, tmpdir, first_prompt=True):
    """Starts the pager, types keys at its first prompt (or at once), then a
    key after pause_s; milliseconds from that key to the next prompt."""
    s = session(args, producer, tmpdir)
    try:
        if first_prompt:
            s.wait_for(PROMPT)
        # The entry drops what was typed before it began: the expression
        # waits for the entry's own "/", after the erased status line (the
        # echo of the key typed comes before that).
        if keys.startswith(b"/"):
            s.type(b"/")
            s.wait_for(b"\r" + b" " * 79 + b"\r/")
            s.wait_reading()
            keys = keys[1:]
        s.type(keys)
        s.drain_for(pause_s)
        typed = s.type(b"x")
        shown = s.wait_for(PROMPT)
        s.type(b"q")
        if s.exit_status() != 0:
            raise failure("q did not end it with status 0")
        return (shown - typed) * 1000
    finally:
        s.close()


def ctrl_c_try(args, pause_s, tmpdir):
    s = session(args, None, tmpdir)
    try:
        time.sleep(pause_s)
        s.type(b"\x03")
        status = s.exit_status()
        if status != 1:
            raise failure(f"Ctrl-C in the far skip ended it with status {status}")
    finally:
        s.close()


def main():
    if not os.access(VESK, os.X_OK):
        sys.exit(f"no pager at {VESK}; set VESK")
    keep = os.environ.get("BENCH_DIR")
    folder = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="vesk-latency-")
    os.makedirs(folder, exist_ok=True)
    spool = tempfile.mkdtemp(prefix="spool-", dir=folder)
    try:
        hole = os.path.join(folder, "hole-64g.txt")  # a sparse file: NULs, fast to read
        with open(hole, "wb") as f:
            f.truncate(64 << 30)
        costly = os.path.join(folder, "costly.txt")
        with open(costly, "wb") as f:
            f.write((b"a" * 26 + b"!\n") * 3000)
        # Lines that take the matcher to its limit: 253 a then b, for the
        # interpreter; b, 252 a, c (100 MB), for the machine code.
        at_limit = os.path.join(folder, "at-limit.txt")
        with open(at_limit, "wb") as f:
            f.write((b"a" * 253 + b"b\n") * 2000)
        at_limit_big = os.path.join(folder, "at-limit-100m.txt")
        with open(at_limit_big, "wb") as f:
            f.write((b"b" + b"a" * 252 + b"c\n") * 400000)
        inputs = [
            ("file", [hole], None),
            ("fast pipe", [], "yes some text"),
            ("pipe of newlines", [], "yes ''"),
            ("pipe of random bytes", [], "cat /dev/urandom"),
            ("slow pipe", [], SLOW),
            ("quiet pipe", [], "seq 100; sleep 60; seq 5"),
        ]
        commands = [("ESC", b"\x1b"), ("e", b"e"), ("/", b"/no such text\r")]
        cases = [(f"{name} {input_name}", args, producer, keys, True)
                 for input_name, args, producer in inputs for name, keys in commands]
        cases.append(("/ costly expression", [costly], None, b"/^(a|aa)+$\r", True))
        cases.append(("/ (*NO_JIT), lines at the limit", [at_limit], None, b"/(*NO_JIT)(a+)+$\r", True))
        cases.append(("/ compiled, lines at the limit", [at_limit_big], None, b"/b(a+)+$\r", True))
        far = ["+400000000000", "/dev/zero"]
        cases.append(("far +num, /dev/zero", far, None, b"", False))
        only = os.environ.get("CASES", "")
        cases = [c for c in cases if only in c[0]]
        rng = random.Random(11)
        rows = []
        for name, args, producer, keys, first_prompt in cases:
            print(f"  {name}", file=sys.stderr)
            times = [one_try(args, producer, keys, rng.uniform(0.1, 0.5), spool, first_prompt)
                     for _ in range(TRIES)]
            rows.append((name, statistics.median(times), max(times)))
        for _ in range(max(1, TRIES // 4)):
            ctrl_c_try(far, rng.uniform(0.1, 0.5), spool)
        print(f"vesk latency: a key typed 100-500 ms into the command, to the next prompt; "
              f"{TRIES} tries each (goal {GOAL_MS} ms)")
        width = max(len(r[0]) for r in rows)
        print(f"{'case'.ljust(width)}  median ms  worst ms  goal")
        for name, median, worst in rows:
            verdict = "ok" if worst <= GOAL_MS + 5 else "OVER"
            print(f"{name.ljust(width)}  {median:9.1f}  {worst:8.1f}  {verdict}")
        print(f"Ctrl-C in the far skip ended with status 1 in {max(1, TRIES // 4)} of {max(1, TRIES // 4)} tries")
    except failure as f:
        sys.exit(f"latency bench failed: {f}")
    finally:
        shutil.rmtree(spool, ignore_errors=True)
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            for name in ("hole-64g.txt", "costly.txt", "at-limit.txt", "at-limit-100m.txt"):
                try:
                    os.remove(os.path.join(folder, name))
                except OSError:
                    pass


if __name__ == "__main__":
    main()
