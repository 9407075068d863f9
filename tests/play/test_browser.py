"""The play page in a real browser: headless Chromium, real pointer moves, clicks and keys (Selenium's action chains).

Run: /usr/bin/python3 tests/play/test_browser.py BUILD/bin/pellistra-host DRAWING [--module PATH] [--screenshots DIR]

The drawing is the demo's (tests/scenarios/demo.scn). After the clicks that change the document, the session is
fetched as a scenario (GET /api/replay: the drawing, the steps, and the state now as expectations) and played by
the scenario engine with the same module: the engine must end in the state the page shows.
"""
import os
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page, start_chromium  # noqa: E402
from playserver import PlayServer  # noqa: E402

HOST_EXE = None
DRAWING = None
MODULE = None
SHOTS = None

# Points of the demo drawing.
RED_SQUARE = (100, 280)
BLUE_CIRCLE = (260, 180)
GREEN_BAR = (330, 285)
GOLD_DISC = (450, 230)
SUN = (480, 150)
SKY = (100, 60)
EMPTY = (610, 330)
# tests/scenarios/drawings/layers.svg: a point on c (in the group "right"), one on b (in "left") only.
SVG_DRAWING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scenarios", "drawings", "layers.svg")
SVG_ON_C = (350, 200)
SVG_ON_B = (120, 280)


def layer(state, name):
    for l in state["layers"]:
        if l["name"] == name:
            return l
    raise KeyError(name)


def order(state, name):
    return [o["name"] for o in layer(state, name)["objects"]]


class PlayPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PlayServer(HOST_EXE, DRAWING, MODULE)
        cls.driver, cls.profile = start_chromium()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()

    def setUp(self):
        self.page = Page(self.driver, self.server.url)

    def tearDown(self):
        self.page.js("fetch('/api/end', {method: 'POST', headers: {'X-Pellistra-Session': window.pellistra.token}, body: '{}'})")

    def assertCursor(self, want):
        shown, css = self.page.cursor()
        self.assertEqual(shown, str(want), "the page shows cursor %s, the module chose %s" % (shown, want))
        self.assertEqual(self.page.state["cursor"], want)
        image = self.page.cursor_image(want)
        self.assertIn(image["url"], css, "the artboard's CSS cursor is not the module's image")
        self.assertIn('") %d %d' % (image["hotX"], image["hotY"]), css, "the hot spot is not the module's")

    def assertEngineAgrees(self):
        """The scenario engine, given this session's steps, ends in the state the page shows."""
        text = self.page.fetch("/api/replay")
        self.assertIn("expect order", text)
        with tempfile.NamedTemporaryFile("w", suffix=".scn", delete=False) as f:
            f.write(text)
        try:
            args = [HOST_EXE, "run", f.name, "--quiet"] + (["--module", MODULE] if MODULE else [])
            r = subprocess.run(args, capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + text)
        finally:
            os.unlink(f.name)

    def test_cursor_is_the_modules_over_objects_and_canvas_armed_and_not_with_and_without_the_placement_key(self):
        p = self.page
        self.assertEqual(p.cursor()[0], "none")  # the host's own pointer: the module is not asked
        p.tool("Arrange Tool")
        p.move(*RED_SQUARE)
        self.assertCursor(18021)  # idle, over an object
        p.move(*EMPTY)
        self.assertCursor(18001)  # idle, empty canvas
        p.click(*RED_SQUARE)      # picks it: armed
        self.assertEqual(p.state["selection"], ["Red square"])
        p.move(*BLUE_CIRCLE)
        self.assertCursor(18022)  # armed, over an object: above it
        p.move(*EMPTY)
        self.assertCursor(18002)  # armed, empty canvas
        # The placement key, held and shown.
        dx, dy = p.board_offset(*BLUE_CIRCLE)
        ActionChains(self.driver).key_down(Keys.SHIFT).move_to_element_with_offset(p.svg(), int(dx), int(dy)).perform()
        p.settle()
        self.assertCursor(18023)  # armed, placement key, over an object: below it
        self.assertIn("held", self.driver.find_element(By.ID, "placement-key").get_attribute("class"))
        p.screenshot(SHOTS, "arrange-armed-placement-key")
        dx, dy = p.board_offset(*EMPTY)
        ActionChains(self.driver).move_to_element_with_offset(p.svg(), int(dx), int(dy)).perform()
        p.settle()
        self.assertCursor(18003)  # armed, placement key, empty canvas
        ActionChains(self.driver).key_up(Keys.SHIFT).perform()
        p.settle()
        self.assertCursor(18002)  # the key let go: the page tells the module at once
        self.assertNotIn("held", self.driver.find_element(By.ID, "placement-key").get_attribute("class"))
        p.tool("Lock Tool")
        p.move(*GREEN_BAR)
        self.assertCursor(18007)
        p.move(*EMPTY)
        self.assertCursor(18009)
        p.move(*SKY)
        self.assertCursor(18008)  # an object on a locked layer
        self.assertEngineAgrees()

    def test_two_click_arrange_moves_the_object_as_the_engine_does(self):
        p = self.page
        p.tool("Arrange Tool")
        p.click(*RED_SQUARE)
        p.click(*BLUE_CIRCLE)
        self.assertEqual(order(p.state, "Shapes")[:2], ["Blue circle", "Red square"])
        shown = [li.get_attribute("data-name") for li in
                 self.driver.find_elements(By.CSS_SELECTOR, "#layers .layer[data-layer='Shapes'] > .objects > li")]
        self.assertEqual(shown, ["Badge", "Green bar", "Red square", "Blue circle"])  # front to back
        # With the placement key: the badge directly below the green bar.
        p.click(*GOLD_DISC)
        dx, dy = p.board_offset(*GREEN_BAR)
        ActionChains(self.driver).key_down(Keys.SHIFT).move_to_element_with_offset(p.svg(), int(dx), int(dy)).click() \
            .key_up(Keys.SHIFT).perform()
        p.settle()
        self.assertEqual(order(p.state, "Shapes"), ["Blue circle", "Red square", "Badge", "Green bar"])
        p.screenshot(SHOTS, "arrange-badge-below-green-bar")
        self.assertEngineAgrees()

    def test_the_cross_layer_question_no_then_yes(self):
        p = self.page
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Backdrop'] .toggle.lock").click()
        p.wait(lambda: not layer(p.state, "Backdrop")["locked"])
        p.settle()
        p.tool("Arrange Tool")
        p.click(*SUN)
        p.click(*GOLD_DISC)
        p.wait(lambda: p.modal() is not None)
        m = p.modal()
        self.assertEqual(m["kind"], "question")
        text = self.driver.find_element(By.CSS_SELECTOR, "#modal .question .text").text
        self.assertEqual(text, "These art objects are from different layers. Do you wish to proceed?")
        p.screenshot(SHOTS, "arrange-cross-layer-question")
        p.press("button[data-button='no']")
        self.assertIsNone(p.modal())
        self.assertEqual(order(p.state, "Backdrop"), ["Sky", "Sun"])
        self.assertNotIn("Sun", order(p.state, "Shapes"))
        p.click(*SUN)
        p.click(*GOLD_DISC)
        p.wait(lambda: p.modal() is not None)
        p.press("button[data-button='yes']")
        self.assertIsNone(p.modal())
        self.assertEqual(order(p.state, "Backdrop"), ["Sky"])
        self.assertEqual(order(p.state, "Shapes")[-2:], ["Badge", "Sun"])
        p.screenshot(SHOTS, "arrange-cross-layer-yes")
        self.assertEngineAgrees()

    def edit_items(self):
        """The Edit menu's two items as the page shows them: (text, enabled) each."""
        return [(b.get_attribute("textContent"), b.is_enabled())
                for b in self.driver.find_elements(By.CSS_SELECTOR, "#edit-menu .menu-items button")]

    def keys(self, *keys):
        """A shortcut pressed with real keys: the modifiers held down while the letter is typed."""
        chain = ActionChains(self.driver)
        for k in keys[:-1]:
            chain.key_down(k)
        chain.send_keys(keys[-1])
        for k in reversed(keys[:-1]):
            chain.key_up(k)
        chain.perform()
        self.page.settle()

    def test_undo_and_redo_with_the_keys_and_the_edit_menu(self):
        p = self.page
        start = order(p.state, "Shapes")
        self.assertEqual(self.edit_items(), [("Undo", False), ("Redo", False)])
        p.tool("Arrange Tool")
        p.click(*RED_SQUARE)
        p.click(*BLUE_CIRCLE)
        moved = order(p.state, "Shapes")
        self.assertNotEqual(moved, start)
        self.assertEqual(self.edit_items(), [("Undo Arrange Tool", True), ("Redo", False)])
        self.driver.find_element(By.CSS_SELECTOR, "#edit-menu .menu-title").click()
        p.screenshot(SHOTS, "edit-menu-undo")
        self.driver.find_element(By.CSS_SELECTOR, "#edit-menu .menu-title").click()  # closed again
        self.keys(Keys.CONTROL, "z")
        self.assertEqual(order(p.state, "Shapes"), start)
        self.assertEqual(p.state["lastMessage"]["label"], "AI Notifier / AI Notify")
        self.assertEqual(self.edit_items(), [("Undo", False), ("Redo Arrange Tool", True)])
        self.assertEqual([li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#history li")],
                         ["Arrange Tool (undone)"])
        self.assertIn("Undid Arrange Tool", self.driver.find_element(By.ID, "happened").text)
        self.keys(Keys.CONTROL, Keys.SHIFT, "z")
        self.assertEqual(order(p.state, "Shapes"), moved)
        self.assertEqual([li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#history li")], ["Arrange Tool"])
        p.menu("edit-menu", "Undo Arrange Tool")
        p.settle()
        self.assertEqual(order(p.state, "Shapes"), start)
        self.keys(Keys.CONTROL, "y")
        self.assertEqual(order(p.state, "Shapes"), moved)
        # The pick the Arrange Tool had before the undo is forgotten: the next click is a first pick again.
        p.click(*GREEN_BAR)
        self.keys(Keys.CONTROL, "z")
        p.click(*BLUE_CIRCLE)
        self.assertEqual(order(p.state, "Shapes"), start)
        self.assertEqual(p.state["selection"], ["Red square", "Blue circle"])  # as before the move, and the new pick
        # Nothing to undo: the page says so, and nothing changes.
        self.keys(Keys.CONTROL, "z")
        self.assertIn("nothing to undo", self.driver.find_element(By.ID, "happened").text)
        self.assertEqual(order(p.state, "Shapes"), start)
        self.assertEngineAgrees()

    def test_undo_and_redo_take_cmd_on_a_mac_keyboard(self):
        added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "Object.defineProperty(Navigator.prototype, 'platform', {get: () => 'MacIntel'});"})
        try:
            self.tearDown()
            self.page = p = Page(self.driver, self.server.url)
            start = order(p.state, "Shapes")
            p.tool("Arrange Tool")
            p.click(*RED_SQUARE)
            p.click(*BLUE_CIRCLE)
            moved = order(p.state, "Shapes")
            self.assertEqual(self.driver.find_element(By.ID, "undo-item").get_attribute("title"), "\u2318Z")
            self.keys(Keys.CONTROL, "z")  # not the shortcut on a Mac
            self.assertEqual(order(p.state, "Shapes"), moved)
            self.keys(Keys.META, "z")
            self.assertEqual(order(p.state, "Shapes"), start)
            self.keys(Keys.META, Keys.SHIFT, "z")
            self.assertEqual(order(p.state, "Shapes"), moved)
            self.keys(Keys.META, "z")
            self.keys(Keys.META, "y")
            self.assertEqual(order(p.state, "Shapes"), moved)
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})

    def test_undo_is_refused_while_a_question_is_open(self):
        p = self.page
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Backdrop'] .toggle.lock").click()
        p.wait(lambda: not layer(p.state, "Backdrop")["locked"])
        p.settle()
        self.assertEqual(self.edit_items()[0], ("Undo Layer Lock", True))
        p.tool("Arrange Tool")
        p.click(*SUN)
        p.click(*GOLD_DISC)
        p.wait(lambda: p.modal() is not None)
        self.assertEqual(self.edit_items()[0], ("Undo Layer Lock", False))
        self.keys(Keys.CONTROL, "z")
        self.assertIn("waiting for an answer", self.driver.find_element(By.ID, "happened").text)
        self.assertIsNotNone(p.modal())
        self.assertFalse(layer(p.state, "Backdrop")["locked"])
        p.press("button[data-button='yes']")
        self.assertEqual(order(p.state, "Backdrop"), ["Sky"])
        self.keys(Keys.CONTROL, "z")  # the move
        self.assertEqual(order(p.state, "Backdrop"), ["Sky", "Sun"])
        self.keys(Keys.CONTROL, "z")  # the layer's lock
        self.assertTrue(layer(p.state, "Backdrop")["locked"])
        self.assertEngineAgrees()

    def test_lock_and_unlock(self):
        p = self.page
        p.tool("Lock Tool")
        p.click(*GREEN_BAR)
        bar = [o for o in layer(p.state, "Shapes")["objects"] if o["name"] == "Green bar"][0]
        self.assertTrue(bar["locked"])
        self.assertEqual(p.state["selection"], [])
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#board .lock-badge[data-name='Green bar']")), 1)
        p.screenshot(SHOTS, "lock-green-bar")
        p.click(*GREEN_BAR)
        bar = [o for o in layer(p.state, "Shapes")["objects"] if o["name"] == "Green bar"][0]
        self.assertFalse(bar["locked"])
        self.assertEqual(p.state["selection"], ["Green bar"])
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#board .lock-badge")), 0)
        # A click on an object of a locked layer: the module offers to unlock the layer.
        p.click(*SKY)
        p.wait(lambda: p.modal() is not None)
        self.assertEqual(p.modal()["text"], "Layer is locked. Do you want to unlock it?")
        p.press("button[data-button='yes']")
        self.assertFalse(layer(p.state, "Backdrop")["locked"])
        # The Layers panel: the user's own lock and unlock.
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Shapes'] .toggle.lock").click()
        p.wait(lambda: layer(p.state, "Shapes")["locked"])
        p.settle()
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#board g.locked-layer[data-layer='Shapes']")), 1)
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Shapes'] .toggle.lock").click()
        p.wait(lambda: not layer(p.state, "Shapes")["locked"])
        self.assertEngineAgrees()

    def test_about_box_and_about_this_plugin_open_and_close(self):
        p = self.page
        p.menu("about-menu", "Pellistra...")
        p.wait(lambda: p.modal() is not None)
        m = p.modal()
        self.assertEqual((m["kind"], m["title"]), ("dialog", "About Pellistra"))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#modal .titlebar .title").text, "About Pellistra")
        ok = self.driver.find_element(By.CSS_SELECTOR, "#modal .item[data-item='7']")
        self.assertEqual(ok.text, "OK")
        p.screenshot(SHOTS, "about-box")
        p.press(".item[data-item='9']")  # Website: the module asks for the maker's site; the box stays
        self.assertIsNotNone(p.modal())
        p.press(".item[data-item='7']")
        self.assertIsNone(p.modal())
        self.assertEqual(p.state["lastMessage"]["opened"], ["https://www.calvenard.com/"])
        p.menu("about-menu", "About Plug-ins…")
        p.wait(lambda: p.modal() is not None)
        m = p.modal()
        self.assertEqual(m["kind"], "dialog")
        buttons = [it for it in m["items"] if "push button" in it["kind"]]
        self.assertTrue(buttons)
        p.press(".item[data-item='%d']" % (m["default"] or buttons[0]["id"]))
        self.assertIsNone(p.modal())

    def test_error_dialog(self):
        p = self.page
        p.menu("host-menu", "Run short of memory on the next message")
        p.settle()
        p.tool("Lock Tool")  # the select message meets the fault
        p.wait(lambda: p.modal() is not None)
        self.assertEqual(p.modal()["kind"], "alert")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#modal .question .text").text,
                         "Error: -108, suite: AI Layer Suite, version: 11!")
        p.press("button[data-button='ok']")
        p.wait(lambda: p.modal() is not None and p.modal()["kind"] == "dialog")
        self.assertEqual(p.modal()["name"], "Error Dialog")
        texts = [it["text"] for it in p.modal()["items"]]
        self.assertIn("The filter cannot complete because there isn't enough memory (RAM) available.", texts)
        p.screenshot(SHOTS, "error-dialog")
        p.press(".item[data-item='1']")
        self.assertIsNone(p.modal())
        self.assertFalse(p.state["session"]["ended"])

    def test_a_second_tab_does_not_see_the_first_tabs_work(self):
        p = self.page
        p.tool("Lock Tool")
        p.click(*GREEN_BAR)
        first = self.driver.current_window_handle
        first_token, first_pid = p.js("return window.pellistra.token"), p.state["session"]["pid"]
        self.driver.switch_to.new_window("tab")
        q = Page(self.driver, self.server.url)
        self.assertIsNone(q.state["tool"])
        self.assertFalse(any(o["locked"] for o in layer(q.state, "Shapes")["objects"]))
        self.assertNotEqual(q.js("return window.pellistra.token"), first_token)
        self.assertNotEqual(q.state["session"]["pid"], first_pid)
        q.tool("Arrange Tool")
        q.click(*RED_SQUARE)
        self.driver.close()
        self.driver.switch_to.window(first)
        self.assertEqual(p.fetch("/api/state").count('"selected":true'), 0)
        self.assertTrue([o for o in layer(p.state, "Shapes")["objects"] if o["name"] == "Green bar"][0]["locked"])

    def test_an_svg_drawing_opens_shows_as_an_inert_image_and_arranges(self):
        """File > Open with an SVG drawing (the fixture with a script and an event attribute added): the artboard
        shows the drawing as an image over which real clicks arrange its groups; the drawing's script never runs."""
        p = self.page
        with open(SVG_DRAWING) as f:
            text = f.read()
        text = text.replace('<g inkscape:groupmode="layer" id="layer1"',
                            '<script>top.pellistraPwned = 1;</script>\n  <g inkscape:groupmode="layer" id="layer1"', 1)
        text = text.replace('<g inkscape:groupmode="layer" id="layer3"',  # the layer the clicks below land in
                            '<g onclick="top.pellistraPwned = 2" inkscape:groupmode="layer" id="layer3"', 1)
        self.assertEqual(text.count("pellistraPwned"), 2)
        # A part renderers leave out (a use of an id that is not there), in the hidden layer: the page says so.
        text = text.replace('<rect id="ghost"', '<use id="nothing" href="#nowhere"/>\n    <rect id="ghost"', 1)
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
            f.write(text)
        try:
            self.driver.find_element(By.ID, "open-file").send_keys(f.name)
            p.wait(lambda: p.state["layers"] and p.state["layers"][-1]["name"] == "Front", message="the drawing did not open")
            p.settle()
        finally:
            os.unlink(f.name)
        said = self.driver.find_element(By.CSS_SELECTOR, "#happened p").text
        self.assertIn("1 part left out as renderers leave them out:", said)
        self.assertIn('refers to "#nowhere", which is not in the drawing', said)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#board svg image")[0].get_attribute("href")[:26],
                         "data:image/svg+xml;base64,")
        p.tool("Arrange Tool")
        p.click(*SVG_ON_C)
        self.assertEqual(p.state["selection"], ["right", "c", "d"])
        dx, dy = p.board_offset(*SVG_ON_B)
        ActionChains(self.driver).key_down(Keys.SHIFT).move_to_element_with_offset(p.svg(), int(dx), int(dy)).click() \
            .key_up(Keys.SHIFT).perform()
        p.settle()
        self.assertEqual(order(p.state, "Front"), ["right", "left", "rect#93a07a"])
        saved = p.fetch("/api/save")
        self.assertLess(saved.index('id="right"'), saved.index('id="left"'))
        self.assertIsNone(p.js("return window.pellistraPwned === undefined ? null : window.pellistraPwned"))
        p.screenshot(SHOTS, "svg-drawing-arranged")


if __name__ == "__main__":
    HOST_EXE = sys.argv[1]
    DRAWING = sys.argv[2]
    rest = sys.argv[3:]
    while rest[:1] in (["--module"], ["--screenshots"]):
        if rest[0] == "--module":
            MODULE = rest[1]
        else:
            SHOTS = rest[1]
        rest = rest[2:]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
