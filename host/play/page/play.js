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
  lastPoint: null,
  placementHeld: false,
  errors: 0,
};
window.pellistra = play;

const $ = (id) => document.getElementById(id);

async function request(method, path, body) {
  const headers = { "X-Pellistra-Session": play.token || "" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  play.inflight++;
  try {
    const r = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    let data = null;
    const type = r.headers.get("Content-Type") || "";
    if (type.startsWith("application/json")) data = await r.json();
    else data = await r.text();
    if (!r.ok) play.errors++;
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
  while (h.childNodes.length > 8) h.lastChild.remove();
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

function show(state) {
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
    play.docVersion = state.docVersion;
    loadBoard();
  }
  showTools(state);
  showLayers(state);
  showMenu(state);
  showStatus(state);
  showLast(state);
  showHistory(state);
  showModal(state.modal);
  const ended = state.session && state.session.ended;
  $("ended").hidden = !ended;
  if (ended) $("ended").textContent = "This session has ended: " + state.session.violation + " — File › Reset starts a new one.";
  const module = state.session ? state.session.module : "";
  $("module-name").textContent = module.split("/").pop();
  $("module-name").title = module;
}

async function loadBoard() {
  const want = play.docVersion;
  const r = await request("GET", "/api/board");
  if (r.status !== 200 || want !== play.docVersion) return;
  const board = $("board");
  board.innerHTML = r.data;
  board.dataset.version = String(want);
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

function objectItem(o) {
  const li = document.createElement("li");
  if (o.selected) li.className = "selected";
  li.dataset.name = o.name;
  const span = document.createElement("span");
  span.className = "obj";
  if (o.fill) {
    const sw = document.createElement("span");
    sw.className = "swatch";
    sw.style.background = o.fill;
    span.append(sw);
  }
  span.append(document.createTextNode(o.name + (o.kind === "group" ? " (group)" : "")));
  if (o.locked) span.insertAdjacentHTML("beforeend", '<span class="badge">locked</span>');
  if (o.hidden) span.insertAdjacentHTML("beforeend", '<span class="badge">hidden</span>');
  li.append(span);
  if (o.children && o.children.length) {
    const ul = document.createElement("ul");
    ul.className = "objects";
    for (const c of [...o.children].reverse()) ul.append(objectItem(c));
    li.append(ul);
  }
  return li;
}

function showLayers(state) {
  const box = $("layers");
  const key = JSON.stringify(state.layers);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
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
    eye.textContent = l.visible ? "Hide" : "Show";
    eye.addEventListener("click", () => act("POST", "/api/layer", { name: l.ref, visible: !l.visible }));
    const lock = document.createElement("button");
    lock.className = "toggle lock" + (l.locked ? " on" : "");
    lock.title = l.locked ? "Unlock the layer" : "Lock the layer";
    lock.textContent = l.locked ? "Unlock" : "Lock";
    lock.addEventListener("click", () => act("POST", "/api/layer", { name: l.ref, locked: !l.locked }));
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = l.name;
    head.append(eye, lock, name);
    const ul = document.createElement("ul");
    ul.className = "objects";
    for (const o of [...l.objects].reverse()) ul.append(objectItem(o));
    div.append(head, ul);
    box.append(div);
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

function showStatus(state) {
  $("tool-status").textContent = state.tool ? "Tool: " + state.tool : "The host's own pointer";
  $("cursor-status").textContent = state.cursor ? "Cursor: " + state.cursor : "Cursor: the host's arrow";
  $("selection-status").textContent = "Selected: " + (state.selection.length ? state.selection.join(", ") : "nothing");
}

function showLast(state) {
  const m = state.lastMessage;
  if (!m) return;
  const key = String(m.number);
  if ($("calls").dataset.key === key) return;
  $("calls").dataset.key = key;
  $("calls-summary").textContent = `Host calls of the last message: ${m.label} (message ${m.number}, ${m.callCount} calls, result ${m.result})`;
  if ($("calls").open) loadCalls();
  if (m.label.indexOf("Track Cursor") >= 0) return;
  for (const q of m.questions) note(`Pellistra asked: “${q.text}” — ${q.answer}.`);
  for (const a of m.alerts) note(`Alert: ${a}`);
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
  back.hidden = !modal;
  if (!modal) return;
  box.dataset.kind = modal.kind;
  const bar = document.createElement("div");
  bar.className = "titlebar";
  const title = document.createElement("span");
  title.className = "title";
  title.textContent = modal.kind === "dialog" ? modal.title : modal.kind === "question" ? "Question" : "Alert";
  bar.append(title);
  if (modal.kind === "dialog") {
    const close = document.createElement("button");
    close.className = "close";
    close.textContent = "\u00D7";
    close.title = "Close (Escape)";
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
  } else {
    const q = document.createElement("div");
    q.className = "question";
    q.innerHTML = `<span class="sign">${modal.kind === "question" ? "?" : "!"}</span>`;
    const text = document.createElement("span");
    text.className = "text";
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
  if (focus) focus.focus();
}

async function answer(button) {
  await act("POST", "/api/answer", { button });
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
  if (play.state && (play.state.modal || play.state.session.ended)) { play.queue = []; return; }
  play.busy = true;
  const batch = play.queue;
  play.queue = [];
  try {
    const r = await request("POST", "/api/events", { events: batch.map((b) => b.ev) });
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
  setPlacement(e.shiftKey);
  queueEvent(type, p, e.shiftKey, performance.now());
}

function setPlacement(held) {
  if (held === play.placementHeld) return false;
  play.placementHeld = held;
  $("placement-key").classList.toggle("held", held);
  return true;
}

function closeMenus() {
  for (const m of document.querySelectorAll(".menu.open")) m.classList.remove("open");
}

// ---- the menus ----

async function openDrawing(file) {
  const content = await file.text();
  const r = await act("POST", "/api/open", { name: file.name, content });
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
}

async function reset() {
  if (play.token) await request("POST", "/api/end", {});
  play.token = null;
  $("board").innerHTML = "";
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
  const board = $("board");
  board.addEventListener("pointermove", (e) => pointerEvent("move", e));
  board.addEventListener("pointerdown", (e) => { if (e.button === 0) pointerEvent("down", e); });
  board.addEventListener("pointerup", (e) => { if (e.button === 0) pointerEvent("up", e); });
  const keys = (e) => {
    if (e.key !== "Shift") return;
    if (setPlacement(e.type === "keydown") && play.lastPoint && play.state && play.state.tool && !play.state.modal)
      queueEvent("move", play.lastPoint, play.placementHeld, performance.now());
  };
  document.addEventListener("keydown", (e) => {
    if (historyKey(e)) return;
    keys(e);
    const m = play.state && play.state.modal;
    if (!m) return;
    if (e.key === "Escape") answer(m.kind === "dialog" ? "close" : m.kind === "question" ? "no" : "ok");
  });
  document.addEventListener("keyup", keys);
  window.addEventListener("blur", () => setPlacement(false));

  $("calls").addEventListener("toggle", () => { if ($("calls").open) loadCalls(); });
  for (const m of document.querySelectorAll(".menu")) {
    m.querySelector(".menu-title").addEventListener("click", (e) => {
      const open = m.classList.contains("open");
      closeMenus();
      if (!open) m.classList.add("open");
      e.stopPropagation();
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
