// The play page: the module's tools used by hand. Everything the page shows comes from the session's state
// (docs/play-api.md); the page keeps only what the browser itself knows (the pointer, the keys held).
"use strict";

const play = {
  token: null,
  state: null,
  images: { cursors: {}, icons: {} },
  docVersion: -1,
  busy: false,         // an event request is in flight
  inflight: 0,         // requests of any kind in flight
  queue: [],           // events waiting for it, in order; consecutive moves are merged
  latencies: [],       // pointer move to cursor set on the artboard, ms (performance.now())
  frameLatencies: [],  // ... to the frame after it
  editLatencies: [],   // a release that changed the document to the frame after the artboard shows it, ms
  lastPoint: null,
  placementHeld: false,
  buttonDown: false,   // a press went to the module and its release has not
  placementLatched: false, // the placement key's button pressed: held until pressed again
  errors: 0,
  layersVersion: -1,   // the docVersion of the layers the page holds (sent as "known": answers then leave them out)
  zoom: { scale: 1, x: 0, y: 0, fitted: true, w: 0, h: 0 },
  firstView: null,     // ms from the page's start to the drawing shown (performance.now())
  edits: 0,            // document changes since the drawing was opened or saved
  unfolded: new Set(), // groups unfolded in the Layers panel (by id): folded is the default
};
window.pellistra = play;

const $ = (id) => document.getElementById(id);

async function request(method, path, body) {
  const headers = { "X-Pellistra-Session": play.token || "" };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    if (play.layersVersion >= 0) body = Object.assign({ known: play.layersVersion }, body);
  }
  play.inflight++;
  try {
    const r = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    let data = null;
    const type = r.headers.get("Content-Type") || "";
    if (type.startsWith("application/json")) data = await r.json();
    else data = await r.text();
    if (!r.ok) play.errors++;
    if (path === "/api/events") play.lastAnswerBytes = +(r.headers.get("Content-Length") || 0);
    return { status: r.status, data };
  } finally {
    play.inflight--;
  }
}

// A request that answers with the new state.
async function act(method, path, body) {
  const r = await request(method, path, body);
  if (r.data && r.data.state) show(r.data.state);
  if (r.status !== 200 && r.data && r.data.error) note(r.data.error, true);
  return r;
}

function note(text, isError) {
  const p = document.createElement("p");
  p.textContent = text;
  if (isError) p.style.color = "#b3261e";
  const h = $("happened");
  h.prepend(p);
  while (h.childNodes.length > 200) h.lastChild.remove();
}

// ---- the session ----

async function startSession() {
  const r = await fetch("/api/session", { method: "POST" });
  const data = await r.json();
  if (!r.ok) {
    $("ended").hidden = false;
    $("ended").textContent = "The session could not start: " + data.error;
    return;
  }
  play.token = data.token;
  play.docVersion = -1;
  play.layersVersion = -1;
  play.edits = 0;
  const img = await request("GET", "/api/images");
  play.images = img.data.images || { cursors: {}, icons: {} };
  await loadCursors();
  show(data.state);
  document.body.dataset.ready = "1";
}

// Every cursor of the module as a class, decoded before it is needed, so a change lands in the frame it is set.
async function loadCursors() {
  let rules = "";
  const waits = [];
  for (const [id, c] of Object.entries(play.images.cursors)) {
    rules += `.cur-${id} { cursor: url("${c.url}") ${c.hotX} ${c.hotY}, auto !important; }\n`;
    const im = new Image();
    im.src = c.url;
    waits.push(im.decode().catch(() => {}));
  }
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(rules);
  document.adoptedStyleSheets = [sheet];
  await Promise.all(waits);
}

function cursorUrl(id) {
  const c = play.images.cursors[String(id)];
  return c ? c.url : null;
}

// ---- showing the state ----

// The layers the page holds with an answer's changes applied: the layers and objects named in it made anew,
// with their ancestors; the rest shared with the layers held.
function applyChanges(layers, ch) {
  const byId = new Map();
  const index = (list) => { for (const o of list) { byId.set(o.id, o); if (o.children) index(o.children); } };
  for (const l of layers) index(l.objects);
  const changed = new Map(ch.objects.map((o) => [o.id, o]));
  // A list told against the one held: [index, count] a run of the held list, a number an id.
  const ids = (told, held) => told.flatMap((t) => Array.isArray(t) ? held.slice(t[0], t[0] + t[1]).map((o) => o.id) : [t]);
  const made = new Map();
  const node = (id) => {
    if (made.has(id)) return made.get(id);
    const o = byId.get(id);
    if (!o) throw new Error("an object the page does not hold: " + id);
    const c = changed.get(id);
    let n = o;
    if (c || o.children) {
      const kids = o.children ? (c && c.children ? ids(c.children, o.children) : o.children.map((k) => k.id)).map(node) : null;
      if (c || kids.length !== o.children.length || kids.some((k, i) => k !== o.children[i])) {
        n = Object.assign({}, o, c ? { selected: c.selected, locked: c.locked, hidden: c.hidden } : {});
        if (kids) n.children = kids;
      }
    }
    made.set(id, n);
    return n;
  };
  const changedLayers = new Map(ch.layers.map((l) => [l.index, l]));
  return layers.map((l, i) => {
    const c = changedLayers.get(i);
    const objects = (c && c.objects ? ids(c.objects, l.objects) : l.objects.map((o) => o.id)).map(node);
    if (!c && objects.every((o, k) => o === l.objects[k])) return l;
    return Object.assign({}, l, c ? { locked: c.locked, visible: c.visible } : {}, { objects });
  });
}

