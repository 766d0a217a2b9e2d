#!/usr/bin/env python3
"""Markdown summary of a vesk_bench run.

Reads the JSON that vesk_bench writes with --benchmark_out=FILE --benchmark_out_format=json
and prints one row per library or peer: TSC cycles per byte of the one-shot at 16 KiB and
1 MiB, TSC cycles per 64-byte message, and GB/s (10^9 bytes per second) at 16 KiB. With
repetitions the medians are used, otherwise the single run.

    bench/table.py vesk_bench.json > table.md
"""

import sys

import bench_results


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: table.py <vesk_bench JSON output>")
    report, runs, medians = bench_results.load(argv[1])

    # Rows in the order the benchmark ran them: vesk libraries, then the peers.
    rows = []
    for name in runs:
        kind, who, _ = name.split("/")
        label = {"oneshot": who, "oneshot_i2": who + " (vesk_hash_i2)"}.get(kind)
        if label is not None and (kind, who, label) not in rows:
            rows.append((kind, who, label))

    def value(kind, who, size, counter, scale=1.0, digits=2):
        b = runs.get(f"{kind}/{who}/{size}")
        if b is None or counter not in b:
            return "–"
        return f"{b[counter] * scale:.{digits}f}"

    # Speed relative to SHA3-512 from the same run: its time over this one's, so that
    # above 1 is faster than SHA3-512.
    def versus_sha3(kind, who, size, counter):
        mine = runs.get(f"{kind}/{who}/{size}")
        sha3 = runs.get(f"oneshot/sha3-512/{size}")
        if mine is None or sha3 is None or counter not in mine or counter not in sha3:
            return "–"
        return f"{sha3[counter] / mine[counter]:.2f}"

    print("| implementation | cycles/byte, 16 KiB | × SHA3-512, 16 KiB | cycles/byte, 1 MiB "
          "| cycles per 64-byte message | × SHA3-512, 64 B | GB/s, 16 KiB |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for kind, who, label in rows:
        print(f"| {label} "
              f"| {value(kind, who, 16384, 'tsc_cycles_per_byte')} "
              f"| {versus_sha3(kind, who, 16384, 'tsc_cycles_per_byte')} "
              f"| {value(kind, who, 1048576, 'tsc_cycles_per_byte')} "
              f"| {value(kind, who, 64, 'tsc_cycles_per_msg', digits=0)} "
              f"| {versus_sha3(kind, who, 64, 'tsc_cycles_per_msg')} "
              f"| {value(kind, who, 16384, 'bytes_per_second', 1e-9, 3)} |")

    context = report.get("context", {})
    repetitions = max((b.get("repetitions", 1) for b in runs.values()), default=1)
    how = f"medians of {repetitions} runs" if medians else "single runs"
    print()
    print(f"One-shot hashing, {how}. Cycles are time-stamp-counter cycles "
          f"({context.get('tsc_rate', 'constant rate')}), not core clock cycles. "
          f"Peers: {context.get('openssl', 'OpenSSL')} through EVP; "
          f"SHAKE256 with a 128-byte output. × SHA3-512 is SHA3-512's time over the "
          f"row's (above 1: faster).")


if __name__ == "__main__":
    main(sys.argv)
