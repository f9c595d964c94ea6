#!/usr/bin/env python3
"""Pairs "<case>:ours" with "<case>:reference" in a Google Benchmark JSON report and prints
the median time of each side and their ratio, and likewise every counter named "*_bytes", and
every counter named "*_ms" or "*_mb" (stalls, memory growth) as it is."""
import json
import re
import sys

SIDE = re.compile(r"^(.*?):(ours|reference)(/.*)?$")


def main(path):
    with open(path) as f:
        report = json.load(f)
    medians = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name", "median") != "median":
            continue
        # Arguments and run options follow the side: "case:ours/65536",
        # "case:reference/iterations:3/real_time".
        found = SIDE.match(run["run_name"])
        if not found:
            continue
        case, side, rest = found.group(1), found.group(2), found.group(3) or ""
        medians.setdefault(case + rest, {})[side] = run
    print(f"{report['context'].get('executable', path)}")
    print(f"  {'case':40} {'ours':>14} {'reference':>14} {'ratio':>8}")
    for case, sides in sorted(medians.items()):
        ours, ref = sides.get("ours"), sides.get("reference")
        if not ours or not ref:
            for side, run in sides.items():
                print(f"  {case + ':' + side:40} {run['real_time']:>11.1f} {run['time_unit']:>2}  (no pair)")
            continue
        unit = ours["time_unit"]
        ratio = ours["real_time"] / ref["real_time"] if ref["real_time"] else float("nan")
        print(f"  {case:40} {ours['real_time']:>11.1f} {unit:>2} {ref['real_time']:>11.1f} {unit:>2} {ratio:>8.2f}")
        # Byte counters (peak memory, sizes) are paired the same way.
        for counter in sorted(k for k in ours if k.endswith("_bytes") and k in ref):
            mine, theirs = ours[counter], ref[counter]
            ratio = mine / theirs if theirs else float("nan")
            scale, name = (1e6, "MB") if max(mine, theirs) >= 1e6 else (1e3, "kB")
            print(f"  {'  ' + counter:40} {mine / scale:>11.2f} {name} {theirs / scale:>11.2f} {name} {ratio:>8.2f}")
        for counter in sorted(k for k in ours if (k.endswith("_ms") or k.endswith("_mb")) and k in ref):
            mine, theirs = ours[counter], ref[counter]
            ratio = mine / theirs if theirs else float("nan")
            name = counter.rsplit("_", 1)[1]
            print(f"  {'  ' + counter:40} {mine:>11.2f} {name} {theirs:>11.2f} {name} {ratio:>8.2f}")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
