"""The play server's API: who it serves, what it refuses, sessions kept apart, and sessions that end.

Run: /usr/bin/python3 tests/play/test_api.py BUILD/bin/pellistra-host DRAWING [--module PATH]
"""
import http.client
import json
import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from playserver import PlayServer, assert_replay_plays, children_of, threads_of, wait_until  # noqa: E402

HOST_EXE = None
DRAWING = None
MODULE = None
# Three Inkscape layers; the layer "Front" holds the groups "left" { a b } and "right" { c d } and a square without
# an id. A point on c (in "right"), one on b (in "left") only, in the drawing's user units (its viewBox).
LAYERS_SVG = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scenarios", "drawings",
                                          "layers.svg"))
ON_C = (350, 200)
ON_B = (120, 280)


def arrange_right_below_left(test, server, token):
    """The two clicks of tests/scenarios/svg_arrange_save.scn: pick "right", place it below "left"."""
    server.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
    status, data = server.request("POST", "/api/events", {"events": [{"type": "down", "x": ON_C[0], "y": ON_C[1]},
                                                                     {"type": "up", "x": ON_C[0], "y": ON_C[1]}]},
                                  token=token)
    test.assertEqual(status, 200, data)
    test.assertEqual(data["state"]["selection"], ["right", "c", "d"])
    status, data = server.request("POST", "/api/events", {"events": [
        {"type": "down", "x": ON_B[0], "y": ON_B[1], "keys": ["placement"]},
        {"type": "up", "x": ON_B[0], "y": ON_B[1], "keys": ["placement"]}]}, token=token)
    test.assertEqual(status, 200, data)
    test.assertEqual(objects(data["state"], "Front"), ["right", "left", "rect#93a07a"])
    return data["state"]


def board_drawing(test, server, token):
    """The artboard's SVG and the drawing it shows (the text of the picture its <image> shows)."""
    status, board = server.request("GET", "/api/board", token=token)
    test.assertEqual(status, 200)
    m = re.search(r'<image class="picture" [^>]*data-picture="(/api/picture\?v=\d+)"', board)
    test.assertIsNotNone(m, board[:500])
    status, shown = server.request("GET", m.group(1), token=token)
    test.assertEqual(status, 200)
    return board, shown


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(l for l in f if l.startswith("VmRSS:")).split()[1])


def objects(state, layer):
    for l in state["layers"]:
        if l["name"] == layer:
            return [o["name"] for o in l["objects"]]
    raise KeyError(layer)


class PlayApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, DRAWING, MODULE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_requests_from_elsewhere_are_refused(self):
        s = self.server
        port = s.port
        cases = [
            ("another site's page posting", "POST", "/api/session", {"Origin": "http://evil.example"}),
            ("another site's page on this port's number", "POST", "/api/session", {"Origin": "http://evil.example:%d" % port}),
            ("a name that only starts with this address", "POST", "/api/session",
             {"Origin": "http://127.0.0.1:%d.evil.example" % port}),
            ("this address with a path after it", "POST", "/api/session", {"Origin": "http://localhost:%d/x" % port}),
            ("https origin of this address", "POST", "/api/session", {"Origin": "https://127.0.0.1:%d" % port}),
            ("DNS rebinding: a name that resolves here", "GET", "/", {"Host": "evil.example:%d" % port}),
            ("DNS rebinding on the API", "GET", "/api/state", {"Host": "attacker.test"}),
            ("another port", "GET", "/", {"Host": "127.0.0.1:1"}),
        ]
        for what, method, path, headers in cases:
            with self.subTest(what):
                status, data = s.request(method, path, {} if method == "POST" else None, headers=headers)
                self.assertEqual(status, 403, data)
                self.assertIn("forbidden", data["error"])
        # The page itself, from its own address and under its other names.
        for host in ("127.0.0.1:%d" % port, "localhost:%d" % port):
            status, text = s.request("GET", "/", headers={"Host": host})
            self.assertEqual(status, 200)
            self.assertIn("<title>Pellistra", text)
        status, data = s.request("POST", "/api/session", {}, headers={"Origin": "http://127.0.0.1:%d" % port})
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=data["token"])

    def test_a_session_needs_its_token(self):
        s = self.server
        real, _ = s.session()
        # Near misses of a live session's token: its first character, all but its last, one character changed.
        other = {c: "1" if c == "0" else "0" for c in real}
        near = [real[0] + "".join(other[c] for c in real[1:]), real[:-1], real[:-1] + other[real[-1]], real + "0"]
        for token in [None, "0" * 64, "../../etc/passwd"] + near:
            with self.subTest(token=token):
                status, data = s.request("GET", "/api/state", token=token)
                self.assertEqual(status, 401)
                self.assertIn("session", data["error"])
        status, _ = s.request("GET", "/api/state", token=real)
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=real)

    def test_bad_requests_leave_the_session_as_it_was(self):
        s = self.server
        token, _ = s.session()
        status, before = s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        self.assertEqual(status, 200)
        status, before = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}, token=token)
        self.assertEqual(before["state"]["selection"], ["Red square"])
        cases = [
            ("bad JSON", "/api/events", b'{"events": [', "not valid JSON"),
            ("JSON that is not an object", "/api/events", b'[1, 2]', "JSON object"),
            ("no event list", "/api/events", b'{"events": 3}', "list of events"),
            ("an unknown event", "/api/events", b'{"events": [{"type": "jump", "x": 1, "y": 2}]}', "unknown event type"),
            ("a point that is not a number", "/api/events", b'{"events": [{"type": "move", "x": "10", "y": 2}]}', '"x" is not a number'),
            ("a point missing", "/api/events", b'{"events": [{"type": "down", "x": 10}]}', '"y" is not a number'),
            ("a point past the range", "/api/events", b'{"events": [{"type": "move", "x": 10000000.5, "y": 2}]}',
             '"x" is out of range'),
            ("a point past the range below", "/api/events", b'{"events": [{"type": "move", "x": 2, "y": -10000001}]}',
             '"y" is out of range'),
            ("a good event before a bad one", "/api/events",
             b'{"events": [{"type": "down", "x": 260, "y": 180}, {"type": "down", "x": null, "y": 1}]}', "event 2"),
            ("an unknown key", "/api/events", b'{"events": [{"type": "move", "x": 1, "y": 1, "keys": ["ctrl"]}]}', "unknown key"),
            ("an unknown tool", "/api/tool", b'{"name": "Lasso"}', "unknown tool"),
            ("a tool that is not a name", "/api/tool", b'{"name": 7}', "tool's name"),
            ("an unknown menu item", "/api/menu", b'{"item": "Format C:"}', "no menu item"),
            ("the host's own menu item", "/api/menu", b'{"item": "About Illustrator..."}', "the host's own item"),
            ("an unknown layer", "/api/layer", b'{"name": "Nope", "locked": true}', "no layer"),
            ("a lock that is not true or false", "/api/layer", b'{"name": "Shapes", "locked": "yes"}', "true or false"),
            ("a good lock before a bad visibility", "/api/layer", b'{"name": "Shapes", "locked": true, "visible": "no"}',
             "true or false"),
            ("an answer with nothing asked", "/api/answer", b'{"button": "yes"}', "nothing is waiting"),
            ("a drawing with a mistake", "/api/open", b'{"name": "x.scn", "content": "layer A\\n  rect B 1 2 three 4\\n"}', "x.scn:2"),
            ("an SVG drawing with a mistake", "/api/open", b'{"name": "x.svg", "content": "<svg xmlns=\\"http://www.w3.org/2000/svg\\">\\n<g>\\n</svg>"}', "x.svg:"),
        ]
        for what, path, raw, message in cases:
            with self.subTest(what):
                status, data = s.request("POST", path, raw=raw, token=token)
                self.assertIn(status, (400, 409, 415), data)
                self.assertIn(message, data["error"])
        status, after = s.request("GET", "/api/state", token=token)
        self.assertEqual(status, 200)
        after = after["state"]
        for key in ("layers", "selection", "cursor", "tool", "docVersion"):
            self.assertEqual(after[key], before["state"][key], key)
        self.assertFalse(after["session"]["ended"])
        # A point at the range's edge is taken (the pointer far out on the canvas: nothing under it).
        status, data = s.request("POST", "/api/events", {"events": [{"type": "move", "x": 10000000, "y": -10000000}]},
                                 token=token)
        self.assertEqual(status, 200, data)
        # ... and it goes on: the second click moves the red square above the blue circle.
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 260, "y": 180}]}, token=token)
        self.assertEqual(objects(data["state"], "Shapes")[:2], ["Blue circle", "Red square"])
        s.request("POST", "/api/end", {}, token=token)

    def test_choosing_the_tool_in_use_again_sends_nothing(self):
        """The Arrange Tool chosen again while it holds a pick: no deselection and selection, so the pick stays and
        the next click moves it."""
        s = self.server
        token, _ = s.session()
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        status, picked = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}, token=token)
        self.assertEqual(picked["state"]["selection"], ["Red square"])
        status, again = s.request("POST", "/api/tool", {"name": "Arrange Tool"}, token=token)
        self.assertEqual(status, 200, again)
        self.assertEqual(again["state"]["lastMessage"]["number"], picked["state"]["lastMessage"]["number"])
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 260, "y": 180}]}, token=token)
        self.assertEqual(objects(data["state"], "Shapes")[:2], ["Blue circle", "Red square"])
        s.request("POST", "/api/end", {}, token=token)

    def test_the_document_version_moves_with_the_document_only(self):
        """The page redraws the layers when the version moves: pointer moves leave it, a pick (a selection) moves it."""
        s = self.server
        token, _ = s.session()
        status, data = s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        version = data["state"]["docVersion"]
        for x, y in ((100, 280), (620, 30), (330, 285)):
            status, data = s.request("POST", "/api/events", {"events": [{"type": "move", "x": x, "y": y}]}, token=token)
            self.assertEqual(data["state"]["docVersion"], version, (x, y))
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}, token=token)
        self.assertNotEqual(data["state"]["docVersion"], version)
        s.request("POST", "/api/end", {}, token=token)

    def test_an_oversized_body_is_refused(self):
        s = self.server
        token, _ = s.session()
        big = b'{"name": "big.scn", "content": "' + b"#" * (50 * 1024 * 1024) + b'"}'
        status, data = s.request("POST", "/api/open", raw=big, token=token)
        self.assertEqual(status, 413)
        self.assertIn("50 MB", data["error"])
        status, data = s.request("GET", "/api/state", token=token)
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=token)

    def test_open_tells_the_module_and_save_gives_back_what_opens_again(self):
        s = self.server
        token, first = s.session()
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}, token=token)  # a pick held
        drawing = 'layer "Only layer"\n  rect A 0 0 50 50 fill #123\n  group G locked\n    ellipse "B b" 40 40 90 90\nstartup\n'
        status, data = s.request("POST", "/api/open", {"name": "mine.scn", "content": drawing}, token=token)
        self.assertEqual(status, 200, data)
        st = data["state"]
        self.assertEqual([l["name"] for l in st["layers"]], ["Only layer"])
        self.assertEqual(objects(st, "Only layer"), ["A", "G"])
        self.assertNotEqual(st["docVersion"], first["docVersion"])
        self.assertEqual(st["lastMessage"]["label"], "AI Notifier / AI Notify")  # the module drops its pick
        self.assertEqual(st["tool"], "Arrange Tool")
        status, saved = s.request("GET", "/api/save", token=token)
        self.assertEqual(status, 200)
        self.assertEqual(saved, 'layer "Only layer"\n  rect A 0 0 50 50 fill #123\n  group G locked\n'
                                '    ellipse "B b" 40 40 90 90\n')
        status, again = s.request("POST", "/api/open", {"name": "saved.scn", "content": saved}, token=token)
        self.assertEqual(again["state"]["layers"], st["layers"])
        # The module was told: the click after the open picks afresh instead of moving a pick of the old drawing.
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 10, "y": 10}]}, token=token)
        self.assertEqual(data["state"]["selection"], ["A"])
        s.request("POST", "/api/end", {}, token=token)

    def test_an_svg_drawing_opens_shows_as_itself_arranges_and_saves(self):
        s = self.server
        token, _ = s.session()
        with open(LAYERS_SVG) as f:
            original = f.read()
        status, data = s.request("POST", "/api/open", {"name": "../../etc/lay\"ers.svg", "content": original}, token=token)
        self.assertEqual(status, 200, data)
        st = data["state"]
        self.assertEqual([(l["name"], l["locked"], l["visible"]) for l in st["layers"]],
                         [("Back", True, True), ("Hidden", False, False), ("Front", False, True)])
        self.assertEqual(objects(st, "Front"), ["left", "right", "rect#93a07a"])
        front = [l for l in st["layers"] if l["name"] == "Front"][0]
        self.assertEqual([c["name"] for c in front["objects"][0]["children"]], ["a", "b"])
        self.assertEqual(st["view"], [0, 0, 600, 300])  # the drawing's viewBox
        self.assertEqual(st["lastMessage"]["label"], "AI Notifier / AI Notify")
        self.assertEqual(st["saveAs"], "layers.svg")  # the last part of the page's name, without the quote
        self.assertEqual(st["skipped"], [])  # read whole
        # The artboard is the drawing itself, as an image (no script of the drawing's can run), under the marks.
        board, shown = board_drawing(self, s, token)
        self.assertIn('viewBox="0 0 600 300"', board)
        self.assertEqual(shown, original)
        self.assertNotIn('id="sky"', board.replace(shown, ""))  # the shapes are not drawn a second time
        st = arrange_right_below_left(self, s, token)
        board, shown = board_drawing(self, s, token)
        self.assertLess(shown.index('id="right"'), shown.index('id="left"'))
        status, saved = s.request("GET", "/api/save", token=token)
        self.assertEqual(status, 200)
        self.assertEqual(saved, shown)
        self.assertLess(saved.index('id="right"'), saved.index('id="left"'))
        self.assertIn("<!-- a comment that must survive a save -->", saved)
        # What was saved opens again as the same document.
        status, again = s.request("POST", "/api/open", {"name": "saved.svg", "content": saved}, token=token)
        self.assertEqual(status, 200, again)
        self.assertEqual(objects(again["state"], "Front"), ["right", "left", "rect#93a07a"])
        # An uploaded drawing is in no file a replay could name: refused with the reason, nothing written.
        status, data = s.request("GET", "/api/replay", token=token)
        self.assertEqual(status, 409, data)
        self.assertIn("pellistra-host play DRAWING.svg", data["error"])
        s.request("POST", "/api/end", {}, token=token)

    def test_answers_leave_out_what_the_page_holds_and_the_picture_is_fetched_once(self):
        """An answer leaves out the layers when the request's "known" is the docVersion now; a change brings them.
        The picture comes with an ETag, uncompressed, and again only when what it shows changed."""
        s = self.server
        token, _ = s.session()
        with open(LAYERS_SVG) as f:
            status, data = s.request("POST", "/api/open", {"name": "layers.svg", "content": f.read()}, token=token)
        self.assertEqual(status, 200, data)
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        status, data = s.request("GET", "/api/state", token=token)
        v = data["state"]["docVersion"]

        def picture(tag=None):
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
            h = {"Host": "127.0.0.1:%d" % s.port, "X-Pellistra-Session": token, "Accept-Encoding": "gzip, deflate, br"}
            if tag:
                h["If-None-Match"] = tag
            c.request("GET", "/api/picture", headers=h)
            r = c.getresponse()
            body = r.read().decode()
            c.close()
            return r.status, r.getheader("ETag"), r.getheader("Content-Encoding"), body

        code, tag, encoding, first = picture()
        self.assertEqual((code, encoding), (200, None))
        self.assertTrue(tag)
        self.assertEqual(picture(tag)[0], 304)
        # (what is sent, known, the document in the answer: whole "layers", "changes" since known or none, the
        # picture changed)
        for what, path, body, known, layers, repainted in [
                ("a move, page up to date", "/api/events", {"events": [{"type": "move", "x": 9, "y": 9}]}, v, None, False),
                ("a move, page behind", "/api/events", {"events": [{"type": "move", "x": 9, "y": 9}]}, v - 1, "layers", False),
                ("a move, no known", "/api/events", {"events": [{"type": "move", "x": 9, "y": 9}]}, None, "layers", False),
                ("a pick: the selection", "/api/events", {"events": [{"type": "down", "x": ON_C[0], "y": ON_C[1]},
                                                                     {"type": "up", "x": ON_C[0], "y": ON_C[1]}]}, v, "changes", False),
                ("placing it below: the order", "/api/events", {"events": [
                    {"type": "down", "x": ON_B[0], "y": ON_B[1], "keys": ["placement"]},
                    {"type": "up", "x": ON_B[0], "y": ON_B[1], "keys": ["placement"]}]}, None, "layers", True),
                ("hiding a layer", "/api/layer", {"name": "Back", "visible": False}, None, "layers", True)]:
            with self.subTest(what):
                status, data = s.request("GET", "/api/state", token=token)
                now = data["state"]["docVersion"]
                if known is not None:
                    body = dict(body, known=now if known == v else now - 1)
                status, data = s.request("POST", path, body, token=token)
                self.assertEqual(status, 200, data)
                self.assertEqual("layers" in data["state"], layers == "layers", what)
                self.assertEqual("changes" in data["state"], layers == "changes", what)
                self.assertEqual("selection" in data["state"], layers is not None, what)
                code, new_tag, _, text = picture(tag)
                self.assertEqual(code, 200 if repainted else 304, what)
                if repainted:
                    self.assertNotEqual(new_tag, tag)
                    tag = new_tag
        # Hidden since read: the layer's element is left out of the picture, not of what a save writes.
        self.assertIn('id="sky"', first)
        self.assertNotIn('id="sky"', text)
        self.assertIn('id="sky"', s.request("GET", "/api/save", token=token)[1])
        s.request("POST", "/api/end", {}, token=token)

    def test_changes_are_told_from_a_recent_version_and_the_whole_state_from_an_old_one(self):
        """Nine layer visibility toggles: a page one or two versions behind is told the layer's flags alone (its
        objects unchanged, so not listed); one nine behind, past what the session keeps, gets the layers whole."""
        s = self.server
        token, _ = s.session()
        with open(LAYERS_SVG) as f:
            s.request("POST", "/api/open", {"name": "layers.svg", "content": f.read()}, token=token)
        versions = [s.request("GET", "/api/state", token=token)[1]["state"]["docVersion"]]
        for i in range(9):
            status, data = s.request("POST", "/api/layer", {"name": "Back", "visible": i % 2 == 1}, token=token)
            self.assertEqual(status, 200, data)
            versions.append(data["state"]["docVersion"])
        self.assertEqual(len(set(versions)), 10)
        move = {"events": [{"type": "move", "x": 9, "y": 9}]}
        for what, known, told in [("one behind", versions[-2], "changes"), ("two behind", versions[-3], "changes"),
                                  ("nine behind", versions[0], "layers")]:
            with self.subTest(what):
                status, data = s.request("POST", "/api/events", dict(move, known=known), token=token)
                self.assertEqual(status, 200, data)
                st = data["state"]
                self.assertEqual([k for k in ("layers", "changes") if k in st], [told], what)
                if told == "changes":
                    back = st["changes"]["layers"]
                    self.assertEqual(st["changes"]["from"], known)
                    self.assertEqual(st["changes"]["objects"], [])
                    # two behind: Back was hidden then shown again, so nothing of it changed (Back is a locked layer)
                    self.assertEqual(back, [{"index": back[0]["index"], "locked": True, "visible": False}] if known == versions[-2] else [])
        s.request("POST", "/api/end", {}, token=token)

    def test_the_picture_shows_layers_as_the_panel_has_them(self):
        """Hidden or shown by the user: a layer of the drawing's own element, or objects directly under the root."""
        s = self.server
        token, _ = s.session()
        loose = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" '
                 'viewBox="0 0 100 100">\n  <rect id="under" x="0" y="0" width="50" height="50"/>\n'
                 '  <g inkscape:groupmode="layer" id="L1" inkscape:label="Top">\n    <rect id="top" x="50" y="50" width="9" height="9"/>\n  </g>\n</svg>\n')
        with open(LAYERS_SVG) as f:
            layers = f.read()
        # (drawing, layer, visible, in the picture, not in it)
        for what, text, name, visible, present, absent in [
                ("a layer element hidden", layers, "Front", False, ['id="sky"'], ['id="layer3"', 'id="a"']),
                ("a hidden layer shown", layers, "Hidden", True, ['id="ghost"', 'id="layer2" inkscape:label="Hidden" style="display:inline"'], ["display:none\""]),
                ("objects under the root hidden", loose, None, False, ['id="top"'], ['id="under"'])]:
            with self.subTest(what):
                status, data = s.request("POST", "/api/open", {"name": "x.svg", "content": text}, token=token)
                self.assertEqual(status, 200, data)
                if name is None:
                    name = [l["name"] for l in data["state"]["layers"] if l["name"] != "Top"][0]
                status, data = s.request("POST", "/api/layer", {"name": name, "visible": visible}, token=token)
                self.assertEqual(status, 200, data)
                _, shown = board_drawing(self, s, token)
                for p in present:
                    self.assertIn(p, shown)
                for p in absent:
                    self.assertNotIn(p, shown)
                self.assertEqual(s.request("GET", "/api/save", token=token)[1], text)  # a save keeps the file's own
        s.request("POST", "/api/end", {}, token=token)

    def test_undo_and_redo_give_the_state_or_409_and_the_saved_drawing_follows(self):
        s = self.server
        token, _ = s.session()
        for op in ("undo", "redo"):
            status, data = s.request("POST", "/api/" + op, token=token)
            self.assertEqual(status, 409, data)
            self.assertEqual(data["error"], "nothing to " + op)
            self.assertIsNone(data["state"]["history"][op])
        with open(LAYERS_SVG) as f:
            original = f.read()
        status, data = s.request("POST", "/api/open", {"name": "layers.svg", "content": original}, token=token)
        self.assertEqual(status, 200, data)
        arranged = arrange_right_below_left(self, s, token)
        self.assertEqual(arranged["history"], {"undo": "Arrange Tool", "redo": None, "done": ["Arrange Tool"],
                                               "undone": []})
        status, moved = s.request("GET", "/api/save", token=token)
        status, data = s.request("POST", "/api/undo", token=token)
        self.assertEqual(status, 200, data)
        st = data["state"]
        self.assertEqual(objects(st, "Front"), ["left", "right", "rect#93a07a"])
        self.assertEqual(st["lastMessage"]["label"], "AI Notifier / AI Notify")  # the module is told
        self.assertEqual(st["history"], {"undo": None, "redo": "Arrange Tool", "done": [], "undone": ["Arrange Tool"]})
        status, saved = s.request("GET", "/api/save", token=token)
        self.assertEqual(saved, original)  # every step undone: the drawing's own bytes
        status, data = s.request("POST", "/api/redo", {"ignored": True}, token=token)
        self.assertEqual(status, 200, data)
        self.assertEqual(objects(data["state"], "Front"), ["right", "left", "rect#93a07a"])
        status, saved = s.request("GET", "/api/save", token=token)
        self.assertEqual(saved, moved)
        # A Layers-panel edit is a step; while a question is open undo is refused and nothing changes.
        status, data = s.request("POST", "/api/layer", {"name": "Front", "locked": True}, token=token)
        self.assertEqual(data["state"]["history"]["undo"], "Layer Lock")
        s.request("POST", "/api/tool", {"name": "Lock"}, token=token)
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": ON_C[0], "y": ON_C[1]}]},
                                 token=token)
        self.assertEqual(data["state"]["modal"]["text"], "Layer is locked. Do you want to unlock it?")
        status, data = s.request("POST", "/api/undo", token=token)
        self.assertEqual(status, 409, data)
        self.assertIn("answer", data["error"])
        self.assertTrue([l for l in data["state"]["layers"] if l["name"] == "Front"][0]["locked"])
        status, data = s.request("POST", "/api/answer", {"button": "no"}, token=token)
        self.assertEqual(status, 200, data)
        status, data = s.request("POST", "/api/undo", token=token)
        self.assertEqual(status, 200, data)
        self.assertFalse([l for l in data["state"]["layers"] if l["name"] == "Front"][0]["locked"])
        self.assertEqual(data["state"]["history"]["redo"], "Layer Lock")
        s.request("POST", "/api/end", {}, token=token)

    def test_a_bad_svg_drawing_is_refused_with_the_readers_message(self):
        s = self.server
        token, _ = s.session()
        with open(LAYERS_SVG) as f:
            status, data = s.request("POST", "/api/open", {"name": "layers.svg", "content": f.read()}, token=token)
        self.assertEqual(status, 200, data)
        before = data["state"]
        cases = [
            ("XML cut short", "<svg xmlns='http://www.w3.org/2000/svg'>\n<rect", "bad.svg:"),
            ("not an SVG root", "<html xmlns='http://www.w3.org/1999/xhtml'/>", "bad.svg"),
            ("a coordinate beyond the limits", "<svg xmlns='http://www.w3.org/2000/svg'>\n<rect width='1e300' height='1'/>\n</svg>",
             "bad.svg:2:"),
        ]
        for what, content, message in cases:
            with self.subTest(what):
                status, data = s.request("POST", "/api/open", {"name": "bad.svg", "content": content}, token=token)
                self.assertEqual(status, 400, data)
                self.assertIn(message, data["error"])
                self.assertEqual(data["state"]["layers"], before["layers"])
                self.assertEqual(data["state"]["saveAs"], "layers.svg")
        arrange_right_below_left(self, s, token)  # the session goes on with its drawing
        status, saved = s.request("GET", "/api/save", token=token)
        self.assertLess(saved.index('id="right"'), saved.index('id="left"'))
        s.request("POST", "/api/end", {}, token=token)

    def test_an_svg_drawing_with_faults_renderers_draw_around_opens_and_says_what_was_skipped(self):
        s = self.server
        token, _ = s.session()
        content = ("<svg xmlns='http://www.w3.org/2000/svg'>\n<path id='p' d='M0 0 H10 V10 L x'/>\n"
                   "<rect id='r' transform='qwe' width='5' height='5'/>\n</svg>")
        status, data = s.request("POST", "/api/open", {"name": "odd.svg", "content": content}, token=token)
        self.assertEqual(status, 200, data)
        self.assertEqual(objects(data["state"], "Layer 1"), ["p", "r"])
        skipped = data["state"]["skipped"]
        self.assertEqual(len(skipped), 2, skipped)
        self.assertTrue(skipped[0].startswith("odd.svg:2: path data"), skipped)
        self.assertTrue(skipped[1].startswith("odd.svg:3: transform \"qwe\""), skipped)
        s.request("POST", "/api/end", {}, token=token)

    def test_two_sessions_do_not_see_each_other(self):
        s = self.server
        a, _ = s.session()
        b, fresh = s.session()
        s.request("POST", "/api/tool", {"name": "Lock Tool"}, token=a)
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 330, "y": 285}]}, token=a)
        self.assertEqual(data["state"]["tool"], "Lock Tool")
        locked_a = [o["name"] for o in data["state"]["layers"][1]["objects"] if o["locked"]]
        self.assertEqual(locked_a, ["Green bar"])
        status, other = s.request("GET", "/api/state", token=b)
        other = other["state"]
        self.assertIsNone(other["tool"])
        self.assertEqual(other["layers"], fresh["layers"])
        self.assertNotEqual(other["session"]["pid"], data["state"]["session"]["pid"])
        for t in (a, b):
            s.request("POST", "/api/end", {}, token=t)

    def test_a_crashed_session_ends_alone(self):
        s = self.server
        a, state = s.session()
        b, _ = s.session()
        os.kill(state["session"]["pid"], signal.SIGSEGV)
        status, data = s.request("POST", "/api/tool", {"name": "Arrange"}, token=a)
        self.assertEqual(status, 200)
        self.assertTrue(data["state"]["session"]["ended"])
        # Ended on the signal, or, in a sanitizer build, by the sanitizer's report of it.
        self.assertRegex(data["state"]["session"]["violation"], r"the session's process ended: it (ended on signal 11|exited)")
        status, data = s.request("POST", "/api/tool", {"name": "Arrange"}, token=a)
        self.assertEqual(status, 409)
        self.assertIn("ended", data["error"])
        status, data = s.request("POST", "/api/tool", {"name": "Arrange"}, token=b)
        self.assertEqual((status, data["state"]["tool"]), (200, "Arrange Tool"))
        for t in (a, b):
            s.request("POST", "/api/end", {}, token=t)


    def test_the_calls_panel_shows_each_messages_own_calls(self):
        s = self.server
        token, _ = s.session()
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        steps = [
            ("a move over an object", [{"type": "move", "x": 100, "y": 280}], "Track Cursor"),
            ("the button pressed on it", [{"type": "down", "x": 100, "y": 280}], "Mouse Down"),
            ("a drag", [{"type": "move", "x": 110, "y": 285}], "Mouse Drag"),
            ("the button let go", [{"type": "up", "x": 110, "y": 285}], "Mouse Up"),
            ("a move over empty canvas", [{"type": "move", "x": 620, "y": 30}], "Track Cursor"),
            ("two moves in one request", [{"type": "move", "x": 40, "y": 100}, {"type": "move", "x": 330, "y": 285}],
             "Track Cursor"),
        ]
        seen = []
        for what, events, label in steps:
            with self.subTest(what):
                status, data = s.request("POST", "/api/events", {"events": events}, token=token)
                self.assertEqual(status, 200, data)
                last = data["state"]["lastMessage"]
                self.assertIn(label, last["label"])
                status, calls = s.request("GET", "/api/calls", token=token)
                self.assertEqual(status, 200)
                self.assertGreater(len(calls["calls"]), 0)
                self.assertEqual(len(calls["calls"]), last["callCount"])
                self.assertNotIn(last["number"], seen)
                seen.append(last["number"])
        s.request("POST", "/api/end", {}, token=token)

    def test_json_answers_go_out_uncompressed_to_a_browser(self):
        """A browser accepts Brotli and gzip; compressing a pointer move's 2 KB answer cost more than the move."""
        s = self.server
        token, _ = s.session()
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        for what, method, path, body in [("a move", "POST", "/api/events", {"events": [{"type": "move", "x": 9, "y": 9}]}),
                                         ("the state", "GET", "/api/state", None),
                                         ("an error", "GET", "/api/state?x", None)]:
            with self.subTest(what):
                c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
                h = {"Host": "127.0.0.1:%d" % s.port, "X-Pellistra-Session": token if what != "an error" else "nope",
                     "Accept-Encoding": "gzip, deflate, br", "Content-Type": "application/json"}
                c.request(method, path, body=json.dumps(body) if body is not None else None, headers=h)
                r = c.getresponse()
                data = r.read()
                self.assertIsNone(r.getheader("Content-Encoding"))
                self.assertTrue(r.getheader("Content-Type").startswith("application/json"))
                json.loads(data)
                c.close()
        s.request("POST", "/api/end", {}, token=token)

    def test_connections_kept_open_do_not_hold_up_a_new_one(self):
        """Browsers keep their connections open, idle ones too: twenty tabs' worth of them, and one more is served
        at once (not once an idle one has timed out, 5 s later)."""
        s = self.server
        kept = []
        try:
            for n in range(81):
                c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
                t0 = time.perf_counter()
                c.request("GET", "/api/health", headers={"Host": "127.0.0.1:%d" % s.port})
                r = c.getresponse()
                r.read()
                took = time.perf_counter() - t0
                self.assertEqual(r.status, 200)
                self.assertLess(took, 2.0, "connection %d waited %.1f s for its first answer" % (n + 1, took))
                kept.append(c)
        finally:
            for c in kept:
                c.close()

    def test_a_long_session_does_not_grow(self):
        """Two thousand pointer moves (half a minute at 60 Hz): the session's process keeps its size, and each
        answer says how long the session took over it."""
        s = self.server
        token, state = s.session()
        pid = state["session"]["pid"]
        # clang links the sanitizers' runtime into the program itself, gcc as a library of its own.
        with open("/proc/%d/maps" % pid) as f:
            maps = f.read()
        with open("/proc/%d/exe" % pid, "rb") as f:
            program = f.read()
        if "libasan" in maps or "libtsan" in maps or b"AddressSanitizer" in program:
            self.skipTest("a sanitizer holds freed memory back: the process's size says nothing here")
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
        h = {"Host": "127.0.0.1:%d" % s.port, "X-Pellistra-Session": token, "Content-Type": "application/json"}

        def move(i):
            body = {"events": [{"type": "move", "x": 40 + (i * 7) % 560, "y": 100 + (i * 53) % 260}]}
            t0 = time.perf_counter()
            c.request("POST", "/api/events", body=json.dumps(body), headers=h)
            r = c.getresponse()
            r.read()
            took = (time.perf_counter() - t0) * 1000
            self.assertEqual(r.status, 200)
            m = re.fullmatch(r"session;dur=([0-9]+\.[0-9]{3})", r.getheader("Server-Timing") or "")
            self.assertIsNotNone(m, r.getheader("Server-Timing"))
            self.assertLessEqual(float(m.group(1)), took)
        c.request("POST", "/api/tool", body=json.dumps({"name": "Arrange"}), headers=h)
        c.getresponse().read()
        for i in range(200):  # the allocator's and the state's own first growth
            move(i)
        before = rss_kb(pid)
        for i in range(2000):
            move(i)
        grown = rss_kb(pid) - before
        # Every move's host calls kept would be some 30 KB a move, 60 MB here.
        self.assertLess(grown, 12 * 1024, "the session's process grew by %d kB over 2,000 moves" % grown)
        c.close()
        s.request("POST", "/api/end", {}, token=token)



