#!/usr/bin/python3
"""The shipped 32-bit module under emulation: guest instructions per message beside the native module's own, the
emulator's cost in time, and the scenario corpus timed emulated against native.

    pe32_figures.py BIN_DIR HOST PRODUCT OUT_DIR [--messages N] [--walk-messages N] [--rounds N]
                    [--scenarios GLOB] [--no-callgrind]

1. Runs BIN_DIR/pellistra_msgcount --module PRODUCT once per message kind: the emulator counts every instruction
   the module executes (the host's side of each call is not counted), so the figures are exact and do not depend
   on the machine's load. The tree walks run at two sizes; the difference divided by the difference in objects
   (or layers) is the cost per object.
2. Runs the same kinds and sizes with the native module (BIN_DIR's PellistraTool.so) under callgrind and takes
   the module's own instructions (bench/instructions.py's split by object file), so both columns come from one
   run of this script. Skipped with --no-callgrind or without valgrind.
3. Times pellistra_msgcount natively and emulated at two message counts (a floor message) and two tree sizes
   (the wide walk), alternating, and takes the difference of the medians: what one message, or one object of a
   walk, costs in time with and without the emulator, start-up and document building left out.
4. Plays the whole scenario corpus in one process (`HOST run FILE... --quiet`), natively and emulated, one after
   the other in each round, and reports the medians of wall-clock and CPU time of each and their ratio.

Writes OUT_DIR/pe32.md and OUT_DIR/pe32.json; the callgrind files go to OUT_DIR/pe32-callgrind/.
"""
import argparse
import glob
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import instructions  # noqa: E402

MESSAGE_KINDS = instructions.MESSAGE_KINDS
# Walk kinds with their two sizes (the balanced tree's size is its number of levels).
WALKS = [("walk-wide", 1000, 10000), ("walk-deep", 1000, 10000), ("walk-balanced", 4, 5), ("deselect-layers", 10, 100)]
SHORT = {"walk-wide": "wide: one group of N members", "walk-deep": "deep: a chain of N nested groups",
         "walk-balanced": "balanced: a 10-ary tree", "deselect-layers": "deselect all: N layers of 10 objects"}


def msgcount(bin_dir, product, kind, count, size=None):
    cmd = [os.path.join(bin_dir, "pellistra_msgcount"), "--module", product, kind, str(count)]
    if size is not None:
        cmd.append(str(size))
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("pe32_figures: %s failed:\n%s%s" % (" ".join(cmd), done.stdout, done.stderr[-2000:]))
    fields = {}
    for line in done.stdout.splitlines():
        key, _, value = line.partition(" ")
        fields[key] = value
    if "guest_instructions_per_message" not in fields:
        sys.exit("pe32_figures: %s counted no guest instructions: is %s a 32-bit module?" % (kind, product))
    return fields


