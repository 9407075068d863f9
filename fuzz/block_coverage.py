#!/usr/bin/python3
"""The basic blocks of the module's own code in the shipped 32-bit product, and which of them inputs reached.

    fuzz/block_coverage.py PRODUCT.aip NAME=BLOCKS_FILE... [--missed]

The blocks are found statically: the linker map beside the product (PRODUCT.aip.map) gives the code of each of the
module's object files (frame/, tools/, about/, with the inline functions of frame/hostapi/ they instantiated) and
the functions in it; the module's local functions come from the object files' symbols (the map lists only global
ones). The disassembly (i686-w64-mingw32-objdump) of those ranges is cut into blocks where the emulator cuts
them: at every function start, every direct jump or call target, and after every jump, call and return.
Alignment padding between functions is no block.

A BLOCKS_FILE is what the pe32 fuzz target writes with PELLISTRA_FUZZ_BLOCKS=FILE: every block the guest entered,
"ADDRESS LENGTH" in hex at the image's preferred base. A static block counts as reached when its first instruction
lies inside a block that was entered. One column per NAME=FILE, in the order given; --missed lists the blocks the
last one did not reach.
"""
import os
import re
import subprocess
import sys

OWN = re.compile(r"CMakeFiles/PellistraTool\.dir/((?:frame|tools|about)/[^ ]+)\.obj$")
PADDING = re.compile(r"^(nop[wl]?|xchg +%ax,%ax|lea +0x0\(%e[sd]i(,%eiz,1)?\),%e[sd]i|int3|data16.*|cs nopw.*)\b")


def read_map(path):
    """[(start, size, object, section name)] of the module's own code, and {address: function name}."""
    ranges, names = [], {}
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    pending = None  # a section name on a line of its own (long names), its address on the next line
    current = None
    for line in lines:
        m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$", line)
        if not m and pending:
            m2 = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$", line)
            if m2:
                m = (pending, m2.group(1), m2.group(2), m2.group(3))
        elif m:
            m = m.groups()
        pending = None
        if m:
            section, start, size, obj = m[0], int(m[1], 16), int(m[2], 16), m[3]
            own = OWN.search(obj)
            current = None
            if own and size > 0:
                current = (start, size, own.group(1), section)
                ranges.append(current)
            continue
        s = re.match(r"^ (\.text\S*)$", line)
        if s:
            pending = s.group(1)
            current = None
            continue
        f = re.match(r"^\s+0x([0-9a-f]+)\s{2,}(\S.*)$", line)
        if f and current:
            a = int(f.group(1), 16)
            if current[0] <= a < current[0] + current[1]:
                names.setdefault(a, f.group(2).strip())
        elif not line.startswith(" "):
            current = None
    return ranges, names


def local_functions(build, ranges, names):
    """The module's local functions (not in the map): each object's .text symbols of type function."""
    for start, size, source, section in ranges:
        if section != ".text":
            continue
        obj = os.path.join(build, "CMakeFiles", "PellistraTool.dir", source + ".obj")
        if not os.path.exists(obj):
            continue
        out = subprocess.run(["i686-w64-mingw32-nm", "-C", "--defined-only", obj], capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            m = re.match(r"^([0-9a-f]+) [tT] (.*)$", line)
            if m and not m.group(2).startswith("."):
                a = start + int(m.group(1), 16)
                if a < start + size:
                    names.setdefault(a, m.group(2))


def disassemble(product, start, end):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", "--start-address=%#x" % start,
                          "--stop-address=%#x" % end, product], capture_output=True, text=True, check=True).stdout
    insns = []
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if m and m.group(2).strip():
            insns.append((int(m.group(1), 16), m.group(2).strip()))
    return insns


