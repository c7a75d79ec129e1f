#!/usr/bin/env python3
"""The table of scripts/bench: `bench_table.py <result.json>...`, the JSON
files Google Benchmark wrote, in the order they ran. Each "<what>/ours" is
printed beside every run that differs from it in that word alone (its
"reference", or another named one such as "simdjson"), with their ratio;
run options that Google Benchmark appends to names are left out of the
pairing, and times are compared in one unit. A "ratio_…" counter of ours
was measured beside the reference in one loop and is shown as it is. Runs without a reference are
listed on standard error."""
import json, re, sys

# Google Benchmark appends its run options to a name ("/iterations:10",
# "/manual_time"); they say how a figure was taken, not what it is.
OPTION = re.compile(r"^(iterations|repeats|min_time|min_warmup_time):|^(manual_time|real_time|process_time)$")
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

def words(name):
    return tuple(w for w in name.split("/") if not OPTION.match(w))

runs = []  # (words, figure, counters) in the order the programs ran them
for path in sys.argv[1:]:
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            figure = ("error", b.get("error_message", "failed"))
        else:
            figure = (b["real_time"] * TO_NS.get(b["time_unit"], 1.0), "ns")
        counters = {k: v for k, v in b.items()
                    if k.endswith(("_us", "_per_s")) or k.startswith("ratio_")
                    if isinstance(v, (int, float))}
        runs.append((words(b["name"]), figure, counters))

# Ours is the run with an "ours" word; every run that differs from it in
# that word alone is a reference for it, named by that word: "reference",
# or another reader such as "simdjson".
groups = {}
order = []
for w, figure, counters in runs:
    if "ours" in w:
        i = w.index("ours")
        key = (w[:i] + w[i + 1:], i)
        if key not in groups:
            groups[key] = {}
            order.append(key)
        groups[key]["ours"] = (figure, counters)
unpaired = []
for w, figure, counters in runs:
    if "ours" in w:
        continue
    for i, side in enumerate(w):
        key = (w[:i] + w[i + 1:], i)
        if key in groups:
            groups[key][side] = (figure, counters)
            break
    else:
        unpaired.append("/".join(w))

def show(v):
    if not v:
        return "-"
    if v[0] == "error":
        return "error: " + v[1]
    value, unit = v
    if unit == "ns":
        for name, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
            if value >= size * 10:
                return f"{value / size:.1f} {name}"
    return f"{value:.1f} {unit}"

def ratio(ours, ref):
    if not ours or not ref or "error" in (ours[0], ref[0]) or ours[1] != ref[1] or ref[0] <= 0:
        return "-"
    r = ours[0] / ref[0]
    return f"{r:.2f}" if r >= 0.1 else f"{r:.2g}"

table = []
for key in order:
    rest, _ = key
    sides = groups[key]
    ours_figure, ours_counters = sides["ours"]
    references = [s for s in sides if s != "ours"]
    if not references:
        unpaired.append("/".join(rest) + " (ours)")
        continue
    for side in sorted(references, key=lambda s: s != "reference"):
        name = "/".join(rest) + ("" if side == "reference" else f" vs {side}")
        ref_figure, ref_counters = sides[side]
        table.append((name, ours_figure, ref_figure))
        for counter in list(dict.fromkeys([*ours_counters, *ref_counters])):
            if counter.startswith("ratio_"):
                # Taken in the run of ours, beside the reference in turn.
                given = ours_counters.get(counter)
                table.append((f"{name} [{counter}, in turn]", None, None, given))
                continue
            unit = "us" if counter.endswith("_us") else "/s"
            mine = (ours_counters[counter], unit) if counter in ours_counters else None
            theirs = (ref_counters[counter], unit) if counter in ref_counters else None
            table.append((f"{name} [{counter}]", mine, theirs))

width = max([len(row[0]) for row in table] + [10])
print(f"{'figure':<{width}}  {'ours':>14}  {'reference':>14}  {'ratio':>7}")
for name, ours, ref, *given in table:
    shown = f"{given[0]:.2f}" if given and given[0] is not None else ratio(ours, ref)
    print(f"{name:<{width}}  {show(ours):>14}  {show(ref):>14}  {shown:>7}")
if unpaired:
    print("\nwithout a reference beside them:", file=sys.stderr)
    for name in unpaired:
        print("  " + name, file=sys.stderr)