class PlaySvgStart(unittest.TestCase):
    """`pellistra-host play DRAWING.svg`: every session starts from the drawing, and its replay names the file."""

    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, LAYERS_SVG, MODULE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_the_session_replays_on_the_drawing_file(self):
        s = self.server
        token, st = s.session()
        self.assertEqual(objects(st, "Front"), ["left", "right", "rect#93a07a"])
        self.assertEqual(st["saveAs"], "layers.svg")
        arrange_right_below_left(self, s, token)
        status, text = s.request("GET", "/api/replay", token=token)
        self.assertEqual(status, 200, text)
        self.assertEqual(text.splitlines()[1], "drawing " + os.path.abspath(LAYERS_SVG))
        assert_replay_plays(self, HOST_EXE, MODULE, text)
        s.request("POST", "/api/end", {}, token=token)


class PlaySessionLimit(unittest.TestCase):
    """`--max-sessions 2`: two sessions run at once, a third page is refused until one of them has ended."""

    def test_the_limit_holds_at_its_edge(self):
        s = PlayServer(HOST_EXE, DRAWING, MODULE, extra=("--max-sessions", "2"))
        try:
            a, _ = s.session()
            b, _ = s.session()
            status, data = s.request("POST", "/api/session", {})
            self.assertEqual(status, 503, data)
            self.assertIn("too many sessions at once (2)", data["error"])
            status, _ = s.request("POST", "/api/end", {}, token=a)
            self.assertEqual(status, 200)
            status, data = s.request("GET", "/api/state", token=a)  # an ended session answers to its token no more
            self.assertEqual(status, 401, data)
            # An ending session counts until its process has gone: then there is room for one more.
            deadline = time.monotonic() + 15
            while True:
                status, data = s.request("POST", "/api/session", {})
                if status != 503 or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertEqual(status, 200, data)
            c = data["token"]
            for t in (b, c):
                s.request("POST", "/api/end", {}, token=t)
        finally:
            s.stop()


