"""Speed and load figures of the play page, measured in headless Chromium with performance.now().

  /usr/bin/python3 tests/play/figures.py latency HOST_EXE DRAWING [--module PATH] [--moves 1000]
      Real pointer moves (Selenium action chains: moves that last no time, a 20 ms pause after each; Chromium
      hands them to the page on its frames, so the page sees them a frame or two apart) over the drawing with the
      Arrange Tool, across objects and empty canvas: for each move the page answered, the time from the pointer
      event to the module's cursor set on the artboard, and to the next animation frame after it; the spacing of
      the pointer events the page saw; each request split by the browser's Resource Timing (fetch start to
      request sent, request sent to the answer's first byte, and the session's share of it from the server's
      Server-Timing header).

  /usr/bin/python3 tests/play/figures.py load HOST_EXE DRAWING [--module PATH] [--sessions 20] [--seconds 60]
                                                            [--browsers 1]
      N sessions at once, each sending a pointer move every 1/60 s from a page (setInterval, which Chromium
      runs every 16 ms; one request in flight per
      session; a tick whose request is still out is skipped and counted), for the given time: the request
      times, the errors, the moves sent per session and second. The sessions are spread over B headless
      Chromium instances, each with a profile of its own, all started together: a browser keeps at most six
      connections to one server for all its tabs, so with B = 1 the sessions queue behind each other, and with
      B = N every session has a browser of its own, as 20 people at 20 machines would.

  /usr/bin/python3 tests/play/figures.py load-direct HOST_EXE DRAWING [--module PATH] [--sessions 20] [--seconds 60]
      The same load from Python, one thread and keep-alive connection per session (the sessions' ticks spread
      evenly over each 1/60 s, not all at one instant): also the failed requests,
      the connections http.client had to open again, and the five slowest requests (when in the run, which
      session, and the session's share of it from Server-Timing).

  /usr/bin/python3 tests/play/figures.py drawings HOST_EXE DRAWING [DRAWING...] [--module PATH] [--moves 1000]
                                                [--clicks 20] [--memory-moves 10000]
      For each drawing, in a 1400 x 900 window: the first view (the page's clock, navigation start to the frame
      after the drawing is shown), pointer moves over the drawing with the Arrange Tool to the frame after the
      cursor is set, Lock Tool clicks across it to the frame after the edit is painted, the answers' bytes, and
      a session's memory after 10,000 moves sent from Python as the page sends them.

  /usr/bin/python3 tests/play/figures.py roundtrip HOST_EXE DRAWING [--module PATH] [--moves 1000]
      The same moves from Python over one keep-alive connection, without the browser: the server's and the
      session's share of the page's time.
"""
import argparse
import json
import os
import re
import socket
import sys
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page, start_chromium  # noqa: E402
from playserver import PlayServer  # noqa: E402


def move_along(driver, page, offsets, moves):
    """`moves` pointer moves over the artboard's picture, through the offsets from its centre in turn, 20 ms apart,
    sent in chains of 50."""
    svg = page.svg()
    done = 0
    while done < moves:
        chain = ActionChains(driver, duration=0)  # Selenium's default makes each move last 250 ms
        for k in range(min(50, moves - done)):
            dx, dy = offsets[(done + k) % len(offsets)]
            chain.move_to_element_with_offset(svg, int(round(dx)), int(round(dy))).pause(0.02)
        chain.perform()
        done += min(50, moves - done)


def pct(values, p):
    v = sorted(values)
    if not v:
        return float("nan")
    k = max(0, min(len(v) - 1, int(round(p / 100.0 * len(v) + 0.5)) - 1))
    return v[k]


def session_ms(header):
    """The session's share of an answer's time, from the server's `Server-Timing: session;dur=MS`."""
    m = re.search(r"session;dur=([0-9.]+)", header or "")
    return float(m.group(1)) if m else None


def summary(values):
    return {"n": len(values), "p50": round(pct(values, 50), 2), "p99": round(pct(values, 99), 2),
            "max": round(max(values), 2) if values else None}