function show(state) {
  // An answer with what changed since the docVersion the page holds: applied to the layers held. One told from
  // another docVersion (two answers crossed) or that does not fit is shown on the layers held while the whole
  // state is asked for.
  if (state.changes) {
    let layers = null;
    const held = play.state && play.state.layers;
    if (held && state.changes.from === play.layersVersion) {
      try { layers = applyChanges(held, state.changes); } catch (e) { layers = null; }
    }
    if (layers) {
      state.layers = layers;
      play.layersVersion = state.docVersion;
    } else {
      state.layers = held || [];
      play.layersVersion = -1;
      request("GET", "/api/state").then((r) => { if (r.data && r.data.state) show(r.data.state); });
    }
    delete state.changes;
  }
  // An answer without layers: the document is the one the page holds.
  else if (!state.layers && play.state && play.state.layers) {
    state.layers = play.state.layers;
    state.selection = play.state.selection;
  }
  else if (state.layers) play.layersVersion = state.docVersion;
  const before = play.state;
  play.state = state;
  const board = $("board");
  // The cursor first: it is what the pointer is waiting for.
  const cursor = state.cursor ? String(state.cursor) : "none";
  if (board.dataset.cursor !== cursor) {
    if (board.dataset.cursor !== "none") board.classList.remove("cur-" + board.dataset.cursor);
    if (cursor !== "none" && cursorUrl(cursor)) board.classList.add("cur-" + cursor);
    board.dataset.cursor = cursor;
  }
  if (state.docVersion !== play.docVersion) {
    if (before && play.docVersion >= 0 && before.layers !== state.layers && changedOrder(before.layers, state.layers)) play.edits++;
    play.docVersion = state.docVersion;
    loadBoard();
  }
  showTools(state);
  showLayers(state);
  showMenu(state);
  showStatus(state);
  showLast(state, before);
  showHistory(state);
  showModal(state.modal);
  const ended = state.session && state.session.ended;
  $("ended").hidden = !ended;
  if (ended) $("ended").textContent = "This session has ended: " + state.session.violation + " — File › Reset starts a new one.";
  const module = state.session ? state.session.module : "";
  $("module-name").textContent = module.split("/").pop();
  $("module-name").title = module;
}

// The artboard: the marks over the drawing come with every docVersion (small); a drawing's picture is an image
// of its own address, fetched once a picture version and kept by the browser, so a new pick costs no picture.
async function loadBoard() {
  const want = play.docVersion;
  const r = await request("GET", "/api/board");
  if (r.status !== 200 || want !== play.docVersion) return;
  const board = $("board");
  const old = board.querySelector("svg");
  const oldBox = old ? old.getAttribute("viewBox") : null;
  const tpl = document.createElement("template");
  tpl.innerHTML = r.data;
  const svg = tpl.content.querySelector("svg");
  if (!svg) return;
  const pic = svg.querySelector("image.picture[data-picture]");
  if (pic) {
    const url = pic.dataset.picture + "&session=" + encodeURIComponent(play.token);
    const current = old && old.querySelector("image.picture");
    if (current && current.getAttribute("href") === url) {
      pic.replaceWith(current);  // the same picture: the one shown stays, decoded
    } else {
      const im = new Image();  // decoded before it replaces the one shown
      im.src = url;
      try { await im.decode(); } catch (e) { /* shown as the browser can */ }
      if (want !== play.docVersion) return;
      pic.setAttribute("href", url);
    }
  }
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", "The drawing");
  const stage = $("stage");
  stage.textContent = "";
  stage.append(svg);
  board.dataset.version = String(want);
  const vb = svg.viewBox.baseVal;
  play.zoom.w = vb.width;
  play.zoom.h = vb.height;
  if (svg.getAttribute("viewBox") !== oldBox || play.zoom.fitted) fit();
  else applyZoom();
  if (play.firstView === null) {
    requestAnimationFrame(() => { play.firstView = performance.now(); });
  }
  if (play.paintWaiters) {
    const w = play.paintWaiters;
    play.paintWaiters = null;
    requestAnimationFrame(() => w.forEach((f) => f(performance.now())));
  }
}

function changedOrder(a, b) {
  if (!a || !b || a.length !== b.length) return true;
  const key = (ls) => JSON.stringify(ls.map((l) => [l.name, l.locked, l.visible, l.objects.map(function f(o) {
    return [o.id, o.locked, o.hidden, o.children ? o.children.map(f) : 0];
  })]));
  return key(a) !== key(b);
}

// ---- zoom and pan ----

function viewportSize() {
  const b = $("board");
  return { w: b.clientWidth, h: b.clientHeight };
}

function applyZoom() {
  const svg = $("stage").querySelector("svg");
  const z = play.zoom;
  if (svg) {
    svg.style.width = z.w * z.scale + "px";
    svg.style.height = z.h * z.scale + "px";
  }
  $("stage").style.transform = `translate(${z.x}px, ${z.y}px)`;
  $("zoom-level").textContent = Math.round(z.scale * 100) + " %";
}

function fit() {
  const z = play.zoom;
  const v = viewportSize();
  if (!z.w || !z.h || !v.w || !v.h) return;
  const m = 12;
  z.scale = Math.max(0.01, Math.min((v.w - 2 * m) / z.w, (v.h - 2 * m) / z.h));
  z.x = (v.w - z.w * z.scale) / 2;
  z.y = (v.h - z.h * z.scale) / 2;
  z.fitted = true;
  applyZoom();
}

function actualSize() {
  const v = viewportSize();
  zoomAt(v.w / 2, v.h / 2, 1 / play.zoom.scale);
}

// Zooms by `k` about the point (px, py) of the viewport: that point of the drawing stays under it.
function zoomAt(px, py, k) {
  const z = play.zoom;
  const scale = Math.min(64, Math.max(0.01, z.scale * k));
  k = scale / z.scale;
  z.x = px - (px - z.x) * k;
  z.y = py - (py - z.y) * k;
  z.scale = scale;
  z.fitted = false;
  applyZoom();
}

function panBy(dx, dy) {
  play.zoom.x += dx;
  play.zoom.y += dy;
  play.zoom.fitted = false;
  applyZoom();
}