class PlayLayersOfOneName(unittest.TestCase):
    """A drawing whose three layers are all labelled "Layer 1": the page names each by the word that tells it apart,
    the Layers panel's own edits reach the layer meant, and the session replays as a scenario."""
    SAME_NAMES_SVG = os.path.join(os.path.dirname(LAYERS_SVG), "same_names.svg")

    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, cls.SAME_NAMES_SVG, MODULE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_each_layer_is_told_apart_and_the_session_replays(self):
        s = self.server
        token, st = s.session()
        self.assertEqual([(l["name"], l["ref"], l["locked"]) for l in st["layers"]],
                         [("Layer 1", "layer1", False), ("Layer 1", "g2", True), ("Layer 1", "(layer 3)", False)])
        status, data = s.request("POST", "/api/layer", {"name": "g2", "locked": False}, token=token)
        self.assertEqual(status, 200, data)
        status, data = s.request("POST", "/api/layer", {"name": "(layer 3)", "visible": False}, token=token)
        self.assertEqual(status, 200, data)
        self.assertEqual([(l["ref"], l["locked"], l["visible"]) for l in data["state"]["layers"]],
                         [("layer1", False, True), ("g2", False, True), ("(layer 3)", False, False)])
        status, data = s.request("POST", "/api/layer", {"name": "Layer 1", "locked": True}, token=token)
        self.assertEqual(status, 400, data)  # the shared name alone is no layer
        status, text = s.request("GET", "/api/replay", token=token)
        self.assertEqual(status, 200, text)
        self.assertIn('user unlock-layer g2', text)
        self.assertIn('expect layer "(layer 3)" editable hidden', text)
        assert_replay_plays(self, HOST_EXE, MODULE, text)
        s.request("POST", "/api/end", {}, token=token)


