#!/usr/bin/env python3
"""Checks that the in-process fuzz target's reset covers every module-wide variable.

The target puts back the two sections fuzz/ModuleSections.h gathers the module's variables into. A variable the
compiler places elsewhere (a guard of a function's static, say) would survive from one input to the next. This
lists every data object the module's object files (as compiled for the target) define in a writable section and
fails on any outside those two, leaving aside what the sanitizers and the coverage instrumentation add and what
is only written while the code is mapped (relocations: .data.rel.ro).

  check_module_state.py OBJECT...
"""
import re
import subprocess
import sys

OWN = ("pellistra_module_bss", "pellistra_module_data")
TOOLING = ("__sancov", "__asan", "___asan", "__odr_asan", "__unnamed_", ".L", "DW.ref.")


def sections(obj):
    out = subprocess.run(["readelf", "-SW", obj], check=True, capture_output=True, text=True).stdout
    found = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S*)", out, re.M):
        found[int(m.group(1))] = (m.group(2), "W" in m.group(3))
    return found


def main(objects):
    bad, seen = [], 0
    for obj in objects:
        secs = sections(obj)
        out = subprocess.run(["readelf", "-sW", obj], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            f = line.split()
            if len(f) < 8 or f[3] != "OBJECT" or not f[6].isdigit():
                continue
            name, (section, writable) = f[7], secs.get(int(f[6]), ("?", False))
            if not writable or section.startswith(".data.rel.ro") or name.startswith(TOOLING):
                continue
            seen += 1
            if section not in OWN:
                bad.append(f"{obj}: {name} in {section}")
    if seen == 0:
        print("check_module_state: no module variable found at all; the objects are not the module's")
        return 1
    for b in bad:
        print("module variable outside the reset sections: " + b)
    if not bad:
        print(f"check_module_state: {seen} module variables, all in {' and '.join(OWN)}")
    return 1 if bad else 0


if __name__ == "__main__":
    # ctest hands a target's objects over as one ";"-separated list.
    sys.exit(main([o for a in sys.argv[1:] for o in a.split(";") if o]))
