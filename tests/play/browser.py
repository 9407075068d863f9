"""Headless Chromium driven by Selenium, for the play page's tests and its speed figures."""
import os
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By


def start_chromium(width=1400, height=950):
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="pellistra-chromium-")
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
              "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)):
        o.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    driver.set_script_timeout(120)
    return driver, profile


class Page:
    """One tab of the play page."""

    def __init__(self, driver, url):
        self.d = driver
        self.d.get(url)
        self.wait(lambda: self.js("return document.body.dataset.ready === '1' && !!document.querySelector('#board svg')"))

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def wait(self, what, seconds=20, message="the page did not get there"):
        end = time.time() + seconds
        while time.time() < end:
            if what():
                return
            time.sleep(0.02)
        if not what():
            raise AssertionError(message)

    def settle(self):
        """Every event sent and answered (but a release waiting for the question its press opened), and the artboard
        drawn for the document now."""
        self.wait(lambda: self.js(
            "const p = window.pellistra; const b = document.getElementById('board');"
            "const waiting = p.queue.length === 0 || (p.state.modal && p.queue.every((q) => q.ev.type === 'up'));"
            "return !p.busy && p.inflight === 0 && waiting && b.dataset.version === String(p.docVersion);"))

    @property
    def state(self):
        return self.js("return window.pellistra.state")

    def board_offset(self, x, y):
        """Where the document's point (x, y) is, from the centre of the artboard's picture."""
        return self.js(
            "const svg = document.querySelector('#board svg'); const m = svg.getScreenCTM();"
            "const p = new DOMPoint(arguments[0], arguments[1]).matrixTransform(m);"
            "const r = svg.getBoundingClientRect();"
            "return [p.x - (r.left + r.width / 2), p.y - (r.top + r.height / 2)];", x, y)

    def svg(self):
        return self.d.find_element(By.CSS_SELECTOR, "#board svg")

    def move(self, x, y, chain=None):
        dx, dy = self.board_offset(x, y)
        a = chain or ActionChains(self.d)
        a.move_to_element_with_offset(self.svg(), int(round(dx)), int(round(dy)))
        if chain is None:
            a.perform()
            self.settle()
        return a

    def click(self, x, y):
        dx, dy = self.board_offset(x, y)
        ActionChains(self.d).move_to_element_with_offset(self.svg(), int(round(dx)), int(round(dy))).click().perform()
        self.settle()

    def tool(self, name):
        self.d.find_element(By.CSS_SELECTOR, "#tools .tool[data-tool='%s']" % name).click()
        self.wait(lambda: (self.state["tool"] or "") == name)
        self.settle()

    def cursor(self):
        """(the cursor id the page shows, the board's computed CSS cursor)."""
        return self.js("const b = document.getElementById('board'); return [b.dataset.cursor, getComputedStyle(b).cursor]")

    def cursor_image(self, cid):
        return self.js("return window.pellistra.images.cursors[arguments[0]]", str(cid))

    def modal(self):
        return self.js("const m = document.getElementById('modal-back'); return m.hidden ? null : window.pellistra.state.modal")

    def press(self, selector):
        self.d.find_element(By.CSS_SELECTOR, "#modal " + selector).click()
        self.settle()

    def menu(self, menu_id, item_text):
        self.d.find_element(By.CSS_SELECTOR, "#%s .menu-title" % menu_id).click()
        for b in self.d.find_elements(By.CSS_SELECTOR, "#%s .menu-items button" % menu_id):
            if b.text.strip().rstrip(" \u25B8") == item_text:
                b.click()
                return
        raise AssertionError("no menu item " + item_text)

    def fetch(self, path):
        return self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {headers: {'X-Pellistra-Session': window.pellistra.token}}).then(r => r.text()).then(done);",
            path)

    def screenshot(self, folder, name):
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.d.save_screenshot(os.path.join(folder, name + ".png"))