class PlayPageGone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, DRAWING, MODULE, idle=2)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_a_session_in_use_is_not_ended_as_idle(self):
        """Requests every quarter of a second for twice the idle time (2 s): each keeps the session."""
        s = self.server
        token, _ = s.session()
        t0 = time.monotonic()
        for i in range(16):
            status, data = s.request("GET", "/api/state", token=token)
            self.assertEqual(status, 200, "request %d, %.1f s in: %s" % (i + 1, time.monotonic() - t0, data))
            time.sleep(0.25)
        s.request("POST", "/api/end", {}, token=token)

    def test_a_page_gone_during_a_question_leaves_nothing_behind(self):
        s = self.server
        # The server's own threads (its pool, the reaper, the signal waiter) once it has served a session.
        warm, _ = s.session()
        s.request("POST", "/api/end", {}, token=warm)
        self.assertTrue(wait_until(lambda: not children_of(s.proc.pid), 10), "a session still runs")
        time.sleep(0.5)
        threads = threads_of(s.proc.pid)
        token, state = s.session()
        pid = state["session"]["pid"]
        self.assertEqual(children_of(s.proc.pid), [pid])
        s.request("POST", "/api/tool", {"name": "Lock"}, token=token)
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 60}]}, token=token)
        self.assertEqual(data["state"]["modal"]["kind"], "question")
        self.assertEqual(data["state"]["modal"]["text"], "Layer is locked. Do you want to unlock it?")
        # The page goes without answering: after the idle time (2 s here) the question takes its default, the
        # module finishes its call and quits, and the process is gone, reaped.
        self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % pid), 15), "the session's process is still there")
        self.assertEqual(children_of(s.proc.pid), [])
        self.assertTrue(wait_until(lambda: threads_of(s.proc.pid) == threads, 5),
                        "threads: %d before, %d after" % (threads, threads_of(s.proc.pid)))
        self.assertTrue(wait_until(lambda: any("play session %d: the page has gone; \"Layer is locked. Do you want to "
                                               "unlock it?\" takes its default answer, yes" % pid in l
                                               for l in s.stderr_lines), 5), s.stderr_lines)
        self.assertTrue(any(l == "play session %d: ended" % pid for l in s.stderr_lines), s.stderr_lines)
        status, data = s.request("GET", "/api/state", token=token)
        self.assertEqual(status, 401)


if __name__ == "__main__":
    HOST_EXE = sys.argv[1]
    DRAWING = sys.argv[2]
    rest = sys.argv[3:]
    if rest[:1] == ["--module"]:
        MODULE = rest[1]
        rest = rest[2:]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
