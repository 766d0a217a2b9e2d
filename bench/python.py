#!/usr/bin/env python3
"""Times the Python module vesk beside the C one-shots and hashlib, and prints a markdown
table that names the processor.

    bench/python.py [--brief] [--installed] [BUILD_DIR]

    --brief      small sizes and few rounds, a few seconds (CI); rough numbers
    --installed  time the vesk that the interpreter imports, not the build tree's
    BUILD_DIR    the release build tree: vesk from BUILD_DIR/python, the C libraries from
                 BUILD_DIR and vesk_bench from BUILD_DIR/bench (default: $BUILD_DIR, else
                 build/release under the source tree)

Every comparison is made of rounds in which the candidates take turns, so that a busy
moment of a shared machine falls on all of them alike; the ratio of each round is taken,
and the median of the rounds counts.
    1 MiB in memory   vesk.w64(b).digest() against vesk_hash_i2 of libvesk_w64.so called
                      in the same process (through ctypes, whose cost is nothing beside
                      a 1 MiB hash), a call of each in turn; W128 against libvesk_w128.so
    64 bytes          vesk.w64(b).digest() against hashlib.sha512(b).digest() and the C
                      one-shot of vesk_bench (oneshot_i2/vesk_w64/64, a C loop: a ctypes
                      call would cost more than the hash)
    threads           8 threads hashing 8 buffers of 32 MiB (--brief: 4 MiB), one each,
                      against one thread hashing the same buffers in turn; hashlib.sha512
                      the same, for the record of what the machine gave
    file_digest       a file of 1 GiB (--brief: 64 MiB) in the page cache against the
                      in-memory one-shot hashing the same number of bytes in 1 MiB calls,
                      both widths
    for the record    hashlib's sha512, blake2b and sha3_512 at 1 MiB
Single-threaded work in memory is timed in the CPU time of its thread (vesk_bench: its
cpu_time), which other processes of a shared machine disturb less than the wall clock;
the threads and the files in wall time, and their ratios are those of the least times of
the rounds, as another process's moment on the machine only ever adds time. The file goes to a fresh folder under TMPDIR (default /tmp)
and is removed at the end. The table goes to standard output, the progress to standard
error.
"""

import argparse
import ctypes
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
from pathlib import Path

MIB = 1 << 20


def note(text):
    print(f"python.py: {text}", file=sys.stderr, flush=True)


def processor():
    name, flags = "unknown processor", set()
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


def cpu_per_call(function, data, calls):
    """CPU seconds of this thread per call of function(data).digest()."""
    start = time.thread_time()
    for _ in range(calls):
        function(data).digest()
    return (time.thread_time() - start) / calls


def calls_for(function, data, seconds):
    """How many calls take about so many seconds."""
    calls = 1
    while True:
        elapsed = cpu_per_call(function, data, calls) * calls
        if elapsed >= 0.01 or calls >= 1 << 22:
            return max(1, int(calls * seconds / max(elapsed, 1e-9)))
        calls *= 8


class CLibrary:
    """vesk_hash_i2 of a multi-path library, called through ctypes, as a hash object."""

    def __init__(self, path, digest_bytes):
        self.fn = ctypes.CDLL(str(path)).vesk_hash_i2
        self.fn.argtypes = [ctypes.c_char_p, ctypes.c_uint64, ctypes.c_char_p]
        self.fn.restype = None
        self.out = ctypes.create_string_buffer(digest_bytes)

    def __call__(self, data):
        self.fn(data, len(data), self.out)
        return self

    def digest(self):
        return self.out.raw


