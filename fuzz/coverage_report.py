#!/usr/bin/env python3
"""The module's coverage from an llvm-cov export (JSON): lines and branches per folder and in all, and every branch
that went only one way, with its source line.

  llvm-cov-14 export BINARY -instr-profile=P.profdata FILES... | coverage_report.py ROOT [--missed]
"""
import json
import os
import sys


def main():
    root = sys.argv[1]
    show_missed = "--missed" in sys.argv[2:]
    data = json.load(sys.stdin)["data"][0]
    totals = {}
    missed = []
    for f in data["files"]:
        path = os.path.relpath(f["filename"], root)
        folder = path.split("/")[0]
        s = f["summary"]
        for key in (folder, "module"):
            t = totals.setdefault(key, [0, 0, 0, 0])
            t[0] += s["lines"]["covered"]
            t[1] += s["lines"]["count"]
            t[2] += s["branches"]["covered"]
            t[3] += s["branches"]["count"]
        if show_missed:
            lines = open(f["filename"], encoding="utf-8", errors="replace").read().split("\n")
            for b in f["branches"]:
                line, col, true_count, false_count = b[0], b[1], b[4], b[5]
                if true_count == 0 or false_count == 0:
                    way = "never true" if true_count == 0 else "never false"
                    if true_count == 0 and false_count == 0:
                        way = "never reached"
                    missed.append(f"{path}:{line}:{col}: {way}: {lines[line - 1].strip()}")
    for key in sorted(totals, key=lambda k: (k == "module", k)):
        lc, ln, bc, bn = totals[key]
        if ln == 0:
            continue  # a folder of headers without code
        print(f"{key:8} lines {lc}/{ln} ({100.0 * lc / max(ln, 1):.1f}%)  branches {bc}/{bn} ({100.0 * bc / max(bn, 1):.1f}%)")
    for m in missed:
        print("  " + m)


if __name__ == "__main__":
    main()