def blocks_of(product, start, size, function_starts):
    """[(leader, end, padding)] of one range of code."""
    insns = disassemble(product, start, start + size)
    leaders = {start} | {a for a in function_starts if start <= a < start + size}
    for i, (a, text) in enumerate(insns):
        mnemonic = text.split()[0]
        transfer = mnemonic.startswith("j") or mnemonic.startswith("call") or mnemonic.startswith("ret") or \
            mnemonic.startswith("loop") or mnemonic.startswith("rep")
        if transfer:
            t = re.search(r"\b(?:0x)?([0-9a-f]{8})\b", text[len(mnemonic):])
            if t and "*" not in text:
                leaders.add(int(t.group(1), 16))
            if i + 1 < len(insns):
                leaders.add(insns[i + 1][0])
    leaders = sorted(a for a in leaders if start <= a < start + size)
    blocks = []
    for k, lead in enumerate(leaders):
        end = leaders[k + 1] if k + 1 < len(leaders) else start + size
        body = [t for a, t in insns if lead <= a < end]
        padding = bool(body) and all(PADDING.match(t) for t in body)
        blocks.append((lead, end, padding or not body))
    return blocks


def read_entered(path):
    entered = []
    for line in open(path):
        a, n = line.split()
        entered.append((int(a, 16), int(a, 16) + max(int(n, 16), 1)))
    entered.sort()
    return entered


def reached(entered, address):
    import bisect
    i = bisect.bisect_right(entered, (address, 1 << 40)) - 1
    # Blocks may overlap (a jump into the middle of one starts another): look back over a few.
    while i >= 0 and entered[i][0] > address - 4096:
        if entered[i][0] <= address < entered[i][1]:
            return True
        i -= 1
    return False


def main(argv):
    missed = "--missed" in argv
    args = [a for a in argv if a != "--missed"]
    if len(args) < 1:
        print(__doc__)
        return 2
    product = args[0]
    build = os.path.dirname(os.path.dirname(os.path.abspath(product)))
    runs = []
    for column in args[1:]:
        name, _, path = column.partition("=")
        runs.append((name, read_entered(path)))
    ranges, names = read_map(product + ".map")
    local_functions(build, ranges, names)
    rows = {}  # (file, function) -> [total, reached per run...]
    order = []
    lost = []
    for start, size, source, section in sorted(ranges):
        starts = sorted(a for a in names if start <= a < start + size)
        for lead, end, padding in blocks_of(product, start, size, starts):
            if padding:
                continue
            owner = [a for a in starts if a <= lead]
            function = names[owner[-1]] if owner else "(code before the first symbol)"
            key = (source, function)
            if key not in rows:
                rows[key] = [0] + [0] * len(runs)
                order.append(key)
            rows[key][0] += 1
            for k, (_, entered) in enumerate(runs):
                if reached(entered, lead):
                    rows[key][1 + k] += 1
                elif k == len(runs) - 1:
                    lost.append((lead, source, function))
    header = "| File | Function | Blocks | " + " | ".join(n for n, _ in runs) + " |"
    print(header)
    print("|" + "---|" * (3 + len(runs)))
    totals = [0] * (1 + len(runs))
    files = {}
    for key in order:
        r = rows[key]
        print("| %s | `%s` | %d | %s |" % (key[0], key[1], r[0], " | ".join(str(x) for x in r[1:])))
        f = files.setdefault(key[0], [0] * (1 + len(runs)))
        for k in range(len(r)):
            totals[k] += r[k]
            f[k] += r[k]
    print()
    print("| File | Blocks | " + " | ".join(n for n, _ in runs) + " |")
    print("|" + "---|" * (2 + len(runs)))
    for name in sorted(files):
        f = files[name]
        print("| %s | %d | %s |" % (name, f[0], " | ".join("%d (%.1f %%)" % (x, 100.0 * x / f[0]) for x in f[1:])))
    print("| **all** | %d | %s |" % (totals[0], " | ".join("%d (%.1f %%)" % (x, 100.0 * x / totals[0])
                                                          for x in totals[1:])))
    if missed and runs:
        print()
        print("Blocks %s did not reach:" % runs[-1][0])
        for lead, source, function in lost:
            print("  %#x %s %s" % (lead, source, function))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