def c_one_shot_64(vesk_bench, min_time, repetitions):
    """CPU seconds per call of vesk_hash_i2 of vesk_w64 on 64 bytes, from vesk_bench: the
    least of its repetitions, as for the module's calls."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run(
            [str(vesk_bench), "--benchmark_filter=^oneshot_i2/vesk_w64/64$",
             f"--benchmark_min_time={min_time}", f"--benchmark_repetitions={repetitions}",
             f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
            capture_output=True, text=True)
        if result.returncode != 0:
            note(f"vesk_bench failed ({result.returncode}): {result.stderr.strip()[-300:]}")
            return None
        runs = [b for b in json.load(out)["benchmarks"] if b.get("run_type") == "iteration"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return min(b["cpu_time"] * scale[b["time_unit"]] for b in runs) if runs else None


def least_per_call(function, data, calls, repetitions):
    """The least CPU time per call of repetitions loops: a moment when another process
    took the processor's caches or its turbo only ever adds time."""
    each = max(1, calls // repetitions)
    return min(cpu_per_call(function, data, each) for _ in range(repetitions))


def wall(function, *arguments, **keywords):
    start = time.perf_counter()
    function(*arguments, **keywords)
    return time.perf_counter() - start


def in_turn(hasher, buffers):
    for buffer in buffers:
        hasher(buffer).digest()


def in_threads(hasher, buffers):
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


class Results:
    """Per key, one value per round; the medians count."""

    def __init__(self):
        self.values = {}

    def add(self, key, value):
        if value is not None:
            self.values.setdefault(key, []).append(value)

    def __getitem__(self, key):
        values = self.values.get(key)
        return statistics.median(values) if values else None

    def least(self, key):
        values = self.values.get(key)
        return min(values) if values else None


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
        sizes = dict(pairs=4, rounds=3, small_seconds=0.05, thread_mib=4, file_mib=64,
                     file_rounds=2, thread_rounds=2, min_time=0.02)
    else:
        sizes = dict(pairs=40, rounds=15, small_seconds=0.1, thread_mib=32, file_mib=1024,
                     file_rounds=5, thread_rounds=5, min_time=0.1)
    note(f"vesk {vesk.__version__} from {Path(vesk.__file__).parent}, kernels {vesk.kernels}")
    r = Results()

    # 1 MiB in memory, in one process: a call of each in turn.
    large = os.urandom(MIB)
    for lanes in (64, 128):
        library = build / f"libvesk_w{lanes}.so"
        py = getattr(vesk, f"w{lanes}")
        if not library.is_file():
            note(f"{library} not found: the C one-shot of W{lanes} at 1 MiB left out")
            for _ in range(sizes["pairs"]):
                r.add(("1 MiB", f"vesk.w{lanes}"), cpu_per_call(py, large, 1))
            continue
        c = CLibrary(library, lanes)
        assert c(large).digest() == py(large).digest(), "the module and the library differ"
        note(f"1 MiB, W{lanes}: {sizes['pairs']} calls of each in turn")
        for _ in range(sizes["pairs"]):
            mine, theirs = cpu_per_call(py, large, 1), cpu_per_call(c, large, 1)
            r.add(("1 MiB", f"vesk.w{lanes}"), mine)
            r.add(("1 MiB", f"C w{lanes}"), theirs)
            r.add(("1 MiB ratio", lanes), theirs / mine)

    # 64 bytes, and hashlib at 1 MiB for the record: rounds of each in turn.
    vesk_bench = build / "bench" / "vesk_bench"
    if not os.access(vesk_bench, os.X_OK):
        note(f"{vesk_bench} not found: the C one-shot at 64 bytes left out")
        vesk_bench = None
    small = os.urandom(64)
    loops = {}
    for name, hasher in (("vesk.w64", vesk.w64), ("hashlib.sha512", hashlib.sha512)):
        loops[(64, name)] = (hasher, small, calls_for(hasher, small, sizes["small_seconds"]))
    for name in ("sha512", "blake2b", "sha3_512"):
        hasher = getattr(hashlib, name)
        loops[(MIB, f"hashlib.{name}")] = (hasher, large, calls_for(hasher, large, 0.02))
    for n in range(1, sizes["rounds"] + 1):
        note(f"64 bytes and hashlib at 1 MiB: round {n} of {sizes['rounds']}")
        for key, (hasher, data, calls) in loops.items():
            r.add(key, least_per_call(hasher, data, calls, 5))
        if vesk_bench is not None:
            c = c_one_shot_64(vesk_bench, sizes["min_time"] / 5, 5)
            r.add((64, "C w64"), c)
            mine = r.values[(64, "vesk.w64")][-1]
            if c:
                r.add((64, "ratio C"), mine / c)
        r.add((64, "ratio sha512"),
              r.values[(64, "vesk.w64")][-1] / r.values[(64, "hashlib.sha512")][-1])

    # Threads: 8 buffers in turn and in 8 threads, each in turn.
    buffers = [os.urandom(sizes["thread_mib"] * MIB) for _ in range(8)]
    for n in range(1, sizes["thread_rounds"] + 1):
        note(f"threads: round {n} of {sizes['thread_rounds']}")
        for name, hasher in (("vesk.w64", vesk.w64), ("hashlib.sha512", hashlib.sha512)):
            one, eight = wall(in_turn, hasher, buffers), wall(in_threads, hasher, buffers)
            r.add(("in turn", name), one)
            r.add(("threads", name), eight)
    del buffers

    # file_digest of a file in the page cache against as many bytes in 1 MiB calls.
    work = Path(tempfile.mkdtemp(prefix="vesk-python-bench.",
                                 dir=os.environ.get("TMPDIR") or "/tmp"))
    try:
        note(f"writing {sizes['file_mib']} MiB to {work}")
        big = work / "large"
        write_random_file(big, sizes["file_mib"] * MIB)
        for n in range(1, sizes["file_rounds"] + 1):
            note(f"file_digest: round {n} of {sizes['file_rounds']}")
            for width, lanes in ((512, 64), (1024, 128)):
                py = getattr(vesk, f"w{lanes}")
                half = sizes["file_mib"] // 2
                # The in-memory half before and half after the file: a drift of the
                # machine's load during the round falls on both alike.
                m = wall(lambda: [py(large).digest() for _ in range(half)])
                f = wall(vesk.file_digest, str(big), width=width)
                m += wall(lambda: [py(large).digest() for _ in range(sizes["file_mib"] - half)])
                r.add(("file", width), f)
                r.add(("file memory", width), m)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print_table(r, vesk, sizes)
    return 0


def duration(seconds):
    if seconds is None:
        return "–"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds * 1e9:.0f} ns"


