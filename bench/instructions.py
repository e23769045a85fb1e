#!/usr/bin/env python3
"""Counts the instructions the pager runs for `e` and for searches, under
valgrind's callgrind: a count that a busy machine does not change, for
comparing two builds of the same work.

    bench/instructions.py VESK [VESK...]

Each binary pages the same generated corpora (SIZE_MB, 64 by default, of
each shape bench/make_corpus.cpp makes: log-like text with LF ends and the
same with CR LF, 1 MiB lines, one line, random bytes, newlines only, and
access-log lines whose every line has the same fields) in a
pseudo-terminal: `e` to the end on each, `e` on a pipe of three of them, a
literal, a class, an anchored and a caseless search for the last line of
the log, and three searches among near misses on the access log, whose
last line alone has status=503 and a time of four digits.

valgrind has no AVX-512, so the pager runs its AVX2 scans there. The
generic scans are counted too, by bench/scan_variant.cpp built against the
same build's libvesk_core.a (beside the binary): its count to the end and
its text finder, with the scans chosen by name. A build without that
choice has no such counts.

The table gives each count in millions (a pipe's, the fewest of three
runs), and for a second binary its ratio to the first. JOBS (4) cases are counted at once; bench/guard.py compares
the counts of two commits.
"""

import concurrent.futures
import fcntl
import multiprocessing
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import search_bench  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE_MB = int(os.environ.get("SIZE_MB", "64"))
JOBS = int(os.environ.get("JOBS", "4"))
PIPE_RUNS = 3
PROMPT = b"(? for commands): "
BANNER = b"LAST LINE IN FILE"
TIMEOUT_S = 600

LAST_LINE = "2024-05-28T23:59:59.999Z FATAL [main] checksum mismatch token=QX-93817-ZK"
ACCESS_LAST_LINE = "2026-12-31 23:59:59 host07 GET /api/v1/item/4711 status=503 took=1234ms"
# (make_corpus's shape, the name a case goes by, the last line)
SHAPES = [
    ("lf", "log lines", LAST_LINE),
    ("crlf", "CR LF lines", LAST_LINE),
    ("long", "1 MiB lines", LAST_LINE),
    ("oneline", "one line", LAST_LINE),
    ("random", "random bytes", LAST_LINE),
    ("newlines", "newlines only", LAST_LINE),
    ("access", "access-log lines", ACCESS_LAST_LINE),
]
PIPED = ("lf", "random", "newlines")
# (name, shape, expression): each finds the shape's last line only.
SEARCHES = [
    ("literal", "lf", b"checksum mismatch"),
    ("class", "lf", rb"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}"),
    ("anchored", "lf", rb"^2024-\S+ FATAL"),
    ("caseless", "lf", b"(?i)CHECKSUM MISMATCH"),
    ("status class", "access", rb"status=5[0-9][0-9]"),
    ("status literal", "access", b"status=503"),
    ("took digits", "access", rb"took=\d{4}ms"),
]
# The generic scans' cases: (name, shape, text to find or None for the count).
GENERIC = [
    ("generic count of log lines", "lf", None),
    ("generic count of 1 MiB lines", "long", None),
    ("generic count of random bytes", "random", None),
    ("generic find on log lines", "lf", "checksum mismatch"),
    ("generic find on the access log", "access", "status=503"),
]


def build_tool(folder, name, *flags, binary=None, **run):
    binary = binary or os.path.join(folder, name)
    subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-o", binary,
                    os.path.join(HERE, name + ".cpp"), *flags], check=True, **run)
    return binary


def corpora(folder):
    maker = build_tool(folder, "make_corpus")
    made = {}
    for shape, _, tail in SHAPES:
        path = os.path.join(folder, f"{shape}.txt")
        subprocess.run([maker, str(SIZE_MB << 20), shape, path, tail], check=True)
        made[shape] = path
    return made


def scan_variant_for(vesk, folder, label):
    """bench/scan_variant.cpp built against the library beside vesk and the
    sources it was built from; None and why when it can't be."""
    build = os.path.dirname(os.path.abspath(vesk))
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            source = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M).group(1)
    except (OSError, AttributeError):
        return None, "no CMake build beside it"
    try:
        return build_tool(folder, "scan_variant", f"-I{source}/src", os.path.join(build, "libvesk_core.a"),
                          binary=os.path.join(folder, f"scan_variant.{label}"), capture_output=True,
                          text=True), None
    except subprocess.CalledProcessError as failed:
        if "use_byte_scan_variant" in failed.stderr:
            return None, "its sources have no choice of the scans"
        error = next((line for line in failed.stderr.splitlines() if "error" in line), "")
        return None, f"bench/scan_variant.cpp doesn't build against its sources ({error.strip()[:120]})"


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


def wait_for_keys(pid):
    deadline = time.monotonic() + TIMEOUT_S
    while not search_bench.blocked_on_terminal(pid):
        if time.monotonic() > deadline:
            raise RuntimeError("the pager never waited for a key")
        time.sleep(0.001)


