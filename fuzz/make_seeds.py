#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz target (fuzz/session_fuzz.cpp) into fuzz/corpus/, one per story.

An input is: a resource-twist byte (0x80 set: texts of the string lists replaced, one length byte per twist), the
document (layer count, then per layer a flags byte and one byte per object), then operations (see Driver::step).
"""
import os

STARTUP, SHUTDOWN, ABOUT, TOOL, MENU, NOTIFY, ANY, RELOAD, SPACCESS, MODS, ANSWER, FAULT, DIALOG, EDIT, CLEAR = (
    0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
EDIT_OPTIONS, TRACK, DOWN, DRAG, UP, SELECT, DESELECT, BOGUS = range(8)
ARRANGE, LOCK = 0, 1
# Two layers: "L0" with a rectangle and an ellipse, "L1" locked with a group of one.
DOC = [0x01, 0x10, 0x00, 0x01, 0x09, 0x02]
PLAIN = [0x00]


def tool(sel, handle, point):
    return [TOOL, sel, handle, point]


SEEDS = {
    "arrange_two_clicks": PLAIN + DOC + [STARTUP] + tool(SELECT, ARRANGE, 0) + tool(DOWN, ARRANGE, 1)
    + [ANSWER, 1] + tool(DOWN, ARRANGE, 3) + tool(TRACK, ARRANGE, 3) + tool(DOWN, ARRANGE, 20) + [SHUTDOWN],
    "lock_locked_layer": PLAIN + DOC + [STARTUP, ANSWER, 1] + tool(DOWN, LOCK, 3) + tool(TRACK, LOCK, 1)
    + tool(DOWN, LOCK, 1) + tool(DOWN, LOCK, 1),
    "about_dialogs": PLAIN + DOC + [STARTUP, DIALOG, 0, MENU, 0x05, DIALOG, 1, ABOUT, DIALOG, 8, 0, 0, 0, 0, MENU, 0x05],
    "startup_fails": PLAIN + DOC + [FAULT, 0x00, 0, 10, DIALOG, 2, STARTUP] + tool(DOWN, ARRANGE, 1) + [STARTUP],
    "unload_reload": PLAIN + DOC + [STARTUP] + tool(DOWN, ARRANGE, 1) + [RELOAD] + tool(DOWN, ARRANGE, 3)
    + [SPACCESS, 1, SPACCESS, 2, STARTUP, SHUTDOWN, SPACCESS, 1],
    "long_texts": [0x80 | 0x01 | 0x08 | 0x20, 3, 5, 4] + DOC + [STARTUP, DIALOG, 2, FAULT, 0x00, 5, 12]
    + tool(DOWN, ARRANGE, 1),
    # A startup sent from inside the plug-in About dialog, after a shutdown: it fails (the tools are there) and
    # reports from inside the outer call.
    "nested_startup_in_dialog": PLAIN + DOC + [STARTUP, SHUTDOWN, DIALOG, 13, 3, 0, 0, 0, DIALOG, 2, ABOUT],
    # Lifecycle messages sent from inside the questions: a reload from inside a call once reset the call count
    # (the outer call's suites were never released), a shutdown freed the block under the outer call.
    "nested_reload_in_question": PLAIN + DOC + [STARTUP, ANSWER, 3, 3, 1, 4, 0] + tool(DOWN, LOCK, 3)
    + tool(DOWN, ARRANGE, 1) + [SHUTDOWN],
    "nested_shutdown_in_question": PLAIN + DOC + [STARTUP, ANSWER, 3, 3, 0, 2, 0] + tool(DOWN, LOCK, 3)
    + [ANSWER, 3, 3, 0, 2, 0] + tool(DOWN, ARRANGE, 1) + tool(DOWN, ARRANGE, 3) + [SHUTDOWN],
    # An unload sent from inside a question: the host keeps the block it hands over, also after the outer call.
    "nested_unload_in_question": PLAIN + DOC + [STARTUP, ANSWER, 3, 3, 1, 3, 0] + tool(DOWN, LOCK, 3) + [SHUTDOWN],
    "unknown_messages": PLAIN + DOC + [ANY, 0x05, 8, 0, 1, STARTUP, ANY, 0x85, 3, 4, 65, 0, 66, 0, 67, 5, 0, 1, 2, 3, 1]
    + tool(BOGUS, 3, 1) + tool(DOWN, 4, 1) + [NOTIFY, 0x06, NOTIFY, 0x05, MENU, 0x02, MODS, 1],
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes(data))
print(f"{len(SEEDS)} seeds in {here}")
