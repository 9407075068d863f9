#!/usr/bin/python3
"""Instruction counts per message under callgrind, split into the module and the host, as a Markdown table.

    instructions.py BIN_DIR OUT_DIR [--messages N] [--walk-size N] [--deep-size N] [--balanced-levels N]
                    [--layers N] [--only KIND,KIND...]

Runs BIN_DIR/pellistra_msgcount once per kind under `valgrind --tool=callgrind`, collecting only inside the
measured function (one message, or one host-side floor loop), and divides each object's own instructions by the
number of messages. Writes OUT_DIR/instructions.md and OUT_DIR/instructions.json.
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind_split  # noqa: E402

MODULE = "PellistraTool.so"
HOST = "libpellistra_host.so"

MESSAGE_KINDS = [
    "floor",
    "track-arrange-idle-object",
    "track-arrange-idle-empty",
    "track-arrange-armed-object",
    "track-arrange-armed-empty",
    "track-lock-object",
    "track-lock-locked",
    "track-lock-empty",
    "down-arrange-first-pick",
    "down-arrange-restack",
    "down-lock-lock",
    "down-lock-unlock",
]


def run_kind(bin_dir, out_dir, kind, count, size=None, logged=False):
    out = os.path.join(out_dir, "callgrind.%s%s.out" % ("logged." if logged else "", kind))
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=pellistra_measured",
           "--callgrind-out-file=" + out, os.path.join(bin_dir, "pellistra_msgcount")]
    if logged:
        cmd.append("--logged")
    cmd += [kind, str(count)]
    if size is not None:
        cmd.append(str(size))
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit("instructions: %s failed:\n%s\n%s" % (" ".join(cmd), p.stdout, p.stderr[-2000:]))
    info = {}
    for line in p.stdout.splitlines():
        key, _, value = line.partition(" ")
        info[key] = value
    per_object = callgrind_split.parse(out)
    merged = {}
    for ob, ir in per_object.items():
        name = os.path.basename(ob or "?")
        merged[name] = merged.get(name, 0) + ir
    total = sum(merged.values())
    row = {
        "kind": kind,
        "logged": logged,
        "count": count,
        "what": info.get("what", ""),
        "host_calls": float(info.get("host_calls_per_message", "nan")),
        "total": total / count,
        "module": merged.get(MODULE, 0) / count,
        "host": merged.get(HOST, 0) / count,
        "runtime": sum(v for k, v in merged.items() if k.startswith("libc.") or k.startswith("libstdc++")) / count,
    }
    row["other"] = row["total"] - row["module"] - row["host"] - row["runtime"]
    if "nodes" in info:
        row["nodes"] = int(info["nodes"])
    if "layers" in info:
        row["layers"] = int(info["layers"])
    print("  %-28s %12.0f instructions per message (module %.0f)" % (kind, row["total"], row["module"]),
          file=sys.stderr)
    return row


def fmt(v):
    return "{:,.0f}".format(v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("out_dir")
    ap.add_argument("--messages", type=int, default=2000)
    ap.add_argument("--walk-size", type=int, default=100000)
    ap.add_argument("--deep-size", type=int, default=100000)
    ap.add_argument("--balanced-levels", type=int, default=6)
    ap.add_argument("--layers", type=int, default=10000)
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    only = set(k for k in a.only.split(",") if k)

    def wanted(kind):
        return not only or kind in only

    rows = []
    for kind in MESSAGE_KINDS:
        if wanted(kind):
            rows.append(run_kind(a.bin_dir, a.out_dir, kind, a.messages))
    logged = None
    if wanted("floor-logged"):
        logged = run_kind(a.bin_dir, a.out_dir, "floor", a.messages, logged=True)
    walks = []
    for shape, size in (("wide", a.walk_size), ("deep", a.deep_size), ("balanced", a.balanced_levels)):
        if wanted("walk-" + shape):
            walks.append((run_kind(a.bin_dir, a.out_dir, "walk-" + shape, 2, size),
                          run_kind(a.bin_dir, a.out_dir, "floor-walk-" + shape, 2, size)))
    gate = []
    if wanted("gate"):
        for kind in ("gate-modifier-query", "gate-is-equal"):
            gate.append((run_kind(a.bin_dir, a.out_dir, kind, 10000),
                         run_kind(a.bin_dir, a.out_dir, kind, 10000, logged=True)))
    layers = None
    if wanted("deselect-layers"):
        layers = (run_kind(a.bin_dir, a.out_dir, "deselect-layers", 3, a.layers),
                  run_kind(a.bin_dir, a.out_dir, "floor-deselect-layers", 3, a.layers),
                  run_kind(a.bin_dir, a.out_dir, "hit-test-miss-layers", 3, a.layers))

    floor = next((r for r in rows if r["kind"] == "floor"), None)
    lines = []
    lines.append("| message | host calls | instructions | x floor | module | host library | C/C++ runtime |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        ratio = "%.2f" % (r["total"] / floor["total"]) if floor else "-"
        lines.append("| %s | %.0f | %s | %s | %s | %s | %s |" % (
            r["kind"], r["host_calls"], fmt(r["total"]), ratio, fmt(r["module"]), fmt(r["host"]),
            fmt(r["runtime"])))
    if logged is not None:
        ratio = "%.2f" % (logged["total"] / floor["total"]) if floor else "-"
        lines.append("| floor, gate logging on | %.0f | %s | %s | %s | %s | %s |" % (
            logged["host_calls"], fmt(logged["total"]), ratio, fmt(logged["module"]), fmt(logged["host"]),
            fmt(logged["runtime"])))
    fixed = next((r for r in rows if r["kind"] == "down-lock-unlock"), None)
    if walks:
        lines.append("")
        lines.append("| tree | nodes | module click, per node | floor loop, per node | click less fixed part, "
                     "x floor | module's own, per node |")
        lines.append("|---|---:|---:|---:|---:|---:|")
        for m, f in walks:
            n = m.get("nodes", 1)
            walk_part = m["total"] - (fixed["total"] if fixed else 0)
            lines.append("| %s | %s | %.1f | %.1f | %.3f | %.2f |" % (
                m["kind"][5:], fmt(n), m["total"] / n, f["total"] / n, walk_part / f["total"], m["module"] / n))
    if layers is not None:
        m, f, h = layers
        n = m.get("layers", 1)
        rest = m["total"] - h["total"] - (fixed["total"] if fixed else 0)
        lines.append("")
        lines.append("| deselect all, 10 objects a layer | layers | module click, per layer | floor loop, per layer "
                     "| hit test's miss, per layer | click less miss and fixed part, x floor "
                     "| module's own, per layer |")
        lines.append("|---|---:|---:|---:|---:|---:|---:|")
        lines.append("| click on empty canvas | %s | %.1f | %.1f | %.1f | %.3f | %.2f |" % (
            fmt(n), m["total"] / n, f["total"] / n, h["total"] / n, rest / f["total"], m["module"] / n))
    if gate:
        lines.append("")
        lines.append("| one host call, from the host side | quiet gate | logging gate |")
        lines.append("|---|---:|---:|")
        for q, l in gate:
            lines.append("| %s | %s | %s |" % (q["kind"][5:], fmt(q["total"]), fmt(l["total"])))
    table = "\n".join(lines) + "\n"
    with open(os.path.join(a.out_dir, "instructions.md"), "w") as f:
        f.write(table)
    with open(os.path.join(a.out_dir, "instructions.json"), "w") as f:
        json.dump({"messages": rows, "floor_logged": logged, "walks": walks, "layers": layers, "gate": gate}, f,
                  indent=1)
    print(table)


if __name__ == "__main__":
    main()
