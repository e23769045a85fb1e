#!/usr/bin/env python3
"""Counts the instructions the pager runs for `e` and for searches, under
valgrind's callgrind: a count that a busy machine does not change, for
comparing two builds of the same work.

    bench/instructions.py VESK [VESK...]

Each binary pages the same generated corpora (SIZE_MB, 64 by default, of
each shape bench/make_corpus.cpp makes: log-like text with LF ends and the
same with CR LF, 1 MiB lines, one line, random bytes, newlines only) in a
pseudo-terminal: `e` to the end on each, `e` on a pipe of three of them,
and a literal, a class, an anchored and a caseless search for the last line
of the log. The table gives each count in millions, and for a second binary
its ratio to the first.
"""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE_MB = int(os.environ.get("SIZE_MB", "64"))
PROMPT = b"(? for commands): "
BANNER = b"LAST LINE IN FILE"
TIMEOUT_S = 600

SEARCHES = [
    ("literal", b"checksum mismatch"),
    ("class", rb"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}"),
    ("anchored", rb"^2024-\S+ FATAL"),
    ("caseless", b"(?i)CHECKSUM MISMATCH"),
]
LAST_LINE = b"2024-05-28T23:59:59.999Z FATAL [main] checksum mismatch token=QX-93817-ZK"


SHAPES = ("lf", "crlf", "long", "oneline", "random", "newlines")


def corpora(folder):
    maker = os.path.join(folder, "make_corpus")
    subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-o", maker,
                    os.path.join(HERE, "make_corpus.cpp")], check=True)
    made = {}
    for shape in SHAPES:
        path = os.path.join(folder, f"{shape}.txt")
        subprocess.run([maker, str(SIZE_MB << 20), shape, path, LAST_LINE.decode()], check=True)
        made[shape] = path
    return made


def wait_for(master, text, seen):
    while True:
        found = seen.find(text)
        if found >= 0:
            return seen[found + len(text):]
        seen = seen[-len(text):]
        if not select.select([master], [], [], TIMEOUT_S)[0]:
            raise RuntimeError(f"no {text!r} within {TIMEOUT_S} s")
        chunk = os.read(master, 1 << 16)
        if not chunk:
            raise RuntimeError(f"the pager ended before writing {text!r}")
        seen += chunk


def count(vesk, path, keys, piped=False):
    """Millions of instructions the pager ran: keys is a list of (text to
    type, text to wait for) after the first prompt, then q."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = tempfile.NamedTemporaryFile(prefix="callgrind.")
    argv = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", vesk]
    feeder = subprocess.Popen(["cat", path], stdout=subprocess.PIPE) if piped else None
    proc = subprocess.Popen(argv + ([] if piped else [path]),
                            stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                            stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
    os.close(slave)
    if feeder:
        feeder.stdout.close()
    try:
        seen = wait_for(master, PROMPT, b"")
        for typed, awaited in keys:
            os.write(master, typed)
            seen = wait_for(master, awaited, seen)
        os.write(master, b"q")
        proc.wait(timeout=TIMEOUT_S)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if feeder:
            feeder.kill()
            feeder.wait()
        os.close(master)
    with open(out.name) as f:
        totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(totals.group(1)) / 1e6


def main():
    binaries = sys.argv[1:]
    if not binaries:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="vesk-instr.") as folder:
        made = corpora(folder)
        run_to_end = [(b"e", BANNER), (b"", PROMPT)]
        cases = [(f"e, {shape}", made[shape], run_to_end, False) for shape in SHAPES]
        cases += [(f"e, {shape} pipe", made[shape], run_to_end, True) for shape in ("lf", "random", "newlines")]
        cases += [(f"/ {name}", made["lf"], [(b"/", b"\r/"), (expr + b"\r", PROMPT)], False)
                  for name, expr in SEARCHES]
        print(f"instructions in millions, {SIZE_MB} MiB corpora")
        labels = [chr(ord("A") + i) for i in range(len(binaries))]
        for label, binary in zip(labels, binaries):
            print(f"  {label}: {binary}")
        print(f"{'case':<18}" + "".join(f"{label:>12}" for label in labels)
              + (f"   {labels[-1]}/A" if len(binaries) > 1 else ""))
        for name, path, keys, piped in cases:
            counts = [count(b, path, keys, piped) for b in binaries]
            ratio = f"{counts[-1] / counts[0]:7.3f}" if len(counts) > 1 else ""
            print(f"{name:<18}" + "".join(f"{c:12.1f}" for c in counts) + ratio, flush=True)


if __name__ == "__main__":
    main()