def print_table(r, vesk, sizes):
    print(f"processor: {processor()}; vesk {vesk.__version__}, kernels {vesk.kernels}; "
          f"Python {sys.version.split()[0]}")
    print()
    print("| scenario | code | time | MB/s | ratio | goal |")
    print("|---|---|---:|---:|---|---|")

    def row(scenario, code, seconds, size, ratio="", goal=""):
        rate = f"{size / seconds / 1e6:.0f}" if seconds else "–"
        print(f"| {scenario} | {code} | {duration(seconds)} | {rate} | {ratio} | {goal} |")

    def verdict(value, limit, above):
        if value is None:
            return ""
        met = value >= limit if above else value <= limit
        return f"{'≥' if above else '≤'} {limit} ({'met' if met else 'missed'})"

    def times(value, what):
        return f"{value:.3f} × {what}" if value is not None else ""

    for lanes in (64, 128):
        ratio = r[("1 MiB ratio", lanes)]
        row("1 MiB in memory", f"`vesk.w{lanes}(b).digest()`", r[("1 MiB", f"vesk.w{lanes}")],
            MIB, times(ratio, "the C throughput"), verdict(ratio, 0.97, True))
        if ratio is not None:
            row("1 MiB in memory", f"C `vesk_hash_i2` of `vesk_w{lanes}`",
                r[("1 MiB", f"C w{lanes}")], MIB)
    mine = r[(64, "vesk.w64")]
    ratio = r[(64, "ratio sha512")]
    row("64 bytes", "`vesk.w64(b).digest()`", mine, 64,
        times(ratio, "the time of `hashlib.sha512`"), verdict(ratio, 1.0, False))
    ratio = r[(64, "ratio C")]
    if ratio is not None:
        row("64 bytes", "`vesk.w64(b).digest()`", mine, 64,
            times(ratio, "the time of the C one-shot"), verdict(ratio, 1.35, False))
    row("64 bytes", "`hashlib.sha512(b).digest()`", r[(64, "hashlib.sha512")], 64)
    if ratio is not None:
        row("64 bytes", "C `vesk_hash_i2` of `vesk_w64`", r[(64, "C w64")], 64)
    total = 8 * sizes["thread_mib"] * MIB
    scenario = f"8 × {sizes['thread_mib']} MiB"
    for name, goal in (("vesk.w64", True), ("hashlib.sha512", False)):
        one, eight = r.least(("in turn", name)), r.least(("threads", name))
        ratio = one / eight if one and eight else None
        tail = "" if goal else " (for the record)"
        row(scenario + tail, f"`{name}`, one thread in turn", one, total)
        row(scenario + tail, f"`{name}`, 8 threads", eight, total,
            times(ratio, "one thread's throughput"), verdict(ratio, 5.0, True) if goal else "")
    file_mib = sizes["file_mib"]
    size_name = f"{file_mib // 1024} GiB" if file_mib % 1024 == 0 else f"{file_mib} MiB"
    for width, lanes in ((512, 64), (1024, 128)):
        f, m = r.least(("file", width)), r.least(("file memory", width))
        ratio = m / f if f and m else None
        row(f"file of {size_name}", f"`vesk.file_digest(path, width={width})`", f,
            file_mib * MIB,
            times(ratio, f"`vesk.w{lanes}` in memory, 1 MiB calls"), verdict(ratio, 0.95, True))
    for name in ("sha512", "blake2b", "sha3_512"):
        row("1 MiB in memory (for the record)", f"`hashlib.{name}(b).digest()`",
            r[(MIB, f"hashlib.{name}")], MIB)
    print()
    print("The candidates took turns in every round: "
          f"{sizes['pairs']} calls of each at 1 MiB, {sizes['rounds']} rounds at 64 bytes,")
    print(f"{sizes['thread_rounds']} of the threads, {sizes['file_rounds']} of the files. "
          "In memory, times and ratios are medians of the")
    print("rounds, in CPU time of the thread (at 64 bytes the least of 5 loops on each side,")
    print("vesk_bench's repetitions so); the threads and the files take the least wall time of")
    print("their rounds. MB/s is 10^6 bytes per second. The file is in the page cache.")


if __name__ == "__main__":
    sys.exit(main())