function showTools(state) {
  const box = $("tools");
  const key = JSON.stringify([state.tools, state.tool]);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.textContent = "";
  const pointer = document.createElement("button");
  pointer.className = "tool" + (state.tool ? "" : " active");
  pointer.title = "The host's own pointer: the module's tools are not used";
  pointer.dataset.tool = "";
  pointer.innerHTML = '<span class="arrow">&#x2196;</span><span>Pointer</span>';
  pointer.addEventListener("click", () => act("POST", "/api/tool", { name: null }));
  box.append(pointer);
  for (const t of state.tools) {
    const b = document.createElement("button");
    b.className = "tool" + (state.tool === t.name ? " active" : "");
    b.title = t.tooltip || t.title || t.name;
    b.dataset.tool = t.name;
    const icon = play.images.icons[String(t.icon)];
    if (icon) {
      const im = document.createElement("img");
      im.src = icon.url;
      im.alt = "";
      b.append(im);
    }
    const label = document.createElement("span");
    label.textContent = t.title || t.name;
    b.append(label);
    b.addEventListener("click", () => act("POST", "/api/tool", { name: t.name }));
    box.append(b);
  }
}

// ---- the Layers panel ----
// Each layer a block: its head, then its objects front to back as rows, groups folded unless unfolded. A layer's
// rows are drawn only where its list is scrolled to, so thousands of objects cost a screenful of rows.
const ROW = 22;
const ROWS_SHOWN = 18;

function layerRows(l) {
  const rows = [];
  const walk = (list, depth) => {
    for (let i = list.length - 1; i >= 0; i--) {
      const o = list[i];
      rows.push({ o, depth });
      if (o.children && o.children.length && play.unfolded.has(o.id)) walk(o.children, depth + 1);
    }
  };
  walk(l.objects, 0);
  return rows;
}

function objectRow(r) {
  const o = r.o;
  const li = document.createElement("div");
  li.className = "row" + (o.selected ? " selected" : "");
  li.dataset.name = o.name;
  li.dataset.id = o.id;
  li.dataset.depth = r.depth;
  li.style.paddingLeft = 4 + r.depth * 14 + "px";
  li.setAttribute("role", "listitem");
  const span = document.createElement("span");
  span.className = "obj";
  if (o.children) {
    const open = play.unfolded.has(o.id);
    const t = document.createElement("button");
    t.className = "fold";
    t.textContent = open ? "\u25BE" : "\u25B8";
    t.setAttribute("aria-label", (open ? "Fold " : "Unfold ") + o.name);
    t.setAttribute("aria-expanded", String(open));
    t.addEventListener("click", () => {
      if (open) play.unfolded.delete(o.id); else play.unfolded.add(o.id);
      showLayers(play.state, true);
    });
    span.append(t);
  }
  const sw = document.createElement("span");
  sw.className = "swatch" + (o.fill ? "" : " none");
  if (o.fill) sw.style.background = o.fill;
  span.append(sw);
  span.append(document.createTextNode(o.name + (o.kind === "group" ? " (group)" : "")));
  if (o.selected) span.insertAdjacentHTML("beforeend", '<span class="badge sel">selected</span>');
  if (o.locked) span.insertAdjacentHTML("beforeend", '<span class="badge">locked</span>');
  if (o.hidden) span.insertAdjacentHTML("beforeend", '<span class="badge">hidden</span>');
  li.append(span);
  return li;
}

// The rows of one layer's list now in view.
function drawRows(ul) {
  const rows = ul._rows;
  const first = Math.max(0, Math.floor(ul.scrollTop / ROW) - 4);
  const last = Math.min(rows.length, first + ROWS_SHOWN + 8);
  const key = first + ":" + last;
  if (ul.dataset.range === key) return;
  ul.dataset.range = key;
  const inner = ul.firstChild;
  inner.textContent = "";
  inner.style.height = rows.length * ROW + "px";
  const frag = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    const li = objectRow(rows[i]);
    li.style.top = i * ROW + "px";
    frag.append(li);
  }
  inner.append(frag);
}

function showLayers(state, force) {
  const box = $("layers");
  if (!force && box._layers === state.layers) return;
  box._layers = state.layers;
  const scrolls = {};
  for (const ul of box.querySelectorAll(".objects")) scrolls[ul.dataset.layer] = ul.scrollTop;
  box.textContent = "";
  for (const l of [...state.layers].reverse()) {
    const div = document.createElement("div");
    div.className = "layer" + (l.locked ? " locked" : "") + (l.visible ? "" : " hidden");
    div.dataset.layer = l.ref;
    const head = document.createElement("div");
    head.className = "layer-head";
    const eye = document.createElement("button");
    eye.className = "toggle visible" + (l.visible ? " on" : "");
    eye.title = l.visible ? "Hide the layer" : "Show the layer";
    eye.setAttribute("aria-label", (l.visible ? "Hide layer " : "Show layer ") + l.name);
    eye.textContent = l.visible ? "Hide" : "Show";
    eye.addEventListener("click", () => act("POST", "/api/layer", { name: l.ref, visible: !l.visible }));
    const lock = document.createElement("button");
    lock.className = "toggle lock" + (l.locked ? " on" : "");
    lock.title = l.locked ? "Unlock the layer" : "Lock the layer";
    lock.setAttribute("aria-label", (l.locked ? "Unlock layer " : "Lock layer ") + l.name);
    lock.textContent = l.locked ? "Unlock" : "Lock";
    lock.addEventListener("click", () => act("POST", "/api/layer", { name: l.ref, locked: !l.locked }));
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = l.name;
    head.append(eye, lock, name);
    const ul = document.createElement("div");
    ul.className = "objects";
    ul.dataset.layer = l.name;
    ul.tabIndex = 0;
    ul.setAttribute("role", "list");
    ul.setAttribute("aria-label", "Objects of layer " + l.name);
    ul._rows = layerRows(l);
    ul.style.height = Math.min(ul._rows.length, ROWS_SHOWN) * ROW + "px";
    const inner = document.createElement("div");
    inner.className = "rows";
    inner.setAttribute("role", "none");
    ul.append(inner);
    div.append(head, ul);
    box.append(div);
    if (scrolls[l.name]) ul.scrollTop = scrolls[l.name];
    ul.addEventListener("scroll", () => drawRows(ul), { passive: true });
    drawRows(ul);
  }
}

