"""The play page in a real browser: headless Chromium, real pointer moves, clicks and keys (Selenium's action chains).

Run: /usr/bin/python3 tests/play/test_browser.py BUILD/bin/pellistra-host DRAWING [--module PATH] [--screenshots DIR]

The drawing is the demo's (tests/scenarios/demo.scn). After the clicks that change the document, the session is
fetched as a scenario (GET /api/replay: the drawing, the steps, and the state now as expectations) and played by
the scenario engine with the same module: the engine must end in the state the page shows.
"""
import json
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
from playserver import PlayServer, assert_replay_plays  # noqa: E402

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
        assert_replay_plays(self, HOST_EXE, MODULE, text)

    def test_cursor_is_the_modules_over_objects_and_canvas_armed_and_not_with_and_without_the_placement_key(self):
        p = self.page
        self.assertEqual(p.cursor()[0], "none")  # the host's own pointer: the module is not asked
        p.tool("Arrange Tool")
        p.move(*RED_SQUARE)
        self.assertCursor(18021)  # idle, over an object
        self.assertNotIn("held", self.driver.find_element(By.ID, "placement-key").get_attribute("class"))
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

    def asks_before_leaving(self):
        return self.page.js("const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented")

    def test_two_click_arrange_moves_the_object_as_the_engine_does(self):
        p = self.page
        p.tool("Arrange Tool")
        p.click(*RED_SQUARE)
        self.assertFalse(self.asks_before_leaving())  # a pick is no edit
        p.click(*BLUE_CIRCLE)
        self.assertTrue(self.asks_before_leaving())  # an unsaved edit: closing the tab asks first
        self.assertEqual(order(p.state, "Shapes")[:2], ["Blue circle", "Red square"])
        shown = [li.get_attribute("data-name") for li in
                 self.driver.find_elements(By.CSS_SELECTOR, "#layers .layer[data-layer='Shapes'] .objects .row[data-depth='0']")]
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
        # The drawing is an SVG image of the session's picture: an image runs no script and styles nothing.
        image = self.driver.find_elements(By.CSS_SELECTOR, "#board svg image")[0]
        self.assertTrue(image.get_attribute("href").startswith("/api/picture?v="), image.get_attribute("href"))
        self.assertIn('id="layer3"', p.fetch(image.get_attribute("href")))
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

    def test_after_a_question_a_press_opened_the_release_reaches_the_module(self):
        """The press opens a question; its release (sent with the press, or made over the question) reaches the
        module after the answer, so the next move is a move and not a drag: the cursor says what a click does."""
        p = self.page
        # (tool, layer to unlock first, the press, released over the question, a point after, the cursor there)
        for tool, unlock, first, press, over_question, after, cursor in [
                ("Arrange Tool", "Backdrop", SUN, GOLD_DISC, False, RED_SQUARE, 18021),  # arranged: idle, over an object
                ("Arrange Tool", "Backdrop", SUN, GOLD_DISC, True, RED_SQUARE, 18021),
                ("Lock Tool", None, None, SKY, True, SUN, 18007),                        # unlocked: a click locks
                ("Lock Tool", None, None, SKY, False, SUN, 18007)]:
            with self.subTest(tool=tool, over_question=over_question):
                self.page = p = Page(self.driver, self.server.url)
                if unlock:
                    p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='%s'] .toggle.lock" % unlock).click()
                    p.wait(lambda: not layer(p.state, unlock)["locked"])
                    p.settle()
                p.tool(tool)
                if first:
                    p.click(*first)
                dx, dy = p.board_offset(*press)
                a = ActionChains(self.driver).move_to_element_with_offset(p.svg(), int(round(dx)), int(round(dy)))
                if over_question:
                    a.click_and_hold().perform()
                    p.wait(lambda: p.modal() is not None)
                    ActionChains(self.driver).release().perform()
                else:
                    a.click().perform()
                    p.wait(lambda: p.modal() is not None)
                p.press("button[data-button='yes']")
                self.assertIsNone(p.modal())
                p.move(*after)
                self.assertCursor(cursor)
                self.assertEngineAgrees()

    def test_the_status_line_says_what_a_click_will_do(self):
        p = self.page
        # (tool, a click first, where the pointer is, the words)
        for tool, first, point, words in [
                ("Arrange Tool", None, RED_SQUARE, "Over Red square. Arrange Tool - Click to pick this object."),
                ("Arrange Tool", RED_SQUARE, GREEN_BAR, "Over Green bar. Arrange Tool - picked: Red square. Click to place "
                 "the picked object directly above this one; hold Shift to place it below."),
                ("Lock Tool", None, EMPTY, "Lock Tool - Click to deselect all art."),
                ("Lock Tool", None, SKY, "Over Sky. Lock Tool - Click to unlock this object (on a locked layer Pellistra "
                 "first offers to unlock the layer).")]:
            with self.subTest(tool=tool, words=words[:20]):
                p.tool(tool)
                if first:
                    p.click(*first)
                p.move(*point)
                self.assertEqual(self.driver.find_element(By.ID, "tool-status").text, words)
                p.tool("")

    def test_dialogs_are_laid_out_as_their_templates(self):
        """Every item at its template's rectangle, the default button's heavier border, no text cut."""
        p = self.page
        for name, open_it in [
                ("CalvenardAbout", lambda: p.menu("about-menu", "Pellistra...")),
                ("About Dialog", lambda: p.menu("about-menu", "About Plug-ins…")),
                ("Error Dialog", lambda: self.error_dialog())]:
            with self.subTest(name):
                open_it()
                p.wait(lambda: p.modal() is not None and p.modal()["kind"] == "dialog")
                m = p.modal()
                self.assertEqual(m["name"], name)
                shown = p.js(
                    "const c = document.querySelector('#modal .canvas').getBoundingClientRect();"
                    "return [...document.querySelectorAll('#modal .item')].map(e => { const r = e.getBoundingClientRect();"
                    "  const s = getComputedStyle(e); return {id: +e.dataset.item, kind: e.className,"
                    "  box: [r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top],"
                    "  border: s.borderTopWidth, cut: e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1}; })")
                self.assertEqual(len(shown), len(m["items"]))
                for it, el in zip(m["items"], shown):
                    for got, want in zip(el["box"], it["bounds"]):
                        self.assertAlmostEqual(got, want, delta=0.5, msg="%s item %d: %s, the template %s" % (name, it["id"], el["box"], it["bounds"]))
                    if "button" in it["kind"]:
                        self.assertEqual(el["border"], "2px" if it["id"] == m["default"] else "1px", "%s item %d" % (name, it["id"]))
                    if it["kind"] == "static text":
                        self.assertFalse(el["cut"], "%s: the text of item %d is cut" % (name, it["id"]))
                p.screenshot(SHOTS, "dialog-" + name.replace(" ", "-").lower())
                p.press(".titlebar .close")
                self.assertIsNone(p.modal())

    def error_dialog(self):
        p = self.page
        p.menu("host-menu", "Run short of memory on the next message")
        p.settle()
        p.tool("Lock Tool")
        p.wait(lambda: p.modal() is not None)
        p.press("button[data-button='ok']")

    def open_svg(self, text):
        p = self.page
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
            f.write(text)
        try:
            self.driver.find_element(By.ID, "open-file").send_keys(f.name)
            p.wait(lambda: p.state["saveAs"] == os.path.basename(f.name), message="the drawing did not open")
            p.settle()
        finally:
            os.unlink(f.name)

    def pixel(self, x, y):
        """The colour the screen shows at the document's point (x, y)."""
        png = self.driver.get_screenshot_as_base64()
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const m = document.querySelector('#board svg').getScreenCTM();"
            "const p = new DOMPoint(arguments[1], arguments[2]).matrixTransform(m);"
            "const im = new Image(); im.onload = () => { const c = document.createElement('canvas');"
            "  c.width = im.width; c.height = im.height; const g = c.getContext('2d'); g.drawImage(im, 0, 0);"
            "  done([...g.getImageData(Math.round(p.x * devicePixelRatio), Math.round(p.y * devicePixelRatio), 1, 1).data].slice(0, 3)); };"
            "im.src = 'data:image/png;base64,' + arguments[0];", png, x, y)

    def test_a_drawings_style_sheet_stays_in_it_and_a_hidden_layer_leaves_the_board(self):
        p = self.page
        with open(SVG_DRAWING) as f:
            text = f.read()
        sheet = ("<style>body { display: none !important } #board, #layers { visibility: hidden !important }"
                 " * { cursor: wait !important } rect { fill: #d33 !important }</style>\n  ")
        text = text.replace('<g inkscape:groupmode="layer" id="layer1"', sheet + '<g inkscape:groupmode="layer" id="layer1"', 1)
        self.open_svg(text)
        styles = p.js("return [getComputedStyle(document.body).display, getComputedStyle(document.getElementById('board')).visibility,"
                      " getComputedStyle(document.getElementById('layers')).visibility, getComputedStyle(document.getElementById('toolbox')).cursor]")
        self.assertEqual(styles, ["block", "visible", "visible", "auto"])
        self.assertEqual(self.pixel(*SVG_ON_B), [0xdd, 0x33, 0x33])  # green rect b: the sheet paints the drawing alone
        self.assertEqual(self.pixel(20, 170), [0xdd, 0x33, 0x33])  # rect a, on layer Front
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Front'] .toggle.visible").click()
        p.wait(lambda: not layer(p.state, "Front")["visible"])
        p.settle()
        self.assertEqual(self.pixel(20, 170), [0xff, 0xff, 0xff])  # the hidden layer is gone from the board
        p.d.find_element(By.CSS_SELECTOR, "#layers .layer[data-layer='Hidden'] .toggle.visible").click()
        p.wait(lambda: layer(p.state, "Hidden")["visible"])
        p.settle()
        self.assertEqual(self.pixel(20, 170), [0xdd, 0x33, 0x33])  # the layer the file hides, shown: its grey rect, red
        p.screenshot(SHOTS, "svg-drawing-layers")

    def test_clicks_hit_the_same_object_at_every_zoom(self):
        """Fit, 100 % and zoomed in about the pointer with the wheel: the Lock Tool locks the object under it."""
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        p = self.page
        p.tool("Lock Tool")
        scales = []
        for how, point, name in [("fit", GREEN_BAR, "Green bar"), ("100 %", RED_SQUARE, "Red square"),
                                 ("wheel", BLUE_CIRCLE, "Blue circle")]:
            with self.subTest(how):
                if how == "fit":
                    self.driver.find_element(By.ID, "zoom-fit").click()
                elif how == "100 %":
                    self.driver.find_element(By.ID, "zoom-100").click()
                else:
                    dx, dy = p.board_offset(*point)
                    ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(p.svg(), int(dx), int(dy)), 0, -400).perform()
                    p.wait(lambda: p.js("return window.pellistra.zoom.scale") > 1.5)
                scales.append(p.js("return window.pellistra.zoom.scale"))
                p.click(*point)
                locked = [o["name"] for o in layer(p.state, "Shapes")["objects"] if o["locked"]]
                self.assertIn(name, locked, how)
        self.assertEqual(len(set(round(s, 3) for s in scales)), 3, scales)
        self.assertAlmostEqual(scales[1], 1.0)
        self.assertEngineAgrees()

    def test_a_pinch_zooms_about_its_middle_and_presses_nothing(self):
        """Two fingers spread apart over the board (touch events as Chromium gets them from a touch screen): the
        drawing zooms by the fingers' spread about the point between them, and the module is sent no press."""
        p = self.page
        p.tool("Lock Tool")
        self.driver.find_element(By.ID, "zoom-fit").click()
        version, scale = p.state["docVersion"], p.js("return window.pellistra.zoom.scale")
        r = p.js("const r = document.getElementById('board').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]")
        cx, cy = r[0] + r[2] * 0.4, r[1] + r[3] * 0.5
        at = lambda x, y: p.js("const m = document.querySelector('#board svg').getScreenCTM().inverse();"
                               "const q = new DOMPoint(arguments[0], arguments[1]).matrixTransform(m); return [q.x, q.y]", x, y)
        under = at(cx, cy)
        touch = lambda kind, spread: self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [] if kind == "touchEnd" else
            [{"x": cx - spread, "y": cy, "id": 1}, {"x": cx + spread, "y": cy, "id": 2}]})
        touch("touchStart", 20)
        for spread in range(25, 85, 5):
            touch("touchMove", spread)
        touch("touchEnd", 0)
        p.settle()
        self.assertAlmostEqual(p.js("return window.pellistra.zoom.scale") / scale, 4.0, delta=0.2)
        after = at(cx, cy)
        self.assertAlmostEqual(after[0], under[0], delta=2)
        self.assertAlmostEqual(after[1], under[1], delta=2)
        self.assertEqual(p.state["docVersion"], version, "a pinch locked something")

    def test_phone_width_one_column_artboard_first(self):
        p = self.page
        self.driver.set_window_size(390, 844)
        try:
            p.wait(lambda: p.js("return innerWidth") <= 400)
            p.tool("Arrange Tool")
            p.move(*RED_SQUARE)
            self.assertCursor(18021)
            r = p.js("const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();"
                     " return [r.left, r.top, r.right, r.bottom]; };"
                     "return {w: innerWidth, scroll: document.documentElement.scrollWidth, board: box('board'), layers: box('side'),"
                     " tools: box('toolbox'), calls: box('calls-summary'),"
                     " line: parseFloat(getComputedStyle(document.getElementById('calls-summary')).lineHeight)}")
            self.assertLessEqual(r["scroll"], r["w"], "the page scrolls sideways")
            self.assertGreater(r["board"][2] - r["board"][0], 0.8 * r["w"], "the artboard is narrow: %s" % r["board"])
            self.assertLessEqual(r["board"][3], r["tools"][1], "the toolbox comes after the artboard")
            self.assertLessEqual(r["board"][3], r["layers"][1], "the Layers panel comes after the artboard")
            self.assertLessEqual(r["calls"][3] - r["calls"][1], 3.5 * r["line"], "the host-calls line wraps a word a line")
            p.screenshot(SHOTS, "phone-390x844")
            # Touch: a tap is a press and a release (the Lock Tool locks what it taps); the placement key is a toggle.
            from selenium.webdriver.common.actions import interaction
            from selenium.webdriver.common.actions.action_builder import ActionBuilder
            from selenium.webdriver.common.actions.pointer_input import PointerInput
            p.tool("Lock Tool")
            dx, dy = p.board_offset(*GREEN_BAR)
            tap = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
            tap.pointer_action.move_to(p.svg(), int(round(dx)), int(round(dy))).pointer_down().pointer_up()
            tap.perform()
            p.settle()
            self.assertTrue([o for o in layer(p.state, "Shapes")["objects"] if o["name"] == "Green bar"][0]["locked"])
            key = self.driver.find_element(By.ID, "placement-key")
            key.click()
            self.assertEqual(key.get_attribute("aria-pressed"), "true")
            key.click()
            self.assertEqual(key.get_attribute("aria-pressed"), "false")
        finally:
            self.driver.set_window_size(1400, 950)

    def test_keyboard_and_screen_reader(self):
        """Menus, the dialog and the artboard from the keyboard; axe-core finds no serious or critical violation."""
        p = self.page
        axe = axe_script()
        title = self.driver.find_element(By.CSS_SELECTOR, "#about-menu .menu-title")
        title.send_keys(Keys.ENTER)
        p.js("document.querySelector('#about-menu .menu-title').focus()")
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN).perform()
        focused = p.js("return document.activeElement.textContent")
        self.assertEqual(focused, "Pellistra...")
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        p.wait(lambda: p.modal() is not None)
        role = p.js("const m = document.getElementById('modal'); return [m.getAttribute('role'), m.getAttribute('aria-modal'),"
                    " m.contains(document.activeElement), document.activeElement.dataset.item]")
        self.assertEqual(role, ["dialog", "true", True, "7"])  # focus on the default button, OK
        violations = run_axe(p, axe)
        self.assertEqual(violations, [], "with the About box open")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        p.wait(lambda: p.modal() is None)
        self.assertEqual(p.js("return document.activeElement === document.querySelector('#about-menu .menu-title')"), True)
        # The artboard: the arrow keys move the tool's pointer, Enter clicks.
        p.tool("Lock Tool")
        p.js("document.getElementById('board').focus()")
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT).perform()
        p.settle()
        self.assertIsNotNone(p.state["cursor"])
        violations = run_axe(p, axe)
        self.assertEqual(violations, [], "with a tool")
        # Stepping through the objects front to back, each read out by name, the pointer taken to it: Enter locks
        # the one read out (its group); stepping back from the first reaches the backmost, in its locked layer.
        heard = []
        for key in ["n", "n", "p"]:
            ActionChains(self.driver).send_keys(key).perform()
            heard.append(p.js("return document.getElementById('board-object').textContent"))
        self.assertEqual(heard, ["Purple tag, 1 of 7, layer Shapes", "Gold disc, 2 of 7, layer Shapes",
                                 "Purple tag, 1 of 7, layer Shapes"])
        self.assertEqual(p.js("return document.getElementById('board-object').getAttribute('aria-live')"), "assertive")
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        p.settle()
        locked = [o["name"] for o in layer(p.state, "Shapes")["objects"] if o["locked"]]
        self.assertEqual(locked, ["Badge"])  # the Lock Tool locks the group of the object clicked
        ActionChains(self.driver).send_keys("p").perform()
        self.assertEqual(p.js("return document.getElementById('board-object').textContent"), "Sky, 7 of 7, layer Backdrop, locked")


