#!/usr/bin/python3
"""Instructions per object file in a callgrind output file: each function's own (exclusive) cost, summed by the
object it lives in, so that the module, the host library, the C and C++ runtimes and the driver are told apart.

    callgrind_split.py OUT [DIVISOR]

Prints one line per object: its instruction count divided by DIVISOR (default 1), and its share of the total.
With --json, prints a JSON object {object basename: count / DIVISOR, "total": ...} instead.
"""
import json
import os
import re
import sys

NAME_RE = re.compile(r"^\((\d+)\)(?:\s+(.*))?$")


def parse(path):
    """Returns {object name: exclusive Ir}."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    per_object = {}
    current_ob = None
    skip_next_cost = False
    events = None

    def resolve(kind, value):
        value = value.strip()
        m = NAME_RE.match(value)
        if not m:
            return value
        ident, name = m.group(1), m.group(2)
        if name is not None:
            names[kind][ident] = name
            return name
        return names[kind].get(ident, "?")

    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line:
                continue
            if line.startswith("events:"):
                events = line.split()[1:]
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                if skip_next_cost:  # the inclusive cost of a call: not this function's own work
                    skip_next_cost = False
                    continue
                parts = line.split()
                if len(parts) < 2:
                    continue
                try:
                    ir = int(parts[1])
                except ValueError:
                    continue
                per_object[current_ob] = per_object.get(current_ob, 0) + ir
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                current_ob = resolve("ob", value)
            elif key in ("fl", "fi", "fe"):
                resolve("fl", value)
            elif key == "fn":
                resolve("fn", value)
            elif key in ("cob",):
                resolve("ob", value)
            elif key in ("cfi", "cfl"):
                resolve("fl", value)
            elif key == "cfn":
                resolve("fn", value)
            elif key == "calls":
                skip_next_cost = True
    if events and events[0] != "Ir":
        sys.exit("callgrind_split: the first event is %s, not Ir" % events[0])
    return per_object


def main(argv):
    as_json = "--json" in argv
    args = [a for a in argv[1:] if a != "--json"]
    if not args:
        sys.exit(__doc__)
    divisor = float(args[1]) if len(args) > 1 else 1.0
    per_object = parse(args[0])
    total = sum(per_object.values())
    merged = {}
    for ob, ir in per_object.items():
        name = os.path.basename(ob or "?")
        merged[name] = merged.get(name, 0) + ir
    if as_json:
        out = {k: v / divisor for k, v in merged.items()}
        out["total"] = total / divisor
        print(json.dumps(out, sort_keys=True))
        return
    for name, ir in sorted(merged.items(), key=lambda kv: -kv[1]):
        print("%14.1f  %5.1f%%  %s" % (ir / divisor, 100.0 * ir / total if total else 0.0, name))
    print("%14.1f  100.0%%  total" % (total / divisor))


if __name__ == "__main__":
    main(sys.argv)
