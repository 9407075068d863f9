"""Starts `pellistra-host play` on a free port for a test, and speaks its JSON API with http.client."""
import http.client
import json
import os
import re
import subprocess
import tempfile
import threading
import time


class PlayServer:
    def __init__(self, host_exe, drawing=None, module=None, idle=None, extra=()):
        args = [host_exe, "play", "--port", "0"]
        if drawing:
            args.insert(2, drawing)
        if module:
            args += ["--module", module]
        if idle:
            args += ["--idle-timeout", str(idle)]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the server did not start: " + line + self.proc.stderr.read())
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d/" % self.port
        self.stderr_lines = []
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line.rstrip("\n"))

    def request(self, method, path, body=None, token=None, headers=None, raw=None):
        """(status, parsed JSON or text) of one request."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        h = {"Host": "127.0.0.1:%d" % self.port}
        if token:
            h["X-Pellistra-Session"] = token
        if headers:
            h.update(headers)
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        if method == "POST" and data is None:
            data = b""
        c.request(method, path, body=data, headers=h)
        r = c.getresponse()
        text = r.read().decode("utf-8", "replace")
        c.close()
        if (r.getheader("Content-Type") or "").startswith("application/json"):
            return r.status, json.loads(text)
        return r.status, text

    def session(self):
        status, data = self.request("POST", "/api/session", {})
        assert status == 200, (status, data)
        return data["token"], data["state"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)


def children_of(pid):
    """The processes whose parent is `pid`."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            out.append(int(d))
    return out


def threads_of(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def wait_until(what, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if what():
            return True
        time.sleep(0.1)
    return what()


def assert_replay_plays(test, host_exe, module, text):
    """`pellistra-host run` on a session's replay (GET /api/replay) passes: the scenario engine, given the session's
    steps, ends in the state the session had."""
    with tempfile.NamedTemporaryFile("w", suffix=".scn", delete=False) as f:
        f.write(text)
    try:
        args = [host_exe, "run", f.name, "--quiet"] + (["--module", module] if module else [])
        r = subprocess.run(args, capture_output=True, text=True, timeout=120)
        test.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + text)
    finally:
        os.unlink(f.name)
