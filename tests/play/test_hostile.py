"""The play server against hostile local clients: deep JSON, bursts of sessions, slow connections, large bodies,
values that would write lines of their own into the replay, control characters in paths, and a stop with a
stuck session.

Run: /usr/bin/python3 tests/play/test_hostile.py BUILD/bin/pellistra-host DRAWING [--module PATH]
"""
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from playserver import PlayServer, children_of, wait_until  # noqa: E402

HOST_EXE = None
DRAWING = None
MODULE = None
REQUEST_SECONDS = 3  # the servers here wait this long for a request to arrive whole


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(l for l in f if l.startswith("VmRSS:")).split()[1])


def sanitized(pid):
    """Whether the process runs under a sanitizer (whose allocator holds freed memory back)."""
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    with open("/proc/%d/exe" % pid, "rb") as f:
        program = f.read()
    return "libasan" in maps or "libtsan" in maps or b"AddressSanitizer" in program


def raw_request(port, data, source="127.0.0.1", timeout=10):
    """The raw answer to raw request bytes on a connection of its own (b"" when the server closed it unanswered)."""
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.sendall(data)
    out = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            out += b
    except (ConnectionResetError, socket.timeout):
        pass
    s.close()
    return out


def deep(levels, inner="0"):
    return "[" * levels + inner + "]" * levels


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        cls.server = PlayServer(HOST_EXE, DRAWING, MODULE,
                                extra=["--max-sessions", "6", "--request-timeout", str(REQUEST_SECONDS)])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def alive(self):
        status, data = self.server.request("GET", "/api/health")
        self.assertEqual((status, data), (200, {"ok": True}), "the server no longer answers")

    def test_json_nested_too_deep_is_refused_and_the_session_goes_on(self):
        s = self.server
        token, _ = s.session()
        s.request("POST", "/api/tool", {"name": "Arrange"}, token=token)
        status, before = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}, token=token)
        self.assertEqual(before["state"]["selection"], ["Red square"])
        deeper = "nests deeper than 32 levels"
        cases = [
            ("80,000 arrays inside an object", "/api/events", '{"events": %s}' % deep(80000), deeper),
            ("objects inside an event's keys", "/api/events",
             '{"events": [{"type": "move", "x": 1, "y": 1, "keys": %s}]}' % deep(5000, '{"a":' * 5000 + "0" + "}" * 5000),
             deeper),
            ("a value one level past the limit", "/api/layer", '{"name": "Shapes", "locked": %s}' % deep(32), deeper),
            ("arrays only", "/api/tool", deep(80000), deeper),
            ("100,000 small values in a list", "/api/events", '{"events": [%s]}' % ",".join(["0"] * 100000),
             "holds more than 100000 values"),
        ]
        for what, path, body, message in cases:
            with self.subTest(what):
                status, data = s.request("POST", path, raw=body.encode(), token=token)
                self.assertEqual(status, 400, data)
                self.assertIn(message, data["error"])
                self.alive()
        # Brackets inside a string are text, not depth: the name is looked up (and not found).
        status, data = s.request("POST", "/api/layer", {"name": "[" * 100, "locked": True}, token=token)
        self.assertEqual((status, data["error"]), (400, 'no layer "%s"' % ("[" * 100)))
        status, after = s.request("GET", "/api/state", token=token)
        for key in ("layers", "selection", "cursor", "tool", "docVersion"):
            self.assertEqual(after["state"][key], before["state"][key], key)
        status, data = s.request("POST", "/api/events", {"events": [{"type": "down", "x": 260, "y": 180}]}, token=token)
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=token)

    def test_a_body_is_passed_on_as_one_request_of_its_route(self):
        """The body goes to the session as it came, with the route's own op: an op of the body's, or line breaks
        between its values, make no other request of it."""
        s = self.server
        token, st = s.session()
        cases = [
            ("an op of the body's first", b'{"op": "quit", "name": "Arrange"}', "Arrange Tool"),
            ("an op of the body's last", b'{"name": "Lock", "op": "quit"}', "Lock Tool"),
            ("line breaks between the values", b'{\n"name":\r\n"Arrange"\n}\n\n', "Arrange Tool"),
            ("a second request after a line break", b'{"name": "Lock"}\n{"op": "quit"}', None),
        ]
        for what, raw, tool in cases:
            with self.subTest(what):
                status, data = s.request("POST", "/api/tool", raw=raw, token=token)
                if tool is None:
                    self.assertEqual((status, data["error"]), (400, "the body is not valid JSON"))
                else:
                    self.assertEqual((status, data["state"]["tool"]), (200, tool), data)
        status, data = s.request("GET", "/api/state", token=token)
        self.assertEqual((status, data["state"]["session"]["ended"]), (200, False))
        s.request("POST", "/api/end", {}, token=token)

    def test_the_worker_refuses_json_nested_too_deep_on_its_pipe(self):
        args = [HOST_EXE, "play-worker", "--drawing", DRAWING] + (["--module", MODULE] if MODULE else [])
        w = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(w.stdout.readline().startswith(b"200 "))
            w.stdin.write(b'{"op": "tool", "name": "Arrange"}\n')
            w.stdin.flush()
            self.assertTrue(w.stdout.readline().startswith(b"200 "))
            # An unknown key is written out again in the refusal: nested deep, that recursion overflowed the stack.
            bad = '{"op": "events", "events": [{"type": "move", "x": 1, "y": 1, "keys": [%s]}]}' % deep(100000)
            w.stdin.write(bad.encode() + b"\n")
            w.stdin.flush()
            reply = w.stdout.readline()
            self.assertTrue(reply.startswith(b"400 "), reply[:200])
            self.assertIn(b"nests deeper than 32 levels", reply)
            w.stdin.write(b'{"op": "events", "events": [' + b"0," * 100000 + b'0]}\n')
            w.stdin.flush()
            reply = w.stdout.readline()
            self.assertTrue(reply.startswith(b"400 "), reply[:200])
            self.assertIn(b"holds more than 100000 values", reply)
            w.stdin.write(b'{"op": "state"}\n')
            w.stdin.flush()
            reply = w.stdout.readline()
            self.assertTrue(reply.startswith(b"200 "), reply[:200])
            self.assertEqual(json.loads(reply[4:])["state"]["tool"], "Arrange Tool")
        finally:
            w.stdin.close()
            w.wait(timeout=30)
            w.stdout.close()

    def test_a_burst_of_sessions_never_passes_the_cap(self):
        s = self.server
        results = []
        most = [0]
        go = threading.Event()
        done = threading.Event()

        def ask():
            go.wait()
            results.append(s.request("POST", "/api/session", {}))

        def watch():
            while not done.is_set():
                most[0] = max(most[0], len(children_of(s.proc.pid)))
                time.sleep(0.005)
        threads = [threading.Thread(target=ask) for _ in range(40)]
        watcher = threading.Thread(target=watch)
        for t in threads:
            t.start()
        watcher.start()
        go.set()
        for t in threads:
            t.join()
        done.set()
        watcher.join()
        started = [d["token"] for st, d in results if st == 200]
        self.assertLessEqual(most[0], 6, "%d worker processes at once" % most[0])
        self.assertLessEqual(len(started), 6)
        self.assertGreaterEqual(len(started), 1)
        self.assertEqual(sorted({st for st, _ in results}), [200, 503])
        for st, d in results:
            if st == 503:
                self.assertIn("too many sessions at once (6)", d["error"])
        for t in started:
            s.request("POST", "/api/end", {}, token=t)
        # Ended sessions give their places back once their processes have gone.
        self.assertTrue(wait_until(lambda: not children_of(s.proc.pid), 15))
        token, _ = s.session()
        s.request("POST", "/api/end", {}, token=token)

    def test_dripping_connections_do_not_starve_a_session(self):
        """More connections than the server has threads, each sending a byte now and then, from three addresses;
        meanwhile a page's session is served as usual. Past its bound an address is refused; past the time a
        request has to arrive, the dripping connections are answered 408 and closed."""
        s = self.server
        drips = []
        try:
            for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
                for _ in range(200):
                    c = socket.socket()
                    c.bind((source, 0))
                    c.connect(("127.0.0.1", s.port))
                    c.send(b"G")
                    drips.append(c)
            started = time.time()
            token, _ = s.session()
            for body_path in [("POST", "/api/tool", {"name": "Arrange"}),
                              ("POST", "/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]}),
                              ("GET", "/api/state", None), ("GET", "/play.js", None)]:
                t0 = time.time()
                for c in drips[::7]:
                    c.send(b"E")
                status, data = s.request(*body_path, token=token)
                self.assertEqual(status, 200, body_path)
                self.assertLess(time.time() - t0, 2.0, "%s waited %.1f s" % (body_path[1], time.time() - t0))
            self.assertLess(time.time() - started, REQUEST_SECONDS, "the test took too long to show anything")
            # One address holds at most 256 connections: the 57th more from 127.0.0.2 is refused at once.
            more = []
            answer = b""
            for _ in range(57):
                c = socket.socket()
                c.settimeout(5)
                c.bind(("127.0.0.2", 0))
                c.connect(("127.0.0.1", s.port))
                more.append(c)
            answer = more[-1].recv(4096)
            self.assertTrue(answer.startswith(b"HTTP/1.1 503 "), answer)
            self.assertIn(b"as many as one client may", answer)
            for c in more:
                c.close()
            # Past the time a request has to arrive, every dripping connection is answered and closed.
            drips[0].settimeout(REQUEST_SECONDS + 5)
            answer = b""
            while True:
                b = drips[0].recv(4096)
                if not b:
                    break
                answer += b
            self.assertTrue(answer.startswith(b"HTTP/1.1 408 "), answer)
            self.assertIn(b"did not arrive whole within %d s" % REQUEST_SECONDS, answer)
            status, data = s.request("GET", "/api/state", token=token)
            self.assertEqual(status, 200)
            s.request("POST", "/api/end", {}, token=token)
        finally:
            for c in drips:
                c.close()

    def test_bodies_read_at_once_are_bounded(self):
        """A 40 MB body held open while a second one comes: the second is refused at once (503, before its body is
        read), the first is served, and the server's memory does not grow by many times the body."""
        s = self.server
        token, _ = s.session()
        baseline = rss_kb(s.proc.pid)
        body = b'{"name": "' + b"x" * (40 * 1024 * 1024) + b'", "locked": true}'
        head = ("POST /api/layer HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Pellistra-Session: %s\r\nContent-Type: "
                "application/json\r\nContent-Length: %d\r\n\r\n" % (s.port, token, len(body))).encode()
        first = socket.socket()
        first.settimeout(60)
        first.connect(("127.0.0.1", s.port))
        first.sendall(head + body[:-10])
        time.sleep(0.3)  # the first body is being read
        answer = raw_request(s.port, head + body)
        self.assertTrue(answer.startswith(b"HTTP/1.1 503 "), answer[:200])
        self.assertIn(b"as many request bodies as it holds at once (64 MB)", answer)
        first.sendall(body[-10:])
        answer = b""
        while b"\r\n\r\n" not in answer or len(answer) < answer.index(b"\r\n\r\n") + 10:
            answer += first.recv(65536)
        first.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer[:200])  # no such layer
        grown = rss_kb(s.proc.pid) - baseline
        if not sanitized(s.proc.pid):
            self.assertLess(grown, 300 * 1024, "the server grew by %d MB for one 40 MB body" % (grown // 1024))
        # Past the limit of one body: 413, as before, the body unread.
        answer = raw_request(s.port, ("POST /api/layer HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n"
                                      % (s.port, 51 * 1024 * 1024)).encode())
        self.assertTrue(answer.startswith(b"HTTP/1.1 413 "), answer[:200])
        status, data = s.request("GET", "/api/state", token=token)
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=token)

    def test_a_body_of_many_small_values_does_not_grow_the_session(self):
        """48 MB of zeros in a list: refused before anything parses it, so the session's process keeps its size
        (parsed, it grew by some 600 MB, and kept 450 MB)."""
        s = self.server
        token, st = s.session()
        pid = st["session"]["pid"]
        before = rss_kb(pid)
        body = b'{"events": [' + b"0," * (24 * 1024 * 1024) + b'0]}'
        status, data = s.request("POST", "/api/events", raw=body, token=token)
        self.assertEqual(status, 400, str(data)[:200])
        self.assertIn("holds more than 100000 values", data["error"])
        if not sanitized(pid):
            self.assertLess(rss_kb(pid) - before, 50 * 1024)
        status, data = s.request("GET", "/api/state", token=token)
        self.assertEqual(status, 200)
        s.request("POST", "/api/end", {}, token=token)

    def test_control_characters_in_a_path_are_not_found(self):
        s = self.server
        cases = [
            ("a NUL before another extension", "/play.js%00.html"),
            ("a NUL at the end", "/index.html%00"),
            ("a NUL in the API", "/api/health%00"),
            ("a line feed", "/play.js%0a"),
            ("an escape", "/%1bplay.js"),
            ("a delete", "/play.js%7f"),
        ]
        for what, path in cases:
            with self.subTest(what):
                status, data = s.request("GET", path)
                self.assertEqual(status, 404, (path, str(data)[:100]))
        status, text = s.request("GET", "/play.js")
        self.assertEqual(status, 200)
        self.alive()


class HostileReplay(unittest.TestCase):
    """Values that go into the replay: quoted there, or refused when no scenario line can hold them."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pellistra-hostile-")
        # Names with quotes, backslashes, a comment mark and spaces in a scenario document.
        cls.scn = os.path.join(cls.dir, "names.scn")
        with open(cls.scn, "w") as f:
            f.write('layer "Say \\"hi\\" # not a comment"\n'
                    '  rect "back\\\\slash" 0 0 100 100 fill #c33\n'
                    '  rect "two  spaces" 150 0 250 100 fill #33c\n'
                    'startup\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_replay(self, text):
        path = os.path.join(self.dir, "replay.scn")
        with open(path, "w") as f:
            f.write(text)
        args = [HOST_EXE, "run", path, "--quiet"] + (["--module", MODULE] if MODULE else [])
        return subprocess.run(args, capture_output=True, text=True, timeout=120, cwd=self.dir)

    def test_fault_values_are_quoted_or_refused(self):
        server = PlayServer(HOST_EXE, self.scn, MODULE)
        try:
            token, st = server.session()
            self.assertEqual(st["layers"][0]["name"], 'Say "hi" # not a comment')
            refused = [
                ("a line break injecting a save", {"acquire": "AI Layer Suite\nsave injected.scn", "code": -108}, "control character"),
                ("a carriage return", {"acquire": "AI Layer Suite\r", "code": -108}, "control character"),
                ("a word of the fault line", {"acquire": "code", "code": -108}, "word of the fault line"),
                ("an empty name", {"acquire": "", "code": -108}, "empty"),
                ("a code past 32 bits", {"acquire": "AI Layer Suite", "code": 99999999999}, "out of range"),
                ("a code below 32 bits", {"acquire": "AI Layer Suite", "code": -2147483649}, "out of range"),
                ("a code that is no integer", {"acquire": "AI Layer Suite", "code": 1.5}, "result code"),
            ]
            for what, body, message in refused:
                with self.subTest(what):
                    status, data = server.request("POST", "/api/fault", body, token=token)
                    self.assertEqual(status, 400, data)
                    self.assertIn(message, data["error"])
            for body in ({"acquire": 'AI "Quoted" Suite \\ #', "code": 2147483647},
                         {"acquire": "AI Layer Suite", "code": -108}):
                status, data = server.request("POST", "/api/fault", body, token=token)
                self.assertEqual(status, 200, data)
            # The module runs short of memory on its next message, as the page's Host menu makes it: it says so.
            status, data = server.request("POST", "/api/tool", {"name": "Lock"}, token=token)
            self.assertEqual(data["state"]["modal"]["text"], "Error: -108, suite: AI Layer Suite, version: 11!")
            status, data = server.request("POST", "/api/answer", {"button": "ok"}, token=token)
            self.assertEqual(data["state"]["modal"]["name"], "Error Dialog")
            status, data = server.request("POST", "/api/answer", {"button": 1}, token=token)
            self.assertEqual((status, data["state"]["modal"]), (200, None), data)
            status, data = server.request("POST", "/api/events", {"events": [{"type": "down", "x": 50, "y": 50},
                                                                             {"type": "up", "x": 50, "y": 50}]},
                                          token=token)
            self.assertEqual(status, 200, data)
            status, text = server.request("GET", "/api/replay", token=token)
            self.assertEqual(status, 200, text)
            self.assertIn('\nfault acquire "AI \\"Quoted\\" Suite \\\\ #" code 2147483647\n', text)
            self.assertIn('\nfault acquire "AI Layer Suite" code -108\n', text)
            self.assertNotIn("injected", text)
            r = self.run_replay(text)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + text)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "injected.scn")))
            server.request("POST", "/api/end", {}, token=token)
        finally:
            server.stop()

    def test_a_name_no_scenario_line_can_hold_refuses_the_replay(self):
        # A drawing of one layer and one square; the layer's label (a line break as a character reference) or the
        # square's id is the hostile name.
        cases = [
            ("a line break in a layer's label", "Front&#10;save /tmp/injected.scn", "r",
             'the layer name "Front\\nsave /tmp/injected.scn" cannot be written: it holds a control character'),
            ("braces in an object's id", "Front", "{a}", 'the object name "{a}" cannot be written: it holds a brace'),
            ("a comma in an object's id", "Front", "a,b", 'the object name "a,b" cannot be written: it holds a brace or a comma'),
            ("an object named none", "Front", "none", 'the object name "none" cannot be written: it is a word'),
        ]
        for what, label, rect_id, message in cases:
            with self.subTest(what):
                path = os.path.join(self.dir, "hostile.svg")
                with open(path, "w") as f:
                    f.write('<svg xmlns="http://www.w3.org/2000/svg" '
                            'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" viewBox="0 0 200 100">\n'
                            '  <g inkscape:groupmode="layer" id="l1" inkscape:label="%s">\n'
                            '    <rect id="%s" x="10" y="10" width="80" height="80" fill="#3a3"/>\n'
                            '  </g>\n</svg>\n' % (label, rect_id))
                server = PlayServer(HOST_EXE, path, MODULE)
                try:
                    token, st = server.session()
                    status, data = server.request("GET", "/api/replay", token=token)
                    self.assertEqual(status, 409, data)
                    self.assertIn(message, data["error"])
                    status, data = server.request("GET", "/api/state", token=token)
                    self.assertEqual(status, 200)
                    server.request("POST", "/api/end", {}, token=token)
                finally:
                    server.stop()


class StopWithAStuckSession(unittest.TestCase):
    def test_the_server_stops_within_seconds_and_kills_the_stuck_worker(self):
        server = PlayServer(HOST_EXE, DRAWING, MODULE)
        token, st = server.session()
        other, _ = server.session()
        pid = st["session"]["pid"]
        os.kill(pid, signal.SIGSTOP)  # the module never answers
        answers = []
        t = threading.Thread(target=lambda: answers.append(server.request("GET", "/api/state", token=token)))
        t.start()
        time.sleep(0.5)
        t0 = time.time()
        server.proc.send_signal(signal.SIGTERM)
        try:
            server.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.proc.kill()
            server.proc.wait()
            os.kill(pid, signal.SIGKILL)
            self.fail("the server did not stop within 10 s of SIGTERM")
        took = time.time() - t0
        self.assertLess(took, 6, "the server took %.1f s to stop" % took)
        self.assertFalse(os.path.exists("/proc/%d" % pid), "the stuck worker is still there")
        t.join(timeout=10)
        server.stop()


if __name__ == "__main__":
    HOST_EXE = os.path.abspath(sys.argv[1])
    DRAWING = os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    if rest[:1] == ["--module"]:
        MODULE = os.path.abspath(rest[1])
        rest = rest[2:]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