function showMenu(state) {
  const box = $("about-items");
  const key = JSON.stringify(state.aboutMenu);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.textContent = "";
  let sub = null;
  for (const m of state.aboutMenu) {
    const b = document.createElement("button");
    b.textContent = m.text + (m.submenu ? " \u25B8" : "");
    if (m.submenu || !m.byModule) {
      b.className = "label";
      b.disabled = !m.submenu;
      if (!m.byModule && !m.submenu) b.title = "The host's own item";
    } else {
      b.addEventListener("click", () => { closeMenus(); act("POST", "/api/menu", { item: m.text }); });
    }
    if (m.depth === 0) {
      box.append(b);
      sub = null;
      if (m.submenu) {
        sub = document.createElement("div");
        sub.className = "submenu";
        box.append(sub);
      }
    } else {
      (sub || box).append(b);
    }
  }
  const plugins = document.createElement("button");
  plugins.textContent = "About Plug-ins…";
  plugins.title = "The host's list of plug-ins: asks Pellistra about itself";
  plugins.dataset.item = "About Plug-ins...";
  plugins.addEventListener("click", () => { closeMenus(); act("POST", "/api/menu", { item: "About Plug-ins..." }); });
  box.append(plugins);
}

// ---- the status line and what happened, in words ----

const CURSOR_WORDS = {
  18001: "Click to deselect all art.",
  18021: "Click to pick this object.",
  18022: "Click to place the picked object directly above this one; hold Shift to place it below.",
  18023: "Click to place the picked object directly below this one.",
  18002: "Click here to cancel the pick and deselect all art.",
  18003: "Click here to cancel the pick and deselect all art.",
  18007: "Click to lock this object.",
  18008: "Click to unlock this object (on a locked layer Pellistra first offers to unlock the layer).",
  18009: "Click to deselect all art.",
};

function statusWords(state) {
  if (!state.tool) return "The host's own pointer: drag to pan the drawing; choose a tool to use Pellistra.";
  const picked = state.tool === "Arrange Tool" && state.selection.length ? " - picked: " + state.selection[0] + "." : " -";
  const what = state.cursor ? CURSOR_WORDS[state.cursor] || "" : "Move over the drawing.";
  return state.tool + picked + " " + what;
}

const OVER_OBJECT = new Set([18021, 18022, 18023, 18007, 18008]);

// The frontmost object whose box holds the point, of the layers shown: the name the status line gives while the
// module's cursor says the pointer is over an object (a box, not the shape: the module's hit is the truth).
function objectAt(state, p) {
  if (!p || !state.layers) return null;
  const inside = (o) => o.box && p.x >= o.box[0] && p.x <= o.box[2] && p.y >= o.box[1] && p.y <= o.box[3];
  const front = (list) => {
    for (let i = list.length - 1; i >= 0; i--) {
      const o = list[i];
      if (o.hidden) continue;
      if (o.children) { if (front(o.children)) return o; } else if (inside(o)) return o;
    }
    return null;
  };
  for (let i = state.layers.length - 1; i >= 0; i--) {
    if (!state.layers[i].visible) continue;
    const o = front(state.layers[i].objects);
    if (o) return o;
  }
  return null;
}

function showStatus(state) {
  const over = OVER_OBJECT.has(state.cursor) ? objectAt(state, play.lastPoint) : null;
  $("tool-status").textContent = (over ? "Over " + over.name + ". " : "") + statusWords(state);
  $("cursor-status").textContent = state.cursor ? "(cursor " + state.cursor + ")" : "";
  $("selection-status").textContent = "Selected: " + (state.selection.length ? state.selection.slice(0, 8).join(", ") + (state.selection.length > 8 ? " and " + (state.selection.length - 8) + " more" : "") : "nothing");
}

// Every object's layer, place and lock, to tell what a message changed.
function objectFacts(layers) {
  const facts = new Map();
  for (const l of layers || []) {
    const walk = (list, parent) => list.forEach((o, i) => {
      facts.set(o.id, { o, layer: l.name, list, i, parent, locked: o.locked });
      if (o.children) walk(o.children, o.name);
    });
    walk(l.objects, null);
  }
  return facts;
}

function describeChanges(before, after) {
  const out = [];
  if (!before || !after || before === after) return out;
  const a = objectFacts(before), b = objectFacts(after);
  for (const [id, f] of b) {
    const was = a.get(id);
    if (!was) continue;
    if (was.locked !== f.locked) out.push((f.locked ? "Locked " : "Unlocked ") + f.o.name + ".");
    const moved = was.layer !== f.layer || was.parent !== f.parent ||
      (was.list[was.i - 1] || {}).id !== (f.list[f.i - 1] || {}).id && (was.list[was.i + 1] || {}).id !== (f.list[f.i + 1] || {}).id;
    if (moved) {
      const below = f.list[f.i - 1], above = f.list[f.i + 1];
      out.push("Moved " + f.o.name + (below ? " above " + below.name : above ? " below " + above.name : " into " + (f.parent || "layer " + f.layer)) +
        (was.layer !== f.layer ? " (from layer " + was.layer + " to " + f.layer + ")" : "") + ".");
    }
  }
  for (const l of after) {
    const old = before.find((x) => x.name === l.name);
    if (old && old.locked !== l.locked) out.push((l.locked ? "Layer " + l.name + " locked." : "Layer " + l.name + " unlocked."));
    if (old && old.visible !== l.visible) out.push((l.visible ? "Layer " + l.name + " shown." : "Layer " + l.name + " hidden."));
  }
  return out;
}