def timed(cmd):
    """Wall-clock and CPU seconds (user + system of the child) of one run; fails on a non-zero exit."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("pe32_figures: %s failed:\n%s" % (" ".join(cmd[:4]), done.stdout[-2000:]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def median_pair(runs):
    return statistics.median(w for w, _ in runs), statistics.median(c for _, c in runs)


def marginal(bin_dir, product, kind, small, big, rounds, clicks=None):
    """CPU seconds per extra unit between two runs of pellistra_msgcount, natively and emulated, medians of
    alternating rounds. Without clicks, small and big are message counts; with clicks, they are tree sizes and
    each run sends that many messages (the result is then per object and per message)."""
    def cmd(emulated, n):
        c = [os.path.join(bin_dir, "pellistra_msgcount")]
        if emulated:
            c += ["--module", product]
        return c + ([kind, str(n)] if clicks is None else [kind, str(clicks), str(n)])
    cpu = {(e, n): [] for e in (False, True) for n in (small, big)}
    for _ in range(rounds):
        for e in (False, True):
            for n in (small, big):
                cpu[(e, n)].append(timed(cmd(e, n))[1])
    per = (big - small) * (clicks or 1)
    return {name: (statistics.median(cpu[(e, big)]) - statistics.median(cpu[(e, small)])) / per
            for e, name in ((False, "native"), (True, "emulated"))}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("host")
    ap.add_argument("product")
    ap.add_argument("out_dir")
    ap.add_argument("--messages", type=int, default=1000)
    ap.add_argument("--walk-messages", type=int, default=10)
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--scenarios", default="tests/scenarios/*.scn")
    ap.add_argument("--no-callgrind", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    cg_dir = os.path.join(args.out_dir, "pe32-callgrind")
    callgrind = not args.no_callgrind and shutil.which("valgrind") is not None
    if callgrind:
        os.makedirs(cg_dir, exist_ok=True)
    result = {"messages": {}, "walks": {}, "time": {}, "corpus": {}, "load_before": os.getloadavg()}

    # 1 and 2: instructions per message.
    for kind in MESSAGE_KINDS:
        f = msgcount(args.bin_dir, args.product, kind, args.messages)
        row = {"what": f["what"], "host_calls": float(f["host_calls_per_message"]),
               "guest": float(f["guest_instructions_per_message"])}
        if callgrind:
            n = instructions.run_kind(args.bin_dir, cg_dir, kind, args.messages)
            row["native_module"] = n["module"]
            row["native_host_calls"] = n["host_calls"]
            if n["host_calls"] != row["host_calls"]:
                sys.exit("pe32_figures: %s makes %s host calls natively and %s emulated" % (
                    kind, n["host_calls"], row["host_calls"]))
        result["messages"][kind] = row
    floor = result["messages"]["floor"]

    for kind, small, big in WALKS:
        a = msgcount(args.bin_dir, args.product, kind, args.walk_messages, small)
        b = msgcount(args.bin_dir, args.product, kind, args.walk_messages, big)
        units = "layers" if kind == "deselect-layers" else "nodes"
        na, nb = float(a[units]), float(b[units])
        ga, gb = float(a["guest_instructions_per_message"]), float(b["guest_instructions_per_message"])
        row = {"what": a["what"], "units": units, "sizes": [na, nb], "guest": [ga, gb],
               "guest_per_unit": (gb - ga) / (nb - na)}
        if callgrind:
            ra = instructions.run_kind(args.bin_dir, cg_dir, kind, args.walk_messages, small)
            rb = instructions.run_kind(args.bin_dir, cg_dir, kind, args.walk_messages, big)
            row["native_module"] = [ra["module"], rb["module"]]
            row["native_module_per_unit"] = (rb["module"] - ra["module"]) / (nb - na)
        result["walks"][kind] = row

    # 3: time per message and per object.
    result["time"]["floor_message"] = marginal(args.bin_dir, args.product, "floor", 2000, 22000, args.rounds)
    result["time"]["wide_walk_object"] = marginal(args.bin_dir, args.product, "walk-wide", 1000, 10000, args.rounds,
                                                  clicks=20)

    # 4: the corpus.
    files = sorted(glob.glob(args.scenarios))
    if not files:
        sys.exit("pe32_figures: no scenarios match %s" % args.scenarios)
    native_cmd = [args.host, "run"] + files + ["--quiet"]
    emulated_cmd = native_cmd + ["--module", args.product]
    runs = {"native": [], "emulated": []}
    for _ in range(args.rounds):
        runs["native"].append(timed(native_cmd))
        runs["emulated"].append(timed(emulated_cmd))
    med = {k: median_pair(v) for k, v in runs.items()}
    result["corpus"] = {"scenarios": len(files), "rounds": args.rounds, "runs": runs,
                        "median_wall": {k: v[0] for k, v in med.items()},
                        "median_cpu": {k: v[1] for k, v in med.items()}}
    result["load_after"] = os.getloadavg()

    # The tables.
    def n0(v):
        return format(int(round(v)), ",")

    md = []
    if callgrind:
        md += ["| message | host calls | i686 product, guest instructions | x floor | x86_64 module's own "
               "(callgrind) | i686 / x86_64 |", "|---|---:|---:|---:|---:|---:|"]
    else:
        md += ["| message | host calls | i686 product, guest instructions | x floor |", "|---|---:|---:|---:|"]
    for kind in MESSAGE_KINDS:
        r = result["messages"][kind]
        line = "| %s | %.0f | %s | %.2f |" % (r["what"], r["host_calls"], n0(r["guest"]), r["guest"] / floor["guest"])
        if callgrind:
            line += " %s | %.2f |" % (n0(r["native_module"]), r["guest"] / r["native_module"])
        md.append(line)
    md += [""]
    if callgrind:
        md += ["| walk | sizes | i686 guest instructions per click | i686 per object | x86_64 module's own per "
               "object | i686 / x86_64 |", "|---|---|---:|---:|---:|---:|"]
    else:
        md += ["| walk | sizes | i686 guest instructions per click | i686 per object |", "|---|---|---:|---:|"]
    for kind, _, _ in WALKS:
        r = result["walks"][kind]
        line = "| %s | %s and %s %s | %s and %s | %.1f |" % (
            SHORT[kind], n0(r["sizes"][0]), n0(r["sizes"][1]), "layers" if r["units"] == "layers" else "objects",
            n0(r["guest"][0]), n0(r["guest"][1]), r["guest_per_unit"])
        if callgrind:
            line += " %.1f | %.2f |" % (r["native_module_per_unit"], r["guest_per_unit"] / r["native_module_per_unit"])
        md.append(line)
    t = result["time"]
    md += ["", "| CPU time, module and host (pellistra_msgcount, median difference of two runs) | native | emulated "
           "| emulated / native |", "|---|---:|---:|---:|"]
    md.append("| one floor message (2,000 and 22,000 messages) | %.2f us | %.2f us | %.1f |" % (
        t["floor_message"]["native"] * 1e6, t["floor_message"]["emulated"] * 1e6,
        t["floor_message"]["emulated"] / t["floor_message"]["native"]))
    md.append("| one object of the wide walk (1,000 and 10,000 members, 20 clicks) | %s ns | %s ns | %.1f |" % (
        n0(t["wide_walk_object"]["native"] * 1e9), n0(t["wide_walk_object"]["emulated"] * 1e9),
        t["wide_walk_object"]["emulated"] / t["wide_walk_object"]["native"]))
    md += ["", "| corpus: %d scenarios in one process, %d rounds | median wall | median CPU |" % (len(files),
                                                                                               args.rounds),
           "|---|---:|---:|"]
    for k in ("native", "emulated"):
        md.append("| %s | %.0f ms | %.0f ms |" % (k, med[k][0] * 1e3, med[k][1] * 1e3))
    md.append("| emulated / native | %.2f | %.2f |" % (med["emulated"][0] / med["native"][0],
                                                       med["emulated"][1] / med["native"][1]))
    md.append("")
    md.append("load average before %s, after %s" % (" ".join("%.2f" % x for x in result["load_before"]),
                                                    " ".join("%.2f" % x for x in result["load_after"])))
    text = "\n".join(md) + "\n"
    with open(os.path.join(args.out_dir, "pe32.md"), "w") as f:
        f.write(text)
    with open(os.path.join(args.out_dir, "pe32.json"), "w") as f:
        json.dump(result, f, indent=1)
    print(text)


if __name__ == "__main__":
    main()
