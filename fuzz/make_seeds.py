#!/usr/bin/env python3
"""The seed inputs of the fuzz targets (fuzz/Driver.cpp) and their dictionary.

Two kinds of seeds:
  - the stories below (stories()), written by hand in the driver's operations: the inputs that once found something,
    kept so that it stays found. They are committed in fuzz/corpus/.
  - one seed per scenario of the corpus (tests/scenarios/*.scn, "scn_" + its name), translated line by line: the
    document with its own coordinates, every message, answer, dialog action (with what runs at its modal point),
    fault, user edit and host setting. Expectations are left out: the judge knows what each message must do.
    They are made afresh before every fuzz run (scripts/fuzz.sh), with the dictionary, so they follow the scenarios.

  fuzz/make_seeds.py                  writes the stories into fuzz/corpus/
  fuzz/make_seeds.py --scenarios DIR [--dictionary FILE]
                                      writes the scenario seeds into DIR, and the dictionary; a scenario that does
                                      not translate is left out, with a warning
  fuzz/make_seeds.py --check          fails when fuzz/corpus/ is not what it would write, or a scenario does not
                                      translate (a new directive needs its translation below)

An input: a twist byte (0x80 set: texts of the string lists replaced, one length byte per twist), the document
(compact: a layer count below 0xF0, then per layer a flags byte and one byte per object; explicit: 0xF0, see
EXPLICIT below), then operations (Driver::step). Numbers of more than one byte are little-endian; a text is a
length byte and its bytes.
"""
import os
import re
import shlex
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCENARIOS = os.path.join(ROOT, "tests", "scenarios")
MAX_LEN = 512  # scripts/fuzz.sh runs with -max_len=512; a longer seed would be cut

# The operations, in the order of the driver's Op enumeration.
(STARTUP, SHUTDOWN, ABOUT, TOOL, TOOL2, MENU, NOTIFY, ANY, UNLOAD_RELOAD, SPACCESS, MODS, ANSWER, FAULT, DIALOG, EDIT,
 CLEAR, TOOL_AT, SETUP, FAULT_RULE, ANSWER_WITH, DIALOG_SCRIPT, USER_EDIT, SEND_ANY, MENU_TEXT, UNLOAD,
 RELOAD, UNDO_REDO) = range(27)
EDIT_OPTIONS, TRACK, DOWN, DRAG, UP, SELECT, DESELECT, BOGUS = range(8)  # the driver's kToolSelectors
ARRANGE, LOCK = 0, 1  # the driver's tool handle choices
EXPLICIT = 0xF0
# Two layers: "L0" with a rectangle and an ellipse, "L1" locked with a group of one.
DOC = [0x01, 0x10, 0x00, 0x01, 0x09, 0x02]
PLAIN = [0x00]


# ---- encoding ----

def half(v):
    return list(struct.pack("<H", v & 0xFFFF))


def word(v):
    return list(struct.pack("<I", v & 0xFFFFFFFF))


def fault(line):
    """A fault rule as a scenario writes it after "fault"."""
    return Translation().fault(["fault"] + split_words(line))


def tool(sel, handle, point):
    return [TOOL, sel, handle, point]


ERROR_OK = [DIALOG_SCRIPT, 12] + list(b"Error Dialog") + [1, 0, 1]  # the error dialog's OK, when it comes



def text(s):
    b = s.encode("latin-1")
    if len(b) > 255:
        raise Mistake("a text longer than 255 bytes")
    return [len(b)] + list(b)


class Mistake(Exception):
    pass


def coordinate(w):
    try:
        v = float(w)
    except ValueError:
        raise Mistake("not a number: " + w)
    if v != int(v) or not -32768 <= v <= 32767:
        raise Mistake("a coordinate the driver cannot carry: " + w)
    return half(int(v))


def number(w):
    return int(w, 0)


def code(w):
    """A result code as scenarios write it: a number, 0x..., or four characters in single quotes."""
    if len(w) == 6 and w[0] == "'" and w[-1] == "'":
        return struct.unpack(">i", w[1:5].encode("latin-1"))[0]
    return number(w)


def modifiers(w):
    return {"none": 0, "placement": 0x20}.get(w) if w in ("none", "placement") else number(w)