function showLast(state, before) {
  const m = state.lastMessage;
  // What an edit changed, in words; a document opened is no edit of the one before.
  const same = before && before.saveAs === state.saveAs && JSON.stringify(before.view) === JSON.stringify(state.view) && !play.opening;
  if (same && before.layers !== state.layers) for (const t of describeChanges(before.layers, state.layers)) note(t);
  if (!m) return;
  const key = String(m.number);
  if ($("calls").dataset.key === key) return;
  $("calls").dataset.key = key;
  $("calls-summary").textContent = `Host calls of the last message: ${m.label} (message ${m.number}, ${m.callCount} calls, result ${m.result})`;
  if ($("calls").open) loadCalls();
  if (m.label.indexOf("Track Cursor") >= 0) return;
  for (const q of m.questions) note(`Pellistra asked: “${q.text}” — ${q.answer}.`);
  for (const a of m.alerts) note(`Alert: “${a}” — OK.`);
  for (const d of m.dialogs) note(`Dialog: ${String(d).split("\n")[0]}`);
  for (const u of m.opened) note(`Pellistra asked the browser to open ${u}.`);
}

// The calls are fetched only while the panel is open: a pointer move's answer stays small.
async function loadCalls() {
  const key = $("calls").dataset.key;
  const r = await request("GET", "/api/calls");
  if (r.status === 200 && $("calls").dataset.key === key) $("calls-text").textContent = r.data.calls.join("\n");
}

// ---- questions, alerts and dialogs ----

function showModal(modal) {
  const back = $("modal-back");
  const box = $("modal");
  const key = JSON.stringify(modal);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.textContent = "";
  const wasOpen = !back.hidden;
  back.hidden = !modal;
  if (!modal) {
    // Focus goes back where it was before the module asked.
    let f = play.focusBefore;
    if (f && f.closest && f.closest(".menu-items")) f = f.closest(".menu").querySelector(".menu-title");  // closed now
    if (wasOpen && f && document.contains(f)) f.focus();
    play.focusBefore = null;
    return;
  }
  if (!wasOpen) play.focusBefore = document.activeElement && document.activeElement !== document.body ? document.activeElement : play.lastFocus;
  box.dataset.kind = modal.kind;
  box.setAttribute("role", modal.kind === "dialog" ? "dialog" : "alertdialog");
  box.setAttribute("aria-labelledby", "modal-title");
  const bar = document.createElement("div");
  bar.className = "titlebar";
  const title = document.createElement("span");
  title.className = "title";
  title.id = "modal-title";
  title.textContent = modal.kind === "dialog" ? modal.title : modal.kind === "question" ? "Question" : "Alert";
  bar.append(title);
  if (modal.kind === "dialog") {
    const close = document.createElement("button");
    close.className = "close";
    close.textContent = "\u00D7";
    close.title = "Close (Escape)";
    close.setAttribute("aria-label", "Close");
    close.addEventListener("click", () => answer("close"));
    bar.append(close);
  }
  box.append(bar);
  const body = document.createElement("div");
  body.className = "body";
  box.append(body);
  let focus = null;
  if (modal.kind === "dialog") {
    const canvas = document.createElement("div");
    canvas.className = "canvas";
    canvas.style.width = modal.width + "px";
    canvas.style.height = modal.height + "px";
    for (const it of modal.items) {
      const [l, t, r, b] = it.bounds;
      const isButton = it.kind.indexOf("push button") >= 0;
      const el = document.createElement(isButton ? "button" : "div");
      el.className = "item " + (isButton ? "button" : it.kind === "static text" ? "text" : it.kind === "frame" || it.kind === "rectangle" ? "frame" : it.kind === "picture" ? "picture" : "other");
      if (isButton && it.id === modal.default) { el.classList.add("default"); focus = el; }
      el.style.left = l + "px";
      el.style.top = t + "px";
      el.style.width = (r - l) + "px";
      el.style.height = (b - t) + "px";
      el.dataset.item = it.id;
      if (it.kind !== "picture") el.textContent = it.text;
      if (isButton) el.addEventListener("click", () => answer(it.id));
      canvas.append(el);
    }
    body.append(canvas);
    // The template's rectangles are sized for the system's dialog font, narrower than the browser's: a text that
    // would not fit its rectangle is set a little smaller until it does, as the module's window shows it whole.
    for (const el of canvas.querySelectorAll(".item.text")) {
      let size = 11;
      while ((el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1) && size > 7) {
        size -= 0.5;
        el.style.fontSize = size + "px";
        el.style.lineHeight = Math.round(size * 1.15 * 10) / 10 + "px";
      }
    }
  } else {
    const q = document.createElement("div");
    q.className = "question";
    q.innerHTML = `<span class="sign" aria-hidden="true">${modal.kind === "question" ? "?" : "!"}</span>`;
    const text = document.createElement("span");
    text.className = "text";
    text.id = "modal-text";
    box.setAttribute("aria-describedby", "modal-text");
    text.textContent = modal.text;
    q.append(text);
    body.append(q);
    const row = document.createElement("div");
    row.className = "buttons";
    for (const b of modal.buttons) {
      const el = document.createElement("button");
      el.textContent = b.label;
      el.dataset.button = b.id;
      if (b.default) { el.classList.add("default"); focus = el; }
      el.addEventListener("click", () => answer(b.id));
      row.append(el);
    }
    body.append(row);
  }
  if (!focus) focus = box.querySelector("button");
  if (focus) focus.focus();
}

async function answer(button) {
  await act("POST", "/api/answer", { button });
  pump();  // the release that came while the module asked goes to it now
}

// ---- the pointer and the keys ----

function boardPoint(e) {
  const svg = $("board").querySelector("svg");
  if (!svg) return null;
  const m = svg.getScreenCTM();
  if (!m) return null;
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(m.inverse());
  return { x: Math.round(p.x * 100) / 100, y: Math.round(p.y * 100) / 100 };
}

function queueEvent(type, p, placement, t0) {
  const ev = { type, x: p.x, y: p.y, keys: placement ? ["placement"] : [] };
  const last = play.queue[play.queue.length - 1];
  if (type === "move" && last && last.ev.type === "move") play.queue[play.queue.length - 1] = { ev, t0 };
  else play.queue.push({ ev, t0 });
  pump();
}