def axe_script():
    """axe-core's script, installed with npm beside the build the first time."""
    where = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(HOST_EXE))), "npm")
    path = os.path.join(where, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(path):
        os.makedirs(where, exist_ok=True)
        r = subprocess.run(["npm", "install", "--prefix", where, "--no-audit", "--no-fund", "--silent", "axe-core@4.14"],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            raise AssertionError("npm could not install axe-core: " + r.stdout + r.stderr)
    with open(path) as f:
        return f.read()


def run_axe(page, script):
    """The serious and critical violations axe-core finds on the page now, in words."""
    page.js(script)
    found = page.d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations.filter(v => v.impact === 'serious' ||"
        " v.impact === 'critical').map(v => v.id + ': ' + v.help + ' ' + v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', '))));")
    return found


class LargeDrawing(unittest.TestCase):
    """The play page on a large drawing of openclipart (6,342 objects)."""
    BAMBOO = "/usr/share/openclipart/svg/plants/bamboo_01.svg"

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(cls.BAMBOO):
            raise unittest.SkipTest("no openclipart drawings (scripts/setup.sh installs them)")
        cls.server = PlayServer(HOST_EXE, cls.BAMBOO, MODULE)
        cls.driver, cls.profile = start_chromium()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()

    def test_the_layers_panel_draws_only_the_rows_in_view_and_moves_answer_small(self):
        p = Page(self.driver, self.server.url)
        p.settle()
        st = p.state
        count = lambda objs: sum(1 + count(o.get("children", [])) for o in objs)
        total = sum(count(l["objects"]) for l in st["layers"])
        self.assertGreater(total, 5000)
        rows = p.js("return document.querySelectorAll('#layers .row').length")
        self.assertLess(rows, 200, "every row drawn")
        # The list scrolled to its end shows the backmost object of the layer with the most.
        big = max(st["layers"], key=lambda l: len(l["objects"]))
        p.js("const ul = document.querySelector(`#layers .objects[data-layer='${arguments[0]}']`); ul.scrollTop = ul.scrollHeight;"
             "ul.dispatchEvent(new Event('scroll'));", big["name"])
        last = p.js("const rows = [...document.querySelectorAll(`#layers .objects[data-layer='${arguments[0]}'] .row`)];"
                    "rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)); return rows.pop().dataset.name;", big["name"])
        self.assertEqual(last, big["objects"][0]["name"])
        # A pointer move's answer carries no layers; the page still holds them.
        p.tool("Arrange Tool")
        p.move(100, 100)
        answer = p.js("return window.pellistra.lastAnswerBytes")
        self.assertIsNotNone(p.state["layers"])
        self.assertLess(answer, 4000, "a move's answer of %s bytes" % answer)
        p.screenshot(SHOTS, "bamboo-1400x900")

    def test_an_edit_answers_what_changed_and_the_page_holds_the_whole_state(self):
        """A lock and a re-stack on 6,342 objects: each answer carries the changed objects, not the tree again, and
        the layers the page makes of it are the ones the session would send whole."""
        p = Page(self.driver, self.server.url)
        p.settle()
        leaves = []
        walk = lambda objs: [leaves.append(o) if "box" in o else walk(o.get("children", [])) for o in objs]
        for l in p.state["layers"]:
            walk(l["objects"])
        centre = lambda o: ((o["box"][0] + o["box"][2]) / 2, (o["box"][1] + o["box"][3]) / 2)
        big = sorted(leaves, key=lambda o: (o["box"][2] - o["box"][0]) * (o["box"][3] - o["box"][1]))
        a, b = big[-3], big[-40]
        for what, tool, points in [("a lock", "Lock Tool", [centre(a)]),
                                   ("a re-stack", "Arrange Tool", [centre(b), centre(a)])]:
            with self.subTest(what):
                p.tool(tool)
                before = p.state["docVersion"]
                p.js("performance.clearResourceTimings()")
                for pt in points:
                    p.click(*pt)
                p.settle()
                if p.modal():
                    p.press("button.default")
                    p.settle()
                self.assertNotEqual(p.state["docVersion"], before, what + " changed nothing")
                answer = p.js("return Math.max(...performance.getEntriesByType('resource')"
                              ".filter((e) => /[/]api[/](events|answer)$/.test(e.name)).map((e) => e.encodedBodySize))")
                self.assertLess(answer, 20000, "%s answered %s bytes" % (what, answer))
                whole = json.loads(p.fetch("/api/state"))["state"]
                self.assertEqual(whole["docVersion"], p.state["docVersion"])
                self.assertTrue(p.state["layers"] == whole["layers"], what + ": the page's layers are not the session's")
                self.assertEqual(p.state["selection"], whole["selection"])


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