def stories():
    """The stories, by name (made when asked: they use the translation below)."""
    return {
        "arrange_two_clicks": PLAIN + DOC + [STARTUP] + tool(SELECT, ARRANGE, 0) + tool(DOWN, ARRANGE, 1)
        + [ANSWER, 1] + tool(DOWN, ARRANGE, 3) + tool(TRACK, ARRANGE, 3) + tool(DOWN, ARRANGE, 20) + [SHUTDOWN],
        "lock_locked_layer": PLAIN + DOC + [STARTUP, ANSWER, 1] + tool(DOWN, LOCK, 3) + tool(TRACK, LOCK, 1)
        + tool(DOWN, LOCK, 1) + tool(DOWN, LOCK, 1),
        "about_dialogs": PLAIN + DOC + [STARTUP, DIALOG, 0, MENU, 0x05, DIALOG, 1, ABOUT, DIALOG, 8, 0, 0, 0, 0, MENU, 0x05],
        "startup_fails": PLAIN + DOC + [FAULT, 0x00, 0, 10, DIALOG, 2, STARTUP] + tool(DOWN, ARRANGE, 1) + [STARTUP],
        "unload_reload": PLAIN + DOC + [STARTUP] + tool(DOWN, ARRANGE, 1) + [UNLOAD_RELOAD] + tool(DOWN, ARRANGE, 3)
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
        # A tool selection sent from inside the cross-layer question (after the locked-layer one) put the tool back to
        # Idle; the answer yes then moved a null first pick.
        "nested_select_in_cross_layer_question": PLAIN + DOC + [STARTUP] + tool(DOWN, ARRANGE, 1) + [ANSWER_WITH, 1]
        + [ANSWER_WITH, 1 | 4, 7, TOOL_AT, SELECT, ARRANGE] + half(0) + half(0) + tool(DOWN, ARRANGE, 3),
        # The same question, and from inside it the tool is chosen again and another object picked: the move the user
        # confirmed is not the one the tool now holds.
        "nested_new_pick_in_cross_layer_question": PLAIN + DOC + [STARTUP] + tool(DOWN, ARRANGE, 1) + [ANSWER_WITH, 1]
        + [ANSWER_WITH, 1 | 4, 14, TOOL_AT, SELECT, ARRANGE] + half(0) + half(0) + [TOOL_AT, DOWN, ARRANGE] + half(45)
        + half(100) + tool(DOWN, ARRANGE, 3),
        # Paths the scenarios do not take, each a host refusal where the module has a way of its own (see the coverage
        # figures in tests/reliability/README.md): the OK button's dialog not given; the About menu helper's own menu
        # suite, the count of menu groups, the second menu item and the copy of the group's title refused at startup;
        # the parent of a group's member not given during a tree selection; a code of the error list in letters,
        # shorter than four.
        "about_ok_without_dialog": PLAIN + DOC + [STARTUP] + fault("ADM Item Suite.GetDialog")
        + [DIALOG_SCRIPT] + text("CalvenardAbout") + [2, 0, 7, 3] + [MENU_TEXT, 0] + text("Pellistra..."),
        "startup_menu_suite_refused": PLAIN + DOC + fault("acquire AI Menu Suite nth 2 code -108") + ERROR_OK + [STARTUP],
        "startup_menu_groups_uncounted": PLAIN + DOC + fault("AI Menu Suite.CountMenuGroups code -108") + ERROR_OK
        + [STARTUP],
        "startup_menu_item_refused": PLAIN + DOC + fault("AI Menu Suite.AddMenuItem nth 2 code -108") + ERROR_OK
        + [STARTUP],
        "startup_title_not_copied": PLAIN + DOC + fault("AI Unicode String Suite.Copy code -108") + ERROR_OK + [STARTUP],
        "select_tree_parent_refused": PLAIN + [0x00, 0x08, 0x41] + [STARTUP] + fault("AI Art Suite.GetArtParent every")
        + tool(DOWN, ARRANGE, 1),
        "error_code_in_letters": [0x80 | 0x08, 0x85] + DOC + fault("AI Tool Suite.AddTool code -108") + ERROR_OK
        + [STARTUP],
        # Texts with a NUL inside reach the module cut there: the judge took "SP Access" followed by a NUL for
        # another caller and expected what it would do (found by the campaign); and a caller holding the label's
        # separator.
        "caller_with_nul": PLAIN + DOC + [STARTUP, SEND_ANY] + text("SP Access\0\0tail") + text("\0Unload") + [0]
        + [SEND_ANY] + text("AI Tool\0x") + text("AI Mouse Down") + [1, ARRANGE] + [SEND_ANY]
        + text("AI Tool / AI Mouse Down") + text("x") + [1, ARRANGE] + [SHUTDOWN],
        "unknown_messages": PLAIN + DOC + [ANY, 0x05, 8, 0, 1, STARTUP, ANY, 0x85, 3, 4, 65, 0, 66, 0, 67, 5, 0, 1, 2, 3, 1]
        + tool(BOGUS, 3, 1) + tool(DOWN, 4, 1) + [NOTIFY, 0x06, NOTIFY, 0x05, MENU, 0x02, MODS, 1],
    }