async function pump() {
  if (play.busy || play.queue.length === 0) return;
  if (play.state && play.state.session.ended) { play.queue = []; return; }
  if (play.state && play.state.modal) {
    // While the module asks, only the release waits (the application sees the button come up): moves go.
    play.queue = play.queue.filter((b) => b.ev.type === "up");
    return;
  }
  play.busy = true;
  const batch = play.queue;
  play.queue = [];
  try {
    const version = play.docVersion;
    const r = await request("POST", "/api/events", { events: batch.map((b) => b.ev) });
    const press = batch.find((b) => b.ev.type !== "move");
    if (press && r.data && r.data.state && r.data.state.docVersion !== version) {
      // A press or release that changed the document: timed to the frame after the artboard shows the change.
      (play.paintWaiters = play.paintWaiters || []).push((t) => play.editLatencies.push(t - press.t0));
    }
    if (r.data && r.data.state) show(r.data.state);
    if (r.status !== 200 && r.data && r.data.error) note(r.data.error, true);
    const now = performance.now();
    const lastMove = batch.filter((b) => b.ev.type === "move").pop();
    if (lastMove && r.status === 200) {
      play.latencies.push(now - lastMove.t0);
      requestAnimationFrame(() => play.frameLatencies.push(performance.now() - lastMove.t0));
    }
  } finally {
    play.busy = false;
  }
  pump();
}

function pointerEvent(type, e) {
  if (!play.token || !play.state || !play.state.tool) return;
  const p = boardPoint(e);
  if (!p) return;
  play.lastPoint = p;
  const placement = e.shiftKey || play.placementLatched;
  setPlacement(placement);
  if (type === "down") play.buttonDown = true;
  if (type === "up") play.buttonDown = false;
  queueEvent(type, p, placement, performance.now());
}

function setPlacement(held) {
  held = !!held;
  if (held === play.placementHeld) return false;
  play.placementHeld = held;
  $("placement-key").classList.toggle("held", held);
  $("placement-key").setAttribute("aria-pressed", String(held));
  return true;
}

// The board's pointers: the module's tool, or panning (the middle button, Space held, or the host's own
// pointer), and two fingers zoom.
const touches = new Map();
// A finger's press waits a moment for a second finger: a pinch sends the module no press (and so no click).
let heldTouch = null;
const TOUCH_WAIT_MS = 120;
function sendHeldTouch() {
  if (!heldTouch) return;
  clearTimeout(heldTouch.timer);
  const e = heldTouch.e;
  heldTouch = null;
  pointerEvent("down", e);
}
let pan = null;
let spaceHeld = false;

function wirePointer() {
  const board = $("board");
  board.addEventListener("pointerdown", (e) => {
    touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (touches.size === 2) {
      // A pinch: no press for the module; a press the first finger made is let go where it is.
      if (heldTouch) { clearTimeout(heldTouch.timer); heldTouch = null; }
      if (play.buttonDown && play.lastPoint) { play.buttonDown = false; queueEvent("up", play.lastPoint, play.placementHeld, performance.now()); }
      pan = null;
      return;
    }
    const panning = e.button === 1 || spaceHeld || (e.button === 0 && play.state && !play.state.tool);
    if (panning) {
      pan = { x: e.clientX, y: e.clientY };
      board.setPointerCapture(e.pointerId);
      board.classList.add("panning");
      e.preventDefault();
      return;
    }
    if (e.button === 0) {
      board.focus({ preventScroll: true });
      if (e.pointerType === "touch") {
        const held = { clientX: e.clientX, clientY: e.clientY, shiftKey: e.shiftKey };
        heldTouch = { e: held, timer: setTimeout(sendHeldTouch, TOUCH_WAIT_MS) };
      } else {
        pointerEvent("down", e);
      }
    }
  });
  board.addEventListener("pointermove", (e) => {
    const t = touches.get(e.pointerId);
    if (touches.size === 2 && t) {
      const [a, b] = [...touches.values()];
      const d0 = Math.hypot(a.x - b.x, a.y - b.y);
      const m0 = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      t.x = e.clientX; t.y = e.clientY;
      const d1 = Math.hypot(a.x - b.x, a.y - b.y);
      const m1 = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      const r = board.getBoundingClientRect();
      panBy(m1.x - m0.x, m1.y - m0.y);
      if (d0 > 0) zoomAt(m1.x - r.left, m1.y - r.top, d1 / d0);
      return;
    }
    if (t) { t.x = e.clientX; t.y = e.clientY; }
    if (heldTouch && touches.size < 2) sendHeldTouch();
    if (pan) {
      panBy(e.clientX - pan.x, e.clientY - pan.y);
      pan = { x: e.clientX, y: e.clientY };
      return;
    }
    pointerEvent("move", e);
  });
  const lift = (e) => {
    touches.delete(e.pointerId);
    if (heldTouch) {
      if (e.type === "pointercancel") { clearTimeout(heldTouch.timer); heldTouch = null; }
      else sendHeldTouch();  // a tap: the press, then its release below
    }
    if (pan) {
      pan = null;
      board.classList.remove("panning");
      return;
    }
    if (e.button === 0 || e.type === "pointercancel") release(e);
  };
  board.addEventListener("pointerup", lift);
  board.addEventListener("pointercancel", lift);
  // The release of a press the module saw goes to it wherever it happens: over a question the press opened, or
  // outside the board.
  window.addEventListener("pointerup", (e) => { if (e.button === 0 && !board.contains(e.target)) release(e); });
  board.addEventListener("wheel", (e) => {
    e.preventDefault();
    const r = board.getBoundingClientRect();
    const k = Math.exp(-e.deltaY * (e.deltaMode === 1 ? 0.05 : 0.0015));
    zoomAt(e.clientX - r.left, e.clientY - r.top, k);
  }, { passive: false });
  board.addEventListener("auxclick", (e) => { if (e.button === 1) e.preventDefault(); });
  $("zoom-fit").addEventListener("click", fit);
  $("zoom-100").addEventListener("click", actualSize);
  $("zoom-in").addEventListener("click", () => { const v = viewportSize(); zoomAt(v.w / 2, v.h / 2, 1.25); });
  $("zoom-out").addEventListener("click", () => { const v = viewportSize(); zoomAt(v.w / 2, v.h / 2, 0.8); });
  window.addEventListener("resize", () => { if (play.zoom.fitted) fit(); });
  // The board from the keyboard: arrows move the module's pointer over the drawing, Enter or Space clicks.
  board.addEventListener("keydown", (e) => {
    if (!play.state || !play.state.tool || play.state.modal) return;
    const step = e.shiftKey ? 10 : 2;
    const z = play.zoom;
    if (!play.keyPoint) {
      const v = viewportSize();
      play.keyPoint = { x: v.w / 2, y: v.h / 2 };
    }
    const k = play.keyPoint;
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const r = board.getBoundingClientRect();
    const at = () => ({ clientX: r.left + k.x, clientY: r.top + k.y, shiftKey: false });
    if (moves[e.key]) {
      k.x += moves[e.key][0] * step * Math.max(1, z.scale);
      k.y += moves[e.key][1] * step * Math.max(1, z.scale);
      pointerEvent("move", at());
      e.preventDefault();
    } else if ((e.key === "n" || e.key === "p" || e.key === "N" || e.key === "P") && !e.ctrlKey && !e.metaKey && !e.altKey) {
      // The next or previous object, front to back, of the layers shown: the pointer to its middle, its name read out.
      const list = steppable(play.state);
      if (!list.length) return;
      const i = play.stepAt === undefined ? -1 : list.findIndex((o) => o.o.id === play.stepAt);
      const next = e.key.toLowerCase() === "n" ? (i + 1) % list.length : (i <= 0 ? list.length : i) - 1;
      const t = list[next], svg = board.querySelector("svg"), m = svg && svg.getScreenCTM();
      if (!m) return;
      play.stepAt = t.o.id;
      const c = new DOMPoint((t.o.box[0] + t.o.box[2]) / 2, (t.o.box[1] + t.o.box[3]) / 2).matrixTransform(m);
      k.x = c.x - r.left;
      k.y = c.y - r.top;
      $("board-object").textContent = t.o.name + ", " + (next + 1) + " of " + list.length + ", layer " + t.layer +
        (t.o.locked || t.locked ? ", locked" : "");
      pointerEvent("move", at());
      e.preventDefault();
    } else if (e.key === "Enter") {
      pointerEvent("down", at());
      pointerEvent("up", at());
      e.preventDefault();
    }
  });
}