def callgrind(argv, out):
    return ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *argv]


def total(out):
    with open(out) as f:
        totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(totals.group(1)) / 1e6


def count(vesk, path, keys, piped=False):
    """Millions of instructions the pager ran: keys is a list of (text to
    type, text to wait for) after the first prompt, then q."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = tempfile.NamedTemporaryFile(prefix="callgrind.")
    feeder = subprocess.Popen(["cat", path], stdout=subprocess.PIPE) if piped else None
    proc = subprocess.Popen(callgrind([vesk] + ([] if piped else [path]), out.name),
                            stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                            stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
    os.close(slave)
    if feeder:
        feeder.stdout.close()
    try:
        seen = wait_for(master, PROMPT, b"")
        # A key typed before the pager waits for one may be dropped.
        for typed, awaited in keys + [(b"q", None)]:
            wait_for_keys(proc.pid)
            os.write(master, typed)
            if awaited:
                seen = wait_for(master, awaited, seen)
        proc.wait(timeout=TIMEOUT_S)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if feeder:
            feeder.kill()
            feeder.wait()
        os.close(master)
    return total(out.name)


def count_scans(scan_variant, path, text):
    """Millions of instructions scan_variant ran with the generic scans."""
    out = tempfile.NamedTemporaryFile(prefix="callgrind.")
    subprocess.run(callgrind([scan_variant, "generic", path] + ([text] if text else []), out.name),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=TIMEOUT_S)
    return total(out.name)


def variants_under_valgrind(scan_variant):
    """The variants scan_variant lists under valgrind: (name, whether it runs)."""
    listed = subprocess.run(["valgrind", "-q", scan_variant, "list"], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    return [(line.split()[0], line.endswith(" runs")) for line in listed]


def cases(made):
    """(name, what count() or count_scans() is given): e on every shape and
    on three pipes, the searches, the generic scans."""
    run_to_end = [(b"e", BANNER), (b"", PROMPT)]
    found = [("pager", made[shape], run_to_end, False) for shape, _, _ in SHAPES]
    listed = [(f"e on {name}", c) for (_, name, _), c in zip(SHAPES, found)]
    names = {shape: name for shape, name, _ in SHAPES}
    listed += [(f"e on a pipe of {names[shape]}", ("pager", made[shape], run_to_end, True)) for shape in PIPED]
    listed += [(f"/ {name}", ("pager", made[shape], [(b"/", b"\r/"), (expr + b"\r", PROMPT)], False))
               for name, shape, expr in SEARCHES]
    listed += [(name, ("scans", made[shape], text)) for name, shape, text in GENERIC]
    return listed


def measure(binary, scans, what):
    if what[0] == "pager":
        # A pipe's reads come as the writer keeps up, which a busy machine
        # changes: the fewest instructions of three runs are those of the
        # fullest reads.
        return min(count(binary, *what[1:]) for _ in range(PIPE_RUNS if what[-1] else 1))
    return count_scans(scans, *what[1:]) if scans else None


def count_all(binaries, folder):
    """The cases and, for each, every binary's count (None where it has no
    such count), JOBS at a time; and why a binary has no generic counts."""
    made = corpora(folder)
    labels = [chr(ord("A") + i) for i in range(len(binaries))]
    scans, missing = [], {}
    for label, binary in zip(labels, binaries):
        tool, why = scan_variant_for(binary, folder, label)
        scans.append(tool)
        if why:
            missing[label] = why
    listed = cases(made)
    # Processes, not threads: each child is given its terminal after fork.
    with concurrent.futures.ProcessPoolExecutor(JOBS, mp_context=multiprocessing.get_context("fork")) as pool:
        futures = [[pool.submit(measure, b, t, what) for b, t in zip(binaries, scans)] for _, what in listed]
        counts = [[f.result() for f in row] for row in futures]
    return [name for name, _ in listed], counts, missing, scans


def main():
    binaries = sys.argv[1:]
    if not binaries:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="vesk-instr.") as folder:
        names, counts, missing, _ = count_all(binaries, folder)
    print(f"instructions in millions, {SIZE_MB} MiB corpora")
    labels = [chr(ord("A") + i) for i in range(len(binaries))]
    for label, binary in zip(labels, binaries):
        print(f"  {label}: {binary}" + (f" (no generic counts: {missing[label]})" if label in missing else ""))
    width = max(map(len, names)) + 2
    print(f"{'case':<{width}}" + "".join(f"{label:>12}" for label in labels)
          + (f"   {labels[-1]}/A" if len(binaries) > 1 else ""))
    for name, row in zip(names, counts):
        ratio = f"{row[-1] / row[0]:7.3f}" if len(row) > 1 and None not in (row[0], row[-1]) else ""
        print(f"{name:<{width}}" + "".join(f"{c:12.1f}" if c is not None else f"{'-':>12}" for c in row)
              + ratio)


if __name__ == "__main__":
    main()