# ---- the scenario reader (host/scenario/Reader.cpp) ----

def strip_comment(raw):
    quoted, out, i = False, "", 0
    while i < len(raw):
        c = raw[i]
        if c == "\\" and quoted and i + 1 < len(raw):
            out += c + raw[i + 1]
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        if c == "#" and not quoted:
            line_start = out.strip(" \t") == ""
            after_blank = out == "" or out[-1] in " \t"
            before_blank = i + 1 >= len(raw) or raw[i + 1].isspace()
            if line_start or (after_blank and before_blank):
                break
        out += c
        i += 1
    return out.rstrip()


def split_words(t):
    words, i, n = [], 0, len(t)
    while i < n:
        while i < n and t[i] in " \t":
            i += 1
        if i >= n:
            break
        w = ""
        if t[i] == '"':
            i += 1
            while i < n and t[i] != '"':
                if t[i] == "\\" and i + 1 < n:
                    i += 1
                w += t[i]
                i += 1
            i += 1
        else:
            while i < n and t[i] not in " \t":
                w += t[i]
                i += 1
        words.append(w)
    return words


class Line:
    def __init__(self, number, indent, words):
        self.number, self.indent, self.words, self.children = number, indent, words, []


def read_scenario(path):
    flat = []
    with open(path, encoding="latin-1") as f:
        for number, raw in enumerate(f.read().split("\n"), 1):
            s = strip_comment(raw)
            if s.strip() == "":
                continue
            indent = len(s) - len(s.lstrip(" "))
            flat.append(Line(number, indent, split_words(s[indent:])))
    top, stack = [], []
    for line in flat:
        while stack and stack[-1].indent >= line.indent:
            stack.pop()
        (stack[-1].children if stack else top).append(line)
        stack.append(line)
    return top


# ---- the translation ----