// The objects a keyboard user steps through: those of the layers shown, front to back, groups' members in them.
function steppable(state) {
  const out = [];
  if (!state || !state.layers) return out;
  for (let i = state.layers.length - 1; i >= 0; i--) {
    const l = state.layers[i];
    if (!l.visible) continue;
    const walk = (list, locked) => {
      for (let k = list.length - 1; k >= 0; k--) {
        const o = list[k];
        if (o.hidden) continue;
        if (o.children) walk(o.children, locked || o.locked);
        else if (o.box) out.push({ o, layer: l.name, locked: locked || l.locked });
      }
    };
    walk(l.objects, false);
  }
  return out;
}

function release(e) {
  if (!play.buttonDown) return;
  const p = boardPoint(e) || play.lastPoint;
  if (!p) return;
  play.buttonDown = false;
  queueEvent("up", p, e.shiftKey || play.placementLatched, performance.now());
}

function closeMenus() {
  for (const m of document.querySelectorAll(".menu.open")) {
    m.classList.remove("open");
    m.querySelector(".menu-title").setAttribute("aria-expanded", "false");
  }
}

// ---- the menus ----

async function openDrawing(file) {
  const content = await file.text();
  play.zoom.fitted = true;
  play.opening = true;
  let r;
  try {
    r = await act("POST", "/api/open", { name: file.name, content });
  } finally {
    play.opening = false;
  }
  if (r.status === 200) play.edits = 0;  // a drawing just opened has nothing unsaved
  if (r.status !== 200) return;
  // Parts the reader left out, as renderers leave them out ("FILE:LINE: what"), the first few.
  const skipped = (r.data.state && r.data.state.skipped) || [];
  if (!skipped.length) note(`Opened ${file.name}.`);
  else note(`Opened ${file.name}, ${skipped.length} part${skipped.length > 1 ? "s" : ""} left out as renderers ` +
            `leave them out: ${skipped.slice(0, 5).join("; ")}${skipped.length > 5 ? "; ..." : ""}`);
}

