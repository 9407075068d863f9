"""The play server's API: who it serves, what it refuses, sessions kept apart, and sessions that end.

Run: /usr/bin/python3 tests/play/test_api.py BUILD/bin/pellistra-host DRAWING [--module PATH]
"""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from playserver import PlayServer, children_of, threads_of, wait_until  # noqa: E402

HOST_EXE = None
DRAWING = None
MODULE = None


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
        for token in (None, "0" * 64, "../../etc/passwd"):
            with self.subTest(token=token):
                status, data = self.server.request("GET", "/api/state", token=token)
                self.assertEqual(status, 401)
                self.assertIn("session", data["error"])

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
            ("a good event before a bad one", "/api/events",
             b'{"events": [{"type": "down", "x": 260, "y": 180}, {"type": "down", "x": null, "y": 1}]}', "event 2"),
            ("an unknown key", "/api/events", b'{"events": [{"type": "move", "x": 1, "y": 1, "keys": ["ctrl"]}]}', "unknown key"),
            ("an unknown tool", "/api/tool", b'{"name": "Lasso"}', "unknown tool"),
            ("a tool that is not a name", "/api/tool", b'{"name": 7}', "tool's name"),
            ("an unknown menu item", "/api/menu", b'{"item": "Format C:"}', "no menu item"),
            ("an unknown layer", "/api/layer", b'{"name": "Nope", "locked": true}', "no layer"),
            ("a lock that is not true or false", "/api/layer", b'{"name": "Shapes", "locked": "yes"}', "true or false"),
            ("an answer with nothing asked", "/api/answer", b'{"button": "yes"}', "nothing is waiting"),
            ("a drawing with a mistake", "/api/open", b'{"name": "x.scn", "content": "layer A\\n  rect B 1 2 three 4\\n"}', "x.scn:2"),
            ("an SVG drawing (not yet)", "/api/open", b'{"name": "x.svg", "content": "<svg xmlns=\\"http://www.w3.org/2000/svg\\"/>"}', "SVG"),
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
        # ... and it goes on: the second click moves the red square above the blue circle.
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 260, "y": 180}]}, token=token)
        self.assertEqual(objects(data["state"], "Shapes")[:2], ["Blue circle", "Red square"])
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



class PlayPageGone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, DRAWING, MODULE, idle=2)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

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