class Translation:
    def __init__(self):
        self.layers = []       # (flags, objects)
        self.layer_names = {}  # name -> index
        self.art_names = {}    # name -> index, in the order the host makes them
        self.acted = False
        self.browser = True
        self.ops = []          # one list of bytes per operation

    # The document.
    def objects(self, lines):
        out = []
        for l in lines:
            kind, name = l.words[0], l.words[1]
            self.art_names[name] = len(self.art_names)
            if len(self.art_names) > 64:
                raise Mistake("more than 64 objects")
            flags = l.words[2:] if kind == "group" else l.words[6:]
            attrs, i = 0, 0
            while i < len(flags):
                f = flags[i]
                if f == "fill":
                    i += 2
                    continue
                attrs |= {"selected": 1, "locked": 2, "hidden": 4}[f]
                i += 1
            if kind == "group":
                members = self.objects(l.children)
                if len(l.children) > 15:
                    raise Mistake("a group of more than 15 members")
                out += [2 | attrs << 2, len(l.children)] + members
            else:
                shape = {"rect": 0, "ellipse": 1}[kind]
                out += [shape | attrs << 2] + sum((coordinate(w) for w in l.words[2:6]), [])
        return out

    def layer(self, l):
        if self.acted:
            raise Mistake("a layer after the first message")
        flags = (1 if "locked" in l.words[2:] else 0) | (2 if "hidden" in l.words[2:] else 0)
        self.layer_names[l.words[1]] = len(self.layers)
        if len(l.children) > 15:
            raise Mistake("a layer of more than 15 objects")
        self.layers.append([flags, len(l.children)] + self.objects(l.children))

    def document(self):
        if not self.layers:
            return [0x00, 0x00]  # compact: one empty layer
        if len(self.layers) > 8:
            raise Mistake("more than 8 layers")
        return [EXPLICIT, len(self.layers) - 1] + sum(self.layers, [])

    # One directive as operations; `words` may be a "then" action.
    def tool_handle(self, name):
        first = name.split()[0].lower()
        if first not in ("arrange", "lock"):
            raise Mistake("unknown tool " + name)
        return ARRANGE if first == "arrange" else LOCK

    def point(self, words, i):
        if i + 2 >= len(words) or words[i] != "at":
            raise Mistake("at X Y expected")
        return coordinate(words[i + 1]) + coordinate(words[i + 2])

    def action(self, words, children=()):
        w = words[0]
        tools = {"select": SELECT, "deselect": DESELECT, "edit-options": EDIT_OPTIONS, "track": TRACK, "down": DOWN,
                 "drag": DRAG, "up": UP}
        if w in ("startup", "shutdown", "about"):
            return [{"startup": STARTUP, "shutdown": SHUTDOWN, "about": ABOUT}[w]]
        if w in tools:
            p = self.point(words, 2) if len(words) > 2 else half(0) + half(0)
            return [TOOL_AT, tools[w], self.tool_handle(words[1])] + p
        if w == "notify":
            return [NOTIFY, 0x05 if words[1] == "doc-changed" else 0x06]
        if w == "menu":
            return [MENU_TEXT, 0 if words[1] == "go" else 1] + text(words[2])
        if w == "unload":
            return [UNLOAD]
        if w == "reload":
            return [RELOAD]
        if w in ("undo", "redo"):  # the step's name, when given, is for the reader: the driver takes the last
            return [UNDO_REDO, 0 if w == "undo" else 1]
        if w == "send":
            out = [SEND_ANY] + text(words[1]) + text(words[2])
            kind, extra, at, i = 0, [], [], 3
            while i < len(words):
                if words[i] == "at":
                    at = self.point(words, i)
                    i += 3
                    continue
                k, arg = words[i], words[i + 1]
                if k == "tool":
                    kind, extra = 1, [self.tool_handle(arg)]
                elif k == "menu":
                    kind, extra = 2, text(arg)
                elif k == "notifier":
                    kind, extra = 3, [1 if arg == "foreign" else 0]
                elif k == "handle":
                    kind, extra = 4, word(number(arg))
                else:
                    raise Mistake("send: " + k)
                i += 2
            return out + [kind | (0x80 if at else 0)] + extra + at
        return None

    def nested(self, words):
        ops = self.action(words)
        if ops is None:
            ops = self.setup(words, [])
        if ops is None:
            raise Mistake("cannot run at a modal point: " + " ".join(words))
        if len(ops) > 255:
            raise Mistake("a nested action longer than 255 bytes")
        return [len(ops)] + ops

    def user_action(self, words, i):
        w = words[i]
        if w == "press":
            return [0, number(words[i + 1]) & 0xFF], i + 2
        if w == "notify":
            return [1, number(words[i + 1]) & 0xFF] + text(words[i + 2]), i + 3
        if w == "enter":
            return [2], i + 1
        if w in ("close", "escape"):
            return [3], i + 1
        if w == "then":
            return [4] + self.nested(words[i + 1:]), len(words)
        raise Mistake("dialog action " + w)

    def setup(self, words, children):
        w = words[0]
        if w == "modifiers":
            m = modifiers(words[1])
            if m == 0x20:
                return [MODS, 1]
            if m > 255:
                raise Mistake("modifiers the driver cannot carry")
            return [MODS, 0, m]
        if w == "answer":
            b, i, extra = (1 if words[1] == "yes" else 0), 2, []
            if i < len(words) and words[i] == "value":
                b |= 8
                extra += [number(words[i + 1])]
                i += 2
            if i < len(words) and words[i] == "modifiers":
                b |= 2
                extra += word(modifiers(words[i + 1]))
                i += 2
            if i < len(words) and words[i] == "then":
                b |= 4
                extra += self.nested(words[i + 1:])
            return [ANSWER_WITH, b] + extra
        if w == "fault":
            return self.fault(words)
        if w == "faults":
            return [CLEAR, 1 if self.browser else 0]
        if w == "browser":
            self.browser = words[1] == "available"
            return [SETUP, 3 | (4 if self.browser else 0)]
        if w == "user":
            verbs = ["lock-layer", "unlock-layer", "hide-layer", "show-layer", "lock", "unlock", "select", "deselect",
                     "hide", "show"]
            # The driver's verbs: lock/unlock a layer are "editable" false/true, hide/show its "visible".
            order = {"lock-layer": 0, "unlock-layer": 1, "hide-layer": 2, "show-layer": 3, "lock": 4, "unlock": 5,
                     "select": 6, "deselect": 7, "hide": 8, "show": 9}
            v = order[words[1]]
            index = self.layer_names[words[2]] if v < 4 else self.art_names[words[2]]
            assert words[1] in verbs
            return [USER_EDIT, v, index]
        if w == "dialog":
            actions, n, i = [], 0, 2
            while i < len(words):
                a, i = self.user_action(words, i)
                actions += a
                n += 1
            for c in children:
                a, _ = self.user_action(c.words, 0)
                actions += a
                n += 1
            if n > 7:
                raise Mistake("more than 7 dialog actions")
            return [DIALOG_SCRIPT] + text(words[1]) + [n] + actions
        if w == "screen":
            v = [number(x) for x in words[1:]]
            rect = v if len(v) == 4 else [0, 0, v[0], v[1]]
            return [SETUP, 2] + sum((half(x) for x in rect), [])
        if w == "menu-group":
            items = words[5:] if len(words) > 4 and words[4] == "items" else []
            if len(items) > 3:
                raise Mistake("more than 3 items in a group")
            return [SETUP, 0] + text(words[1]) + text(words[3]) + [len(items)] + sum((text(t) for t in items), [])
        if w == "true-value":
            return [SETUP, 6, number(words[1])]
        if w == "plugin-options":
            return [SETUP, 4] + word(number(words[1]))
        if w == "menu-groups":
            return [SETUP, 1 | (4 if words[1] == "hidden" else 0)]
        return None

    def fault(self, words):
        rule, i = None, 0
        stops = ("nth", "every", "from", "code", "version")
        n, when, version, value = 1, 0, -1, code("'PARM'")
        if words[1] == "call":
            target, n, i = 3, number(words[2]), 3
        else:
            j = 2 if words[1] == "acquire" else 1
            name = []
            while j < len(words) and words[j] not in stops:
                name.append(words[j])
                j += 1
            rule, i = " ".join(name), j
            target = 2 if words[1] == "acquire" else 1
            if i < len(words) and words[i] == "version":
                version, i = number(words[i + 1]), i + 2
            if i < len(words) and words[i] in ("nth", "from"):
                when, n, i = (0 if words[i] == "nth" else 2), number(words[i + 1]), i + 2
            elif i < len(words) and words[i] == "every":
                when, i = 1, i + 1
        if i < len(words) and words[i] == "code":
            value, i = code(words[i + 1]), i + 2
        if i != len(words) or not 1 <= n <= 65536:
            raise Mistake("fault: " + " ".join(words))
        out = [FAULT_RULE, target | when << 2]
        if target == 1:
            out += text(rule)
        elif target == 2:
            out += text(rule) + half(version)
        return out + half(n - 1) + word(value)

    def line(self, l):
        w = l.words[0]
        if w in ("expect", "note"):
            return
        if w == "layer":
            self.layer(l)
            return
        ops = self.action(l.words, l.children)
        if ops is not None:
            self.acted = True
        else:
            ops = self.setup(l.words, l.children)
        if ops is None:
            raise Mistake("no translation for \"" + w + "\"")
        self.ops.append(ops)