async function save() {
  const r = await request("GET", "/api/save");
  if (r.status !== 200) { note(r.data.error || "Save failed", true); return; }
  const a = document.createElement("a");
  const name = (play.state && play.state.saveAs) || "drawing.scn";
  a.href = URL.createObjectURL(new Blob([r.data], { type: name.endsWith(".svg") ? "image/svg+xml" : "text/plain" }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  play.edits = 0;
}

async function reset() {
  if (play.token) await request("POST", "/api/end", {});
  play.token = null;
  play.state = null;
  $("stage").textContent = "";
  $("happened").textContent = "";
  await startSession();
}

// ---- Edit > Undo / Redo: the host's undo history (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y; Cmd on a Mac) ----

const onMac = /Mac|iPhone|iPad/.test(navigator.platform || "");

function showHistory(state) {
  const h = state.history || { undo: null, redo: null, done: [], undone: [] };
  const key = onMac ? "⌘" : "Ctrl+";
  for (const [id, step, verb, keys] of [["undo-item", h.undo, "Undo", key + "Z"],
                                        ["redo-item", h.redo, "Redo", onMac ? "⇧⌘Z" : "Ctrl+Shift+Z, Ctrl+Y"]]) {
    const b = $(id);
    b.textContent = step ? verb + " " + step : verb;
    b.disabled = !step || !!state.modal;
    b.title = keys;
  }
  const list = $("history");
  const now = JSON.stringify([h.done, h.undone]);
  if (list.dataset.key === now) return;
  list.dataset.key = now;
  list.textContent = "";
  for (const name of h.done) {
    const li = document.createElement("li");
    li.textContent = name;
    list.append(li);
  }
  for (const name of h.undone.slice().reverse()) {
    const li = document.createElement("li");
    li.className = "undone";
    li.textContent = name + " (undone)";
    list.append(li);
  }
}

async function moveHistory(undo) {
  closeMenus();
  const h = play.state && play.state.history;
  const step = h && (undo ? h.undo : h.redo);
  const r = await act("POST", undo ? "/api/undo" : "/api/redo");
  if (r.status === 200 && step) note(`${undo ? "Undid" : "Redid"} ${step}; the host told Pellistra the document changed.`);
}

// The shortcut keys; true when the key was one of them.
function historyKey(e) {
  if (!(onMac ? e.metaKey : e.ctrlKey) || e.altKey) return false;
  const k = e.key.toLowerCase();
  if (k !== "z" && !(k === "y" && !e.shiftKey)) return false;
  e.preventDefault();
  moveHistory(k === "z" && !e.shiftKey);
  return true;
}

function wire() {
  wirePointer();
  document.addEventListener("focusin", (e) => { if (!e.target.closest("#modal")) play.lastFocus = e.target; });
  const keys = (e) => {
    if (e.key === " " && !(e.target && e.target.closest && e.target.closest("button, input"))) spaceHeld = e.type === "keydown";
    if (e.key !== "Shift") return;
    if (setPlacement(e.type === "keydown" || play.placementLatched) && play.lastPoint && play.state && play.state.tool && !play.state.modal)
      queueEvent("move", play.lastPoint, play.placementHeld, performance.now());
  };
  document.addEventListener("keydown", (e) => {
    if (historyKey(e)) return;
    keys(e);
    const m = play.state && play.state.modal;
    if (!m) {
      if (e.key === "Escape") closeMenus();
      return;
    }
    if (e.key === "Escape") answer(m.kind === "dialog" ? "close" : m.kind === "question" ? "no" : "ok");
    if (e.key === "Tab") {
      // Focus stays in the dialog while it is open.
      const f = [...$("modal").querySelectorAll("button")];
      if (!f.length) return;
      const i = f.indexOf(document.activeElement);
      const next = e.shiftKey ? (i <= 0 ? f.length - 1 : i - 1) : (i + 1) % f.length;
      f[next].focus();
      e.preventDefault();
    }
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      const f = [...$("modal").querySelectorAll(".buttons button, .item.button")];
      const i = f.indexOf(document.activeElement);
      if (f.length && i >= 0) { f[(i + (e.key === "ArrowRight" ? 1 : f.length - 1)) % f.length].focus(); e.preventDefault(); }
    }
  });
  $("placement-key").addEventListener("click", () => {
    play.placementLatched = !play.placementLatched;
    if (setPlacement(play.placementLatched) && play.lastPoint && play.state && play.state.tool && !play.state.modal)
      queueEvent("move", play.lastPoint, play.placementHeld, performance.now());
  });
  window.addEventListener("beforeunload", (e) => {
    if (play.edits > 0) { e.preventDefault(); e.returnValue = ""; }
  });
  document.addEventListener("keyup", keys);
  window.addEventListener("blur", () => { spaceHeld = false; setPlacement(!!play.placementLatched); });

  $("calls").addEventListener("toggle", () => { if ($("calls").open) loadCalls(); });
  for (const m of document.querySelectorAll(".menu")) {
    m.querySelector(".menu-title").addEventListener("click", (e) => {
      const open = m.classList.contains("open");
      closeMenus();
      if (!open) m.classList.add("open");
      e.currentTarget.setAttribute("aria-expanded", String(!open));
      e.stopPropagation();
    });
    // Arrows walk a menu's items, Escape closes it and goes back to its title.
    m.addEventListener("keydown", (e) => {
      const items = [...m.querySelectorAll(".menu-items button:not(:disabled):not(.label)")];
      const title = m.querySelector(".menu-title");
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        if (!m.classList.contains("open")) { closeMenus(); m.classList.add("open"); }
        const i = items.indexOf(document.activeElement);
        const next = e.key === "ArrowDown" ? (i + 1) % items.length : (i <= 0 ? items.length - 1 : i - 1);
        if (items.length) items[next].focus();
        e.preventDefault();
      } else if (e.key === "Escape") {
        closeMenus();
        title.focus();
      }
    });
  }
  document.addEventListener("click", (e) => { if (!e.target.closest(".menu")) closeMenus(); });
  $("open-item").addEventListener("click", () => { closeMenus(); $("open-file").click(); });
  $("open-file").addEventListener("change", (e) => { if (e.target.files[0]) openDrawing(e.target.files[0]); e.target.value = ""; });
  $("save-item").addEventListener("click", () => { closeMenus(); save(); });
  $("undo-item").addEventListener("click", () => moveHistory(true));
  $("redo-item").addEventListener("click", () => moveHistory(false));
  $("reset-item").addEventListener("click", () => { closeMenus(); reset(); });
  $("memory-item").addEventListener("click", async () => {
    closeMenus();
    const r = await act("POST", "/api/fault", { acquire: "AI Layer Suite", code: -108 });
    if (r.status === 200) note("The host will be short of memory at the module's next message.");
  });

  // The session lives while the page does: a sign of life now and then, and its end when the page goes.
  setInterval(() => { if (play.token && !play.busy) request("GET", "/api/state"); }, 30000);
  window.addEventListener("pagehide", () => {
    if (play.token) fetch("/api/end", { method: "POST", keepalive: true, headers: { "X-Pellistra-Session": play.token, "Content-Type": "application/json" }, body: "{}" });
  });
}

wire();
startSession();
