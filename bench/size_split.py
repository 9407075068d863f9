#!/usr/bin/python3
"""Bytes of the shipped module by where they come from, read from the linker's map file.

    size_split.py PellistraTool.map

Sums the input sections placed in each output section (.text, .rdata, .eh_frame, .data, ...) by origin: the
module's own objects, and each static library (the C++ runtime, the unwinder, the MinGW C runtime). Prints a
Markdown table.
"""
import collections
import os
import re
import sys

# " .text  0x62c01000  0x1a4 path/to/object.obj" or " .text  0x..  0x..  lib.a(member.o)"
ENTRY = re.compile(r"^\s*(\S+)?\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x[0-9a-fA-F]+\s+0x[0-9a-fA-F]+")


def origin(path):
    path = path.strip()
    m = re.match(r"^(.*?)\((.*)\)$", path)
    if m:
        return os.path.basename(m.group(1))
    if "/frame/" in path or "/tools/" in path or "/about/" in path or path.endswith((".res", ".obj")) and "CMakeFiles" in path:
        return "the module's own code"
    return os.path.basename(path)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    sizes = collections.defaultdict(lambda: collections.Counter())
    current = None
    pending = None
    started = False
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            m = OUTPUT.match(line)
            if m:
                current = m.group(1)
                pending = None
                continue
            if current is None:
                continue
            if re.match(r"^ \.\S+$", line):  # a long input section name: its numbers follow on the next line
                pending = line.strip()
                continue
            e = ENTRY.match(line)
            if not e:
                pending = None
                continue
            size = int(e.group(3), 16)
            where = e.group(4)
            if size == 0 or where.startswith("0x") or "=" in where or where.split()[0] in ("LONG", "BYTE", "SHORT",
                                                                                             "QUAD", "FILL"):
                pending = None
                continue
            sizes[current][origin(where)] += size
            pending = None
    sections = [s for s in (".text", ".rdata", ".eh_frame", ".data", ".bss") if s in sizes]
    origins = collections.Counter()
    for s in sections:
        for o, n in sizes[s].items():
            origins[o] += n
    print("| from | " + " | ".join(sections) + " | all |")
    print("|---|" + "---:|" * (len(sections) + 1))
    for o, total in origins.most_common():
        print("| %s | %s | %d |" % (o, " | ".join(str(sizes[s].get(o, 0)) for s in sections), total))
    print("| all | %s | %d |" % (" | ".join(str(sum(sizes[s].values())) for s in sections), sum(origins.values())))


if __name__ == "__main__":
    main(sys.argv)