def scenario_seed(path):
    """The seed of one scenario; raises Mistake (with the file and line) when it does not translate."""
    t = Translation()
    where = os.path.relpath(path, ROOT)
    for l in read_scenario(path):
        try:
            t.line(l)
        except (Mistake, KeyError, IndexError, ValueError) as e:
            raise Mistake(f"{where}:{l.number}: {e}")
    if len(t.ops) > 64:
        raise Mistake(f"{where}: more than the driver's 64 operations")
    data = PLAIN + t.document() + sum(t.ops, [])
    if len(data) > MAX_LEN:
        raise Mistake(f"{where}: {len(data)} bytes, more than {MAX_LEN}")
    return bytes(data)


def on_a_drawing(path):
    """A scenario whose document is an SVG drawing (a "drawing" line): the driver's documents are its own compact
    ones, and the SVG reader has a fuzz target of its own (fuzz/svg_fuzz.cpp, seeded with drawings)."""
    with open(path, encoding="utf-8") as f:
        return any(line.split()[:1] == ["drawing"] for line in f)


def scenario_seeds():
    """The seeds of every scenario that translates, and what went wrong with the others (scenarios on an SVG
    drawing are not seeds, and no mistake)."""
    seeds, mistakes = {}, []
    for f in sorted(os.listdir(SCENARIOS)):
        if f.endswith(".scn") and not on_a_drawing(os.path.join(SCENARIOS, f)):
            try:
                seeds["scn_" + f[:-4]] = scenario_seed(os.path.join(SCENARIOS, f))
            except Mistake as e:
                mistakes.append(str(e))
    return seeds, mistakes


# ---- the dictionary ----

