#!/usr/bin/env python3
"""Paired runs of the store against its SQLite floor.

    run_store_bench.py <build folder> [runs] [cards]

Generates a file of distinct names and one whose cards share 196 names, then per run imports,
re-imports and lists with bench_store and does the same SQL work with bench_sqlite_floor, each
step in its own process, the two sides of a pair back to back. Prints min-median-max of the
ratios program/floor and of the seconds and peak memory of each step.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
cards = sys.argv[3] if len(sys.argv) > 3 else "50000"
store = os.path.join(build, "bench/import/bench_store")
floor = os.path.join(build, "bench/model/bench_sqlite_floor")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run(*args):
    out = subprocess.run(args, env=env, check=True, capture_output=True, text=True).stdout
    seconds = float(re.search(r"([0-9.]+) s", out).group(1))
    peak = int(re.search(r"peak (\d+) MiB", out).group(1))
    changed = re.search(r"(\d+) rows changed", out)
    return seconds, peak, int(changed.group(1)) if changed else None


def spread(values):
    return "%.2f-%.2f-%.2f" % (min(values), statistics.median(values), max(values))


with tempfile.TemporaryDirectory() as tmp:
    files = {}
    for label, names in (("distinct names", "0"), ("196 names", "196")):
        files[label] = os.path.join(tmp, label.replace(" ", "_") + ".vcf")
        subprocess.run([store, "generate", files[label], cards, names], env=env, check=True)
    results = {}
    for i in range(runs):
        for label, path in files.items():
            ours = os.path.join(tmp, "ours.db")
            other = os.path.join(tmp, "floor.db")
            steps = [
                ("import", (store, "import", path, ours), (floor, "import", ours, other)),
                ("reimport", (store, "reimport", path, ours), (floor, "reimport", ours, other)),
                ("list", (store, "list", ours), (floor, "list", ours)),
            ]
            for step, program, base in steps:
                a = run(*program)
                b = run(*base)
                r = results.setdefault((label, step), {"ratio": [], "s": [], "peak": [], "floor": [], "changed": []})
                r["ratio"].append(a[0] / b[0])
                r["s"].append(a[0])
                r["peak"].append(a[1])
                r["floor"].append(b[0])
                if a[2] is not None:
                    r["changed"].append(a[2])
    for (label, step), r in results.items():
        print("%-15s %-9s program/floor %s  program s %s  floor s %s  peak MiB %s%s" % (
            label, step, spread(r["ratio"]), spread(r["s"]), spread(r["floor"]), spread(r["peak"]),
            "  rows changed %s" % sorted(set(r["changed"])) if r["changed"] else ""))
    for step in ("import", "reimport"):
        shared = results[("196 names", step)]["s"]
        distinct = results[("distinct names", step)]["s"]
        print("%s: 196 names / distinct names %s" % (step, spread([a / b for a, b in zip(shared, distinct)])))
