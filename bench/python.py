#!/usr/bin/env python3
"""Times the Python module vesk beside the C one-shots and hashlib, and prints a markdown
table that names the processor.

    bench/python.py [--brief] [--installed] [BUILD_DIR]

    --brief      small sizes and few rounds, a few seconds (CI); rough numbers
    --installed  time the vesk that the interpreter imports, not the build tree's
    BUILD_DIR    the release build tree: vesk from BUILD_DIR/python, the C one-shots from
                 BUILD_DIR/bench/vesk_bench (default: $BUILD_DIR, else build/release
                 under the source tree)

Scenarios, each candidate measured in every round, the candidates taking turns so that a
busy moment of the machine falls on all of them alike; the median of the rounds counts:
    1 MiB in memory   vesk.w64(b).digest() beside vesk_hash_i2 of vesk_w64 in C
                      (oneshot_i2/vesk_w64/1048576 of vesk_bench), and W128 so
    64 bytes          vesk.w64(b).digest() beside hashlib.sha512(b).digest() and the C
                      one-shot (oneshot_i2/vesk_w64/64)
    threads           8 threads hashing 8 buffers of 32 MiB (--brief: 4 MiB), one each,
                      beside one thread hashing the same buffers in turn
    file_digest       a file of 1 GiB (--brief: 64 MiB) in the page cache beside the
                      in-memory one-shot at 1 MiB, both widths
    for the record    hashlib's sha512, blake2b and sha3_512 at 1 MiB
The file goes to a fresh folder under TMPDIR (default /tmp) and is removed at the end.
The table goes to standard output, the progress to standard error.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import timeit
from pathlib import Path

MIB = 1 << 20


def note(text):
    print(f"python.py: {text}", file=sys.stderr, flush=True)


def processor():
    name = "unknown processor"
    flags = set()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                key, _, value = line.partition(":")
                if key.strip() == "model name" and name == "unknown processor":
                    name = value.strip()
                elif key.strip() == "flags" and not flags:
                    flags = set(value.split())
    except OSError:
        pass
    avx512 = all(f in flags for f in ("avx512f", "avx512vl", "avx512bw", "avx512dq"))
    isa = "AVX-512" if avx512 else "AVX2" if "avx2" in flags else "no AVX2"
    return f"{name}, {isa}, {os.cpu_count()} processors"


def timer(hasher, data):
    """A timeit loop of hasher(data).digest(), as a program writes it."""
    return timeit.Timer("hasher(data).digest()", globals={"hasher": hasher, "data": data})


def calls_for(loop, seconds):
    """How many calls of the loop take about so many seconds."""
    calls = 1
    while True:
        elapsed = loop.timeit(calls)
        if elapsed >= 0.005 or calls >= 1 << 24:
            return max(1, int(calls * seconds / elapsed))
        calls *= 8


class Rounds:
    """Timings of several candidates, one of each per round; the median counts."""

    def __init__(self):
        self.times = {}

    def add(self, key, seconds):
        self.times.setdefault(key, []).append(seconds)

    def median(self, key):
        values = self.times.get(key)
        return statistics.median(values) if values else None


def c_one_shots(vesk_bench, min_time):
    """Seconds per call of vesk_hash_i2 of vesk_w64 and vesk_w128 at 64 bytes and 1 MiB,
    from one run of vesk_bench; {} when it cannot run."""
    if vesk_bench is None:
        return {}
    pattern = "^oneshot_i2/vesk_w(64|128)/(64|1048576)$"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run(
            [str(vesk_bench), f"--benchmark_filter={pattern}",
             f"--benchmark_min_time={min_time}", f"--benchmark_out={out.name}",
             "--benchmark_out_format=json"], capture_output=True, text=True)
        if result.returncode != 0:
            note(f"vesk_bench failed ({result.returncode}): {result.stderr.strip()[-300:]}")
            return {}
        runs = json.load(out)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for bench in runs:
        _, library, size = bench["name"].split("/")
        found[(library, int(size))] = bench["real_time"] * scale[bench["time_unit"]]
    return found


def hash_in_turn(hasher, buffers):
    for buffer in buffers:
        hasher(buffer).digest()


def hash_in_threads(hasher, buffers):
    threads = [threading.Thread(target=lambda b=b: hasher(b).digest()) for b in buffers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def write_random_file(path, size):
    chunk = os.urandom(16 * MIB)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            out.write(chunk[:min(left, len(chunk))])
            left -= len(chunk)
    with open(path, "rb") as back:  # into the page cache
        while back.read(16 * MIB):
            pass


def timed(function, *arguments, **keywords):
    start = time.perf_counter()
    function(*arguments, **keywords)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(
        description="Times vesk for Python beside the C one-shots and hashlib.")
    parser.add_argument("--brief", action="store_true", help="a few seconds, rough numbers")
    parser.add_argument("--installed", action="store_true",
                        help="time the installed vesk, not the build tree's")
    parser.add_argument("build_dir", nargs="?", help="the release build tree")
    args = parser.parse_args()

    here = Path(__file__).resolve().parent
    build = Path(args.build_dir or os.environ.get("BUILD_DIR") or here.parent / "build/release")
    if not args.installed:
        if not (build / "python" / "vesk").is_dir():
            note(f"no {build / 'python' / 'vesk'}: build the release preset, or --installed")
            return 2
        sys.path.insert(0, str(build / "python"))
    import vesk  # noqa: E402 (from the build tree unless --installed)

    if args.brief:
        rounds, seconds, thread_mib, file_mib, c_min_time = 3, 0.05, 4, 64, 0.02
    else:
        rounds, seconds, thread_mib, file_mib, c_min_time = 7, 0.5, 32, 1024, 0.3
    vesk_bench = build / "bench" / "vesk_bench"
    if not os.access(vesk_bench, os.X_OK):
        note(f"{vesk_bench} not found: the rows of the C one-shots left out")
        vesk_bench = None

    note(f"vesk {vesk.__version__} from {Path(vesk.__file__).parent}, kernels {vesk.kernels}")
    small = os.urandom(64)
    large = os.urandom(MIB)
    candidates = {
        "vesk.w64": vesk.w64, "vesk.w128": vesk.w128, "hashlib.sha512": hashlib.sha512,
        "hashlib.blake2b": hashlib.blake2b, "hashlib.sha3_512": hashlib.sha3_512,
    }
    t = Rounds()
    loops = {}
    for name, hasher in candidates.items():
        for size, data in ((64, small), (MIB, large)):
            loop = timer(hasher, data)
            loops[(name, size)] = (loop, calls_for(loop, seconds))

    buffers = [os.urandom(thread_mib * MIB) for _ in range(8)]
    work = Path(tempfile.mkdtemp(prefix="vesk-python-bench.",
                                 dir=os.environ.get("TMPDIR") or "/tmp"))
    try:
        note(f"writing {file_mib} MiB to {work}")
        big = work / "large"
        write_random_file(big, file_mib * MIB)
        for round_number in range(1, rounds + 1):
            note(f"round {round_number} of {rounds}")
            for key, (loop, calls) in loops.items():
                t.add(key, loop.timeit(calls) / calls)
            for (library, size), value in c_one_shots(vesk_bench, c_min_time).items():
                t.add((f"C {library}", size), value)
            t.add("in turn", timed(hash_in_turn, vesk.w64, buffers))
            t.add("threads", timed(hash_in_threads, vesk.w64, buffers))
            t.add("sha512 in turn", timed(hash_in_turn, hashlib.sha512, buffers))
            t.add("sha512 threads", timed(hash_in_threads, hashlib.sha512, buffers))
            for width in (512, 1024):
                t.add(("file", width), timed(vesk.file_digest, str(big), width=width))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print_table(t, vesk, thread_mib, file_mib, rounds)
    return 0


def mbps(size, seconds):
    return f"{size / seconds / 1e6:.0f}" if seconds else "–"


def duration(seconds):
    if seconds is None:
        return "–"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds * 1e9:.0f} ns"


def print_table(t, vesk, thread_mib, file_mib, rounds):
    median = t.median
    print(f"processor: {processor()}; vesk {vesk.__version__}, kernels {vesk.kernels}; "
          f"Python {sys.version.split()[0]}")
    print()
    print("| scenario | code | time | MB/s | ratio | goal |")
    print("|---|---|---:|---:|---|---|")

    def row(scenario, code, seconds, size, ratio="", goal=""):
        print(f"| {scenario} | {code} | {duration(seconds)} | "
              f"{mbps(size, seconds) if seconds else '–'} | {ratio} | {goal} |")

    def verdict(value, limit, above):
        if value is None:
            return ""
        met = value >= limit if above else value <= limit
        return f"{'≥' if above else '≤'} {limit} ({'met' if met else 'missed'})"

    for lanes, library in ((64, "vesk_w64"), (128, "vesk_w128")):
        py, c = median((f"vesk.w{lanes}", MIB)), median((f"C {library}", MIB))
        ratio = c / py if py and c else None
        row("1 MiB in memory", f"`vesk.w{lanes}(b).digest()`", py, MIB,
            f"{ratio:.2f} × the C throughput" if ratio else "", verdict(ratio, 0.97, True))
        if c:
            row("1 MiB in memory", f"C `vesk_hash_i2` of `{library}`", c, MIB)
    py, sha, c = (median(("vesk.w64", 64)), median(("hashlib.sha512", 64)),
                  median(("C vesk_w64", 64)))
    row("64 bytes", "`vesk.w64(b).digest()`", py, 64,
        f"{py / sha:.2f} × the time of hashlib.sha512", verdict(py / sha, 1.0, False))
    if c:
        row("64 bytes", "`vesk.w64(b).digest()`", py, 64,
            f"{py / c:.2f} × the time of the C one-shot", verdict(py / c, 1.35, False))
    row("64 bytes", "`hashlib.sha512(b).digest()`", sha, 64)
    if c:
        row("64 bytes", "C `vesk_hash_i2` of `vesk_w64`", c, 64)
    turn, threads = median("in turn"), median("threads")
    row(f"8 × {thread_mib} MiB", "`vesk.w64`, one thread in turn", turn, 8 * thread_mib * MIB)
    row(f"8 × {thread_mib} MiB", "`vesk.w64`, 8 threads", threads, 8 * thread_mib * MIB,
        f"{turn / threads:.2f} × one thread's throughput", verdict(turn / threads, 5.0, True))
    turn, threads = median("sha512 in turn"), median("sha512 threads")
    row(f"8 × {thread_mib} MiB (for the record)", "`hashlib.sha512`, 8 threads", threads,
        8 * thread_mib * MIB, f"{turn / threads:.2f} × one thread's throughput")
    size_name = f"{file_mib // 1024} GiB" if file_mib % 1024 == 0 else f"{file_mib} MiB"
    for width, lanes in ((512, 64), (1024, 128)):
        f, m = median(("file", width)), median((f"vesk.w{lanes}", MIB))
        per_byte_file, per_byte_memory = f / (file_mib * MIB), m / MIB
        ratio = per_byte_memory / per_byte_file
        row(f"file of {size_name}", f"`vesk.file_digest(path, width={width})`", f,
            file_mib * MIB, f"{ratio:.2f} × the in-memory one-shot's throughput",
            verdict(ratio, 0.95, True))
    for name in ("hashlib.sha512", "hashlib.blake2b", "hashlib.sha3_512"):
        row("1 MiB in memory (for the record)", f"`{name}(b).digest()`", median((name, MIB)), MIB)
    print()
    print(f"Median of {rounds} rounds, the candidates taking turns in each; MB/s is 10^6 bytes")
    print("per second. The C one-shots are vesk_bench's oneshot_i2 (real time per call), run")
    print("in every round; the file is in the page cache; the in-memory one-shot beside it is")
    print("the module's at 1 MiB.")


if __name__ == "__main__":
    sys.exit(main())