# The pointer's path: across the red square, the blue circle, the badge and empty canvas, back and forth.
PATH = [(40 + (i * 7) % 560, 100 + ((i * 53) % 260)) for i in range(97)]


def latency(args):
    server = PlayServer(args.host, args.drawing, args.module)
    driver, _ = start_chromium()
    try:
        page = Page(driver, server.url)
        page.tool("Arrange Tool")
        page.click(100, 280)  # a pick held: the cursors over objects and canvas differ more
        page.js("window.pellistra.latencies = []; window.pellistra.frameLatencies = []; window.pellistra.cursorChanges = 0;"
                "window.moveTimes = []; document.getElementById('board').addEventListener('pointermove',"
                " () => window.moveTimes.push(performance.now()));"
                "performance.clearResourceTimings(); performance.setResourceTimingBufferSize(100000);"
                "new MutationObserver(() => window.pellistra.cursorChanges++).observe(document.getElementById('board'),"
                " {attributes: true, attributeFilter: ['data-cursor']});")
        offsets = [page.board_offset(x, y) for x, y in PATH]
        move_along(driver, page, offsets, args.moves)
        page.settle()
        time.sleep(0.2)
        lat = page.js("return window.pellistra.latencies")
        frame = page.js("return window.pellistra.frameLatencies")
        changes = page.js("return window.pellistra.cursorChanges")
        moves = page.js("return window.moveTimes")
        # Each /api/events request, split: the fetch's start to its request sent (the browser), the request sent to
        # the answer's first byte (the server and the network), of which the session's share (Server-Timing).
        res = page.js("return performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/events'))"
                      ".map((e) => [e.startTime, e.requestStart, e.responseStart, e.responseEnd,"
                      " (e.serverTiming.find((t) => t.name === 'session') || {duration: null}).duration])")
        return {"module": page.state["session"]["module"], "moves": args.moves, "answered": len(lat),
                "pointer events apart (ms)": summary([b - a for a, b in zip(moves, moves[1:])]),
                "cursor changes": changes, "to cursor set (ms)": summary(lat), "to next frame (ms)": summary(frame),
                "fetch start to request sent (ms)": summary([r[1] - r[0] for r in res]),
                "request sent to answer's first byte (ms)": summary([r[2] - r[1] for r in res]),
                "of which the session's (ms)": summary([r[4] for r in res if r[4] is not None]),
                "answer's first byte to its last (ms)": summary([r[3] - r[2] for r in res]),
                "errors": page.js("return window.pellistra.errors")}
    finally:
        driver.quit()
        server.stop()


LOAD_JS = r"""
const [sessions, seconds, path] = arguments;
const done = arguments[arguments.length - 1];
const made = [];
for (let i = 0; i < sessions; i++) {
  const r = await fetch('/api/session', {method: 'POST', body: '{}'});
  const d = await r.json();
  const h = {'X-Pellistra-Session': d.token, 'Content-Type': 'application/json'};
  const t = await (await fetch('/api/tool', {method: 'POST', headers: h, body: JSON.stringify({name: 'Arrange Tool'})})).json();
  made.push({h, busy: false, i: i * 7, sent: 0, skipped: 0, known: t.state.docVersion});
}
const times = [], errors = [];
const end = performance.now() + seconds * 1000;
await new Promise((resolve) => {
  const timer = setInterval(() => {
    if (performance.now() >= end) { clearInterval(timer); resolve(); return; }
    for (const s of made) {
      if (s.busy) { s.skipped++; continue; }
      s.busy = true;
      const [x, y] = path[s.i++ % path.length];
      const t0 = performance.now();
      fetch('/api/events', {method: 'POST', headers: s.h,
                            body: JSON.stringify({events: [{type: 'move', x, y, keys: []}], known: s.known})})
        .then(async (r) => { const d = await r.json(); if (!r.ok || !d.state || d.state.session.ended) errors.push(r.status); else { times.push(performance.now() - t0); if (d.state.layers) s.known = d.state.docVersion; } })
        .catch((e) => errors.push(String(e)))
        .finally(() => { s.busy = false; s.sent++; });
    }
  }, 1000 / 60);
});
await new Promise((r) => setTimeout(r, 2000));
for (const s of made) fetch('/api/end', {method: 'POST', headers: s.h, body: '{}'});
done({times, errors, sent: made.map((s) => s.sent), skipped: made.map((s) => s.skipped)});
"""