def dictionary():
    """Callers, selectors, names and codes as the driver reads them: texts with their length byte, codes as the
    four little-endian bytes of a word."""
    callers = ["SP Access", "SP Interface", "AI Menu", "AI Tool", "AI Notifier"]
    selectors = ["Unload", "Reload", "Startup", "About", "Shutdown", "AI Go", "AI Update", "AI Edit Options",
                 "AI Track Cursor", "AI Mouse Down", "AI Mouse Drag", "AI Mouse Up", "AI Select", "AI Deselect",
                 "AI Notify"]
    names = ["CalvenardAbout", "About Dialog", "Error Dialog", "Pellistra...", "About Illustrator...",
             "About Calvenard Plug-ins", "CalvenardAboutPluginsGroupName", "ADM User Changed Notifier",
             "ADM Bounds Changed Notifier", "AI Document Changed Notifier", "PellistraToolPLGName"]
    # The suites by the names the module asks for them; the operations as the scenarios name them (every one the
    # module calls is named in some expectation or fault).
    suites, operations = set(), set()
    hostapi = os.path.join(ROOT, "frame", "hostapi")
    for f in sorted(os.listdir(hostapi)):
        suites.update(re.findall(r'#define k\w+Suite "([^"]+)"', open(os.path.join(hostapi, f)).read()))
    for f in sorted(os.listdir(SCENARIOS)):
        if f.endswith(".scn"):
            body = open(os.path.join(SCENARIOS, f), encoding="latin-1").read()
            operations.update(re.findall(r"\b((?:SP|AI|ADM|AS) [A-Za-z ]+? Suite\.[A-Za-z]+)", body))
    codes = [-108, 1, 0, -1, code("'S!Fd'"), code("'STOP'"), code("'PARM'"), code("'!ico'"), code("'SEGM'"),
             code("'EROR'"), 271, 0x00014142, -65536, -65537]
    entries = []
    for t in callers + selectors + names + sorted(suites) + sorted(operations):
        entries.append(("text", bytes(text(t))))
    for c in codes:
        entries.append(("code", bytes(word(c))))

    def quote(b):
        return "".join(chr(x) if 32 <= x < 127 and chr(x) not in '"\\' else "\\x%02X" % x for x in b)
    lines = ["# The fuzz targets' dictionary, written by fuzz/make_seeds.py: callers, selectors, dialog, menu and",
             "# notifier names, suites and operations (texts with their length byte), result codes (little-endian)."]
    lines += [f'{kind}_{i}="{quote(b)}"' for i, (kind, b) in enumerate(entries)]
    return "\n".join(lines) + "\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    args = sys.argv[1:]
    corpus = os.path.join(HERE, "corpus")
    stories_ = {os.path.join(corpus, n): bytes(d) for n, d in stories().items()}
    if "--scenarios" in args:
        out = args[args.index("--scenarios") + 1]
        os.makedirs(out, exist_ok=True)
        seeds, mistakes = scenario_seeds()
        for f in os.listdir(out):
            if f.startswith("scn_") and f not in seeds:
                os.remove(os.path.join(out, f))
        for n, d in seeds.items():
            write(os.path.join(out, n), d)
        if "--dictionary" in args:
            write(args[args.index("--dictionary") + 1], dictionary().encode())
        for m in mistakes:
            print("make_seeds: left out: " + m, file=sys.stderr)
        print(f"{len(seeds)} scenario seeds in {out}")
        return 0
    if "--check" in args:
        stale = [os.path.relpath(p, ROOT) for p, d in stories_.items() if not os.path.exists(p) or open(p, "rb").read() != d]
        extra = [f for f in os.listdir(corpus) if os.path.join(corpus, f) not in stories_]
        seeds, mistakes = scenario_seeds()
        for p in stale:
            print(f"{p} is not what fuzz/make_seeds.py writes (run it)")
        for f in extra:
            print(f"fuzz/corpus/{f} is no story of fuzz/make_seeds.py (add it there, or remove it)")
        for m in mistakes:
            print(f"{m} (extend fuzz/make_seeds.py)")
        if stale or extra or mistakes:
            return 1
        drawings = sum(1 for f in os.listdir(SCENARIOS) if f.endswith(".scn") and on_a_drawing(os.path.join(SCENARIOS, f)))
        print(f"{len(stories_)} stories up to date; all {len(seeds)} scenarios translate "
              f"({drawings} on SVG drawings are not seeds)")
        return 0
    os.makedirs(corpus, exist_ok=True)
    for p, d in stories_.items():
        write(p, d)
    print(f"{len(stories_)} stories in {corpus}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
