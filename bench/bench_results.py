"""The runs of a vesk_bench report.

Reads the JSON that vesk_bench writes with --benchmark_out=FILE --benchmark_out_format=json
and keeps one record per benchmark, keyed by its run name (<kind>/<implementation>/<bytes>):
the median where the benchmark was repeated, the single run otherwise.
"""

import json


def load(path):
    """Returns (report, runs, medians): the whole report, run name -> record, and the run
    names whose record is a median."""
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    runs = {}
    medians = set()
    for b in report["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            medians.add(name)
        elif name in medians:
            continue
        runs[name] = b
    return report, runs, medians