def load(args):
    """The sessions spread over `--browsers` headless Chromium instances, each with a profile of its own (a
    browser's six connections to one server are shared by all its tabs and windows), all running at once."""
    import threading
    server = PlayServer(args.host, args.drawing, args.module)
    browsers = max(1, min(args.browsers, args.sessions))
    shares = [args.sessions // browsers + (1 if b < args.sessions % browsers else 0) for b in range(browsers)]
    drivers, results, failures = [], [], []
    try:
        for _ in range(browsers):
            driver, _ = start_chromium(800, 600)
            drivers.append(driver)
            Page(driver, server.url)
            driver.set_script_timeout(args.seconds + 120)
        script = "(async () => {" + LOAD_JS + "})();"
        start = threading.Barrier(browsers)

        def run(driver, n):
            try:
                start.wait()
                results.append(driver.execute_async_script(script, n, args.seconds, PATH))
            except Exception as e:
                failures.append(type(e).__name__ + ": " + str(e)[:200])

        threads = [threading.Thread(target=run, args=(d, n)) for d, n in zip(drivers, shares)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        times = [x for r in results for x in r["times"]]
        errors = [e for r in results for e in r["errors"]] + failures
        sent = [x for r in results for x in r["sent"]]
        return {"module": args.module or "native", "sessions": args.sessions, "browsers": browsers,
                "sessions per browser": sorted(set(shares)), "seconds": args.seconds,
                "requests (ms)": summary(times), "errors": len(errors), "error kinds": sorted(set(map(str, errors)))[:5],
                "moves per session and second": round(sum(sent) / args.sessions / args.seconds, 1),
                "ticks skipped (request still out)": sum(x for r in results for x in r["skipped"])}
    finally:
        for d in drivers:
            d.quit()
        server.stop()


def roundtrip(args):
    """The same moves without the browser: one keep-alive connection from Python, to split the page's time."""
    import http.client
    server = PlayServer(args.host, args.drawing, args.module)
    try:
        token, state = server.session()
        c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
        c.connect()
        c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # headers and body go in two writes
        h = {"Host": "127.0.0.1:%d" % server.port, "X-Pellistra-Session": token, "Content-Type": "application/json"}

        def post(path, body):
            c.request("POST", path, body=json.dumps(body), headers=h)
            r = c.getresponse()
            return r.status, r.read()
        post("/api/tool", {"name": "Arrange Tool"})
        post("/api/events", {"events": [{"type": "down", "x": 100, "y": 280}]})
        times, size = [], 0
        for i in range(args.moves):
            x, y = PATH[i % len(PATH)]
            t0 = time.perf_counter()
            status, body = post("/api/events", {"events": [{"type": "move", "x": x, "y": y}]})
            times.append((time.perf_counter() - t0) * 1000)
            size += len(body)
            assert status == 200
        return {"module": state["session"]["module"], "moves": args.moves, "request (ms)": summary(times),
                "answer bytes (mean)": size // args.moves}
    finally:
        server.stop()


def load_direct(args):
    """The load without the browser: one thread and one keep-alive connection per session, from Python (the
    browser keeps at most six connections to one server, so its 20 sessions queue behind each other)."""
    import http.client
    import threading
    server = PlayServer(args.host, args.drawing, args.module)
    results = []
    try:
        tokens = [server.session()[0] for _ in range(args.sessions)]

        def run(k, token):
            times, slow, errors, skipped, reconnects, i = [], [], [], 0, 0, k * 7
            c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
            try:
                c.connect()
                c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sock = c.sock
                h = {"Host": "127.0.0.1:%d" % server.port, "X-Pellistra-Session": token, "Content-Type": "application/json"}
                c.request("POST", "/api/tool", body=json.dumps({"name": "Arrange Tool"}), headers=h)
                known = json.loads(c.getresponse().read())["state"]["docVersion"]  # sent back as the page does
                tick = begin[0] + k / 60.0 / args.sessions  # the sessions' ticks spread over the 1/60 s, as
                while tick - begin[0] < args.seconds:      # people's moves would be, not all at one instant
                    time.sleep(max(0, tick - time.perf_counter()))
                    x, y = PATH[i % len(PATH)]
                    i += 1
                    t0 = time.perf_counter()
                    try:
                        c.request("POST", "/api/events", body=json.dumps({"events": [{"type": "move", "x": x, "y": y}],
                                                                         "known": known}), headers=h)
                        r = c.getresponse()
                        body = r.read()
                        if len(body) > 20000:
                            known = json.loads(body)["state"]["docVersion"]
                        status = r.status
                        share = session_ms(r.getheader("Server-Timing"))
                    except (OSError, http.client.HTTPException) as e:
                        status = type(e).__name__
                        c.close()
                    t1 = time.perf_counter()
                    if c.sock is not None and c.sock is not sock:  # http.client opened a new connection (the server had closed the old)
                        reconnects += 1
                        sock = c.sock
                    if status == 200:
                        times.append((t1 - t0) * 1000)
                        slow.append(((t1 - t0) * 1000, t0 - begin[0], k, share))
                        slow = sorted(slow, reverse=True)[:5]
                    else:
                        errors.append(str(status))
                    tick += 1 / 60.0
                    while tick < t1:  # a tick whose request was still out is skipped
                        tick += 1 / 60.0
                        skipped += 1
            except Exception as e:  # a session that could not even start counts as one error, not as nothing
                errors.append(type(e).__name__)
            finally:
                c.close()
                results.append((times, errors, skipped, reconnects, slow))

        threads = [threading.Thread(target=run, args=(k, t)) for k, t in enumerate(tokens)]
        begin = [time.perf_counter() + 0.5]  # every session's first tick, once all threads are up
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        times = [x for r in results for x in r[0]]
        errors = [e for r in results for e in r[1]]
        slowest = sorted((s for r in results for s in r[4]), reverse=True)[:5]
        return {"module": args.module or "native", "sessions": args.sessions, "seconds": args.seconds,
                "requests (ms)": summary(times), "errors": len(errors), "error kinds": sorted(set(errors))[:5],
                "moves per session and second": round(len(times) / args.sessions / args.seconds, 1),
                "ticks skipped (request still out)": sum(r[2] for r in results),
                "connections reopened": sum(r[3] for r in results),
                "slowest (ms; s into the run; session; its share in the server's session, ms)":
                    [[round(a, 1), round(b, 2), c, d] for a, b, c, d in slowest]}
    finally:
        server.stop()


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def drawings(args):
    """For each drawing: the first view, pointer move to cursor shown, a Lock Tool click to the edit painted, the
    answers' bytes (the page's own clock and Resource Timing); then the session's memory after 10,000 moves sent
    from Python the way the page sends them (with the docVersion it holds)."""
    driver, _ = start_chromium(1400, 900)
    out = []
    try:
        for drawing in [args.drawing] + args.more:
            try:
                server = PlayServer(args.host, drawing, args.module)
            except RuntimeError as e:
                out.append({"drawing": drawing, "error": str(e)[:300]})
                continue
            try:
                page = Page(driver, server.url)
                page.settle()
                page.wait(lambda: page.js("return window.pellistra.firstView !== null"))
                first = page.js("return window.pellistra.firstView")
                st = page.state
                v = st["view"]
                points = [(v[0] + (v[2] - v[0]) * (0.05 + 0.9 * ((i * 7) % 97) / 97.0),
                           v[1] + (v[3] - v[1]) * (0.05 + 0.9 * ((i * 53) % 89) / 89.0)) for i in range(97)]
                page.tool("Arrange Tool")
                page.js("window.pellistra.latencies = []; window.pellistra.frameLatencies = [];"
                        "performance.clearResourceTimings(); performance.setResourceTimingBufferSize(100000);")
                offsets = [page.board_offset(x, y) for x, y in points]
                move_along(driver, page, offsets, args.moves)
                page.settle()
                moves = page.js("return window.pellistra.frameLatencies")
                cursor_set = page.js("return window.pellistra.latencies")
                move_bytes = page.js("return performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/events'))"
                                     ".map((e) => e.encodedBodySize)")
                page.tool("Lock Tool")
                page.js("window.pellistra.editLatencies = []; performance.clearResourceTimings();")
                for i in range(args.clicks):
                    x, y = points[(i * 11) % len(points)]
                    page.click(x, y)
                    time.sleep(0.05)
                    if page.modal():  # a locked layer: the module offers to unlock it
                        page.press("button.default")
                page.settle()
                edits = page.js("return window.pellistra.editLatencies")
                # Arrange Tool edits: pick an object, click another (the second click re-stacks: a new picture).
                page.tool("Arrange Tool")
                restacks = []
                for i in range(args.clicks // 2):
                    page.click(*points[(i * 13) % len(points)])
                    page.js("window.pellistra.editLatencies = [];")
                    before = page.state["docVersion"]
                    page.click(*points[(i * 13 + 29) % len(points)])
                    time.sleep(0.05)
                    page.settle()
                    got = page.js("return window.pellistra.editLatencies")
                    if page.state["docVersion"] != before and got:
                        restacks.append(got[-1])
                    if page.modal():
                        page.press("button.default")
                edit_bytes = page.js("return performance.getEntriesByType('resource').filter((e) => !e.name.endsWith('/api/state'))"
                                     ".map((e) => [e.name.replace(/^.*\\/api\\//, '').replace(/[?].*$/, ''), e.encodedBodySize])")
                objects = 0
                stack = [o for l in st["layers"] for o in l["objects"]]
                while stack:
                    o = stack.pop()
                    objects += 1
                    stack.extend(o.get("children", []))
                # Memory: a session of its own, 10,000 moves from Python.
                token, s0 = server.session()
                server.request("POST", "/api/tool", {"name": "Arrange Tool"}, token=token)
                known = s0["docVersion"]
                for i in range(args.memory_moves):
                    x, y = points[i % len(points)]
                    _, d = server.request("POST", "/api/events", {"events": [{"type": "move", "x": x, "y": y}], "known": known},
                                          token=token)
                    if "layers" in d["state"]:
                        known = d["state"]["docVersion"]
                rss = rss_kb(s0["session"]["pid"])
                server.request("POST", "/api/end", {}, token=token)
                per = {}
                for name, size in edit_bytes:
                    per.setdefault(name, []).append(size)
                out.append({"drawing": drawing, "bytes": os.path.getsize(drawing), "objects": objects,
                            "module": st["session"]["module"], "first view (ms)": round(first, 1) if first else None,
                            "move to cursor set (ms)": summary(cursor_set),
                            "move to cursor shown, next frame (ms)": summary(moves),
                            "move answer (bytes)": summary(move_bytes),
                            "Lock Tool click to edit painted (ms)": summary(edits),
                            "Arrange Tool second click to edit painted (ms)": summary(restacks),
                            "during the clicks, bytes per request": {k: summary(v) for k, v in per.items()},
                            "session RSS after %d moves (KB)" % args.memory_moves: rss})
                print(json.dumps(out[-1]), file=sys.stderr)
            except (AssertionError, KeyError, TypeError, WebDriverException) as e:
                out.append({"drawing": drawing, "error": "%s: %s" % (type(e).__name__, str(e)[:300])})
            finally:
                server.stop()
    finally:
        driver.quit()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["latency", "load", "load-direct", "roundtrip", "drawings"])
    ap.add_argument("host")
    ap.add_argument("drawing")
    ap.add_argument("more", nargs="*", help="drawings: more drawings after the first")
    ap.add_argument("--clicks", type=int, default=20)
    ap.add_argument("--memory-moves", type=int, default=10000)
    ap.add_argument("--module")
    ap.add_argument("--moves", type=int, default=1000)
    ap.add_argument("--sessions", type=int, default=20)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--browsers", type=int, default=1)
    args = ap.parse_args()
    result = {"latency": latency, "load": load, "load-direct": load_direct, "roundtrip": roundtrip,
              "drawings": drawings}[args.what](args)
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
