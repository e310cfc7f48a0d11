// The throttle page: one WebSocket to the program that served it. Everything
// shown comes from the server's messages; what a person does is sent, and the
// page shows it once the server tells it back.
"use strict";

// Every text of the page, in one place. A translation (de.js) gives the
// same keys for a browser that asks for its language first.
const ENGLISH = {
  connecting: "Connecting…",
  connected: "Connected",
  lost: "Connection lost: reconnecting…",
  viewOnly: "View only",
  power: "Track power",
  powerOn: "Power: on",
  powerOff: "Power: off",
  powerUnknown: "Power: ?",
  powerAskOff: "Switch track power off for the whole layout?",
  powerAskOn: "Switch track power on for the whole layout?",
  switchOff: "Switch off",
  switchOn: "Switch on",
  cancel: "Cancel",
  holdHint: "Tip: hold Track power to switch it at once.",
  authText: "Give the access code to drive:",
  authGo: "Drive",
  code: "Access code",
  pick: "Add a locomotive",
  address: "Address",
  add: "Add",
  addTab: "Add locomotive",
  loco: (a) => "Locomotive " + a,
  speed: "Speed",
  slower: "Slower",
  faster: "Faster",
  forward: "Forward",
  reverse: "Reverse",
  stop: "Stop",
  estop: "Emergency stop",
  release: "Release",
  fn: (f) => "F" + f,
  turnouts: "Turnouts",
  routes: "Routes",
  contacts: "Contacts",
  closed: "closed",
  thrown: "thrown",
  unknown: "unknown",
  on: "on",
  off: "off",
  released: (a) => "Locomotive " + a + " was released.",
  tooMany: (n) => "A page holds at most " + n + " locomotives.",
  wakeHint: "Keep the screen on yourself: this browser lets a page do so only over HTTPS.",
};
const LANGUAGE = (navigator.language || "en").slice(0, 2).toLowerCase();
const TRANSLATION = (self.ferroxTexts || {})[LANGUAGE];
const TEXTS = Object.assign({}, ENGLISH, TRANSLATION);

const $ = (id) => document.getElementById(id);
// A control's text and its accessible name, the same.
const label = (e, text) => {
  e.textContent = text;
  e.setAttribute("aria-label", text);
  return e;
};
const make = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

// What the server said; the page's throttles by address, in the order taken.
let hello = null;
let station = { steps: 126, maxFunction: 28, maxAddress: 9999 };
let access = { drive: true, codeRequired: false };
let powerState = "unknown";
let turnoutState = new Map();
const throttles = new Map();
let active = null;
let code = "";

// The connection, its heartbeat and its reconnection.
let ws = null;
let lastSent = 0;
let retry = 0;
let retryTimer = 0;
let heartbeat = 0;

function send(message) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  ws.send(JSON.stringify(message));
  lastSent = Date.now();
}

function connect() {
  clearTimeout(retryTimer);
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
  ws = new WebSocket(url);
  ws.onmessage = (event) => {
    let m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    if (m && typeof m.type === "string" && handlers[m.type]) handlers[m.type](m);
  };
  ws.onopen = () => { retry = 0; };
  ws.onclose = () => {
    ws = null;
    clearInterval(heartbeat);
    heartbeat = 0;
    for (const t of throttles.values()) t.endHeld();
    showLost(true);
    retryTimer = setTimeout(connect, Math.min(500 * 2 ** retry++, 5000));
  };
}

function showLost(lost) {
  $("lost").hidden = !lost;
  $("lost").textContent = TEXTS.lost;
  $("state").textContent = lost ? "" : access.drive ? TEXTS.connected : TEXTS.viewOnly;
  document.body.classList.toggle("offline", lost);
}

const handlers = {
  hello(m) {
    hello = m;
    station = m.station;
    access = m.access;
    showLost(false);
    const every = (m.limits && m.limits.heartbeatSeconds) || 10;
    clearInterval(heartbeat);
    heartbeat = setInterval(() => {
      if (Date.now() - lastSent >= 2900) send({ type: "ping" });
    }, Math.min(3000, every * 300));
    if (code && access.codeRequired) send({ type: "auth", code });
    showAccess();
    showPower(m.power);
    showLayout(m);
    for (const t of throttles.values()) {
      t.build();
      send({ type: "acquire", address: t.address });
    }
  },
  acquired(m) { const t = throttles.get(m.address); if (t) t.show(m); },
  loco(m) { const t = throttles.get(m.address); if (t) t.show(m); },
  released(m) {
    const t = throttles.get(m.address);
    if (!t) return;
    if (!t.leaving) notice(TEXTS.released(m.address));
    t.remove();
  },
  power(m) { showPower(m.state); },
  turnout(m) { turnoutState.set(m.address, m.state); showTurnouts(); },
  contact(m) {
    const li = document.querySelector('#contacts li[data-key="' + m.module + "." + m.contact + '"]');
    if (li) showContact(li, m.on);
  },
  layout(m) { Object.assign(hello, m); showLayout(m); for (const t of throttles.values()) t.build(); },
  station(m) { station = m; for (const t of throttles.values()) t.build(); },
  access(m) { access = m; showAccess(); showLost(false); },
  notice(m) { notice(m.message); },
  error(m) {
    notice(m.message);
    for (const t of throttles.values()) t.revert();
  },
  pong() {},
  bye(m) { notice(m.message); if (m.reason === "full") retry = 4; },
};

// Notices and the box's refusals: a few at a time, each for a while.
function notice(text) {
  const box = $("notices");
  const p = make("p", "notice", String(text).charAt(0).toUpperCase() + String(text).slice(1));
  box.append(p);
  while (box.children.length > 3) box.firstChild.remove();
  setTimeout(() => p.remove(), 8000);
}

function showAccess() {
  const form = $("auth");
  form.hidden = access.drive || !access.codeRequired;
  document.body.classList.toggle("watch", !access.drive);
  $("power").disabled = !access.drive;
}

// Track power: a long press switches it, a tap asks first.
function showPower(state) {
  powerState = state;
  const b = $("power");
  b.setAttribute("aria-pressed", state === "on" ? "true" : "false");
  b.dataset.state = state;
  $("power-text").textContent = state === "on" ? TEXTS.powerOn : state === "off" ? TEXTS.powerOff : TEXTS.powerUnknown;
}

function setupPower() {
  const b = $("power");
  let timer = 0;
  let done = false;
  const wanted = () => powerState !== "on";
  b.addEventListener("pointerdown", (e) => {
    if (b.disabled || e.button > 0) return;
    done = false;
    b.classList.add("holding");
    timer = setTimeout(() => {
      done = true;
      b.classList.remove("holding");
      send({ type: "power", on: wanted() });
    }, 800);
  });
  const end = () => { clearTimeout(timer); b.classList.remove("holding"); };
  for (const type of ["pointerup", "pointercancel", "pointerleave"]) b.addEventListener(type, end);
  b.addEventListener("contextmenu", (e) => e.preventDefault());
  b.addEventListener("click", () => {
    if (done) { done = false; return; }
    const on = wanted();
    const d = $("confirm");
    $("confirm-text").textContent = on ? TEXTS.powerAskOn : TEXTS.powerAskOff;
    label($("confirm-yes"), on ? TEXTS.switchOn : TEXTS.switchOff);
    d.onclose = () => { if (d.returnValue === "yes") send({ type: "power", on }); };
    d.returnValue = "";
    d.showModal();
    notice(TEXTS.holdHint);
  });
}

// The layout file's turnouts, routes and contacts.
function showLayout(m) {
  turnoutState = new Map((m.turnouts || []).map((t) => [t.address, t.state]));
  const turnouts = $("turnouts");
  turnouts.replaceChildren();
  for (const t of m.turnouts || []) {
    const b = make("button", "switch");
    b.type = "button";
    b.setAttribute("aria-label", t.name);
    b.dataset.address = t.address;
    const state = make("span", "state");
    state.id = "turnout-" + t.address + "-" + turnouts.children.length;
    b.setAttribute("aria-describedby", state.id);
    b.append(make("span", "label", t.name), state);
    b.addEventListener("click", () => {
      const thrown = turnoutState.get(t.address) === "thrown";
      send({ type: "turnout", name: t.name, action: thrown ? "close" : "throw" });
    });
    turnouts.append(b);
  }
  const routes = $("routes");
  routes.replaceChildren();
  for (const r of m.routes || []) {
    const b = make("button", "switch", r.name);
    b.type = "button";
    b.setAttribute("aria-label", r.name);
    b.addEventListener("click", () => send({ type: "route", name: r.name }));
    routes.append(b);
  }
  const contacts = $("contacts");
  contacts.replaceChildren();
  for (const c of m.contacts || []) {
    const li = make("li", "contact");
    li.dataset.key = c.module + "." + c.contact;
    li.append(make("span", "label", c.name), make("span", "state"));
    showContact(li, c.on);
    contacts.append(li);
  }
  const has = (list) => (list || []).length > 0;
  $("turnouts-title").hidden = !has(m.turnouts);
  $("routes-title").hidden = !has(m.routes);
  $("contacts-title").hidden = !has(m.contacts);
  $("layout").hidden = !(has(m.turnouts) || has(m.routes) || has(m.contacts));
  showTurnouts();
  showRoster(m.roster || []);
}

function showTurnouts() {
  for (const b of $("turnouts").children) {
    const state = turnoutState.get(Number(b.dataset.address)) || "unknown";
    b.dataset.state = state;
    b.lastChild.textContent = TEXTS[state] || TEXTS.unknown;
  }
}

function showContact(li, on) {
  li.classList.toggle("on", on);
  li.lastChild.textContent = on ? TEXTS.on : TEXTS.off;
}

function showRoster(roster) {
  const box = $("roster");
  box.replaceChildren();
  for (const r of roster) {
    if (r.address > station.maxAddress) continue;
    const b = make("button", "pick-loco");
    b.type = "button";
    b.setAttribute("aria-label", r.name);
    b.append(make("span", "label", r.name), make("span", "addr", String(r.address)));
    b.addEventListener("click", () => take(r.address));
    box.append(b);
  }
  $("address").max = station.maxAddress;
}

function rosterEntry(address) {
  return ((hello && hello.roster) || []).find((r) => r.address === address);
}

// Takes a locomotive into a throttle of its own, or shows the one it has.
function take(address) {
  if (!throttles.has(address)) {
    const most = (hello && hello.limits && hello.limits.maxHeld) || 32;
    if (throttles.size >= most) { notice(TEXTS.tooMany(most)); return; }
    throttles.set(address, new Throttle(address));
    send({ type: "acquire", address });
  }
  select(address);
  wakeLock();
}

// The tabs: one per throttle and one to add a locomotive (the phone's view
// shows one panel at a time; a wider screen shows them all).
function select(address) {
  active = address;
  const tabs = $("tabs");
  tabs.replaceChildren();
  const tab = (text, label, on, pick) => {
    const b = make("button", "tab", text);
    b.type = "button";
    b.setAttribute("role", "tab");
    b.setAttribute("aria-selected", on ? "true" : "false");
    b.setAttribute("aria-label", label);
    b.addEventListener("click", pick);
    tabs.append(b);
  };
  for (const t of throttles.values()) {
    tab(t.title, t.title, t.address === active, () => select(t.address));
    t.root.classList.toggle("active", t.address === active);
  }
  tab("+", TEXTS.addTab, active === null, () => select(null));
  $("picker").classList.toggle("active", active === null);
  document.body.classList.toggle("empty", throttles.size === 0);
}

// The momentary functions held now, each ended however the press ends.
const held = new Set();
function endAllHeld() { for (const end of [...held]) end(); }
addEventListener("blur", endAllHeld);
document.addEventListener("visibilitychange", () => {
  if (document.hidden) endAllHeld();
  else wakeLock();
});

class Throttle {
  constructor(address) {
    this.address = address;
    this.state = null;
    this.dragging = false;
    this.pending = null;
    this.asked = 0;
    this.askedAt = 0;
    this.sendTimer = 0;
    this.root = $("throttle").content.firstElementChild.cloneNode(true);
    const q = (c) => this.root.querySelector("." + c);
    this.slider = q("slider");
    this.readout = q("speed");
    this.fwd = q("fwd");
    this.rev = q("rev");
    this.fbox = q("functions");
    q("slower").setAttribute("aria-label", TEXTS.slower);
    q("faster").setAttribute("aria-label", TEXTS.faster);
    label(q("fwd"), TEXTS.forward).addEventListener("click", () => this.direction(true));
    label(q("rev"), TEXTS.reverse).addEventListener("click", () => this.direction(false));
    label(q("stop"), TEXTS.stop).addEventListener("click", () => this.halt("stop"));
    label(q("estop"), TEXTS.estop).addEventListener("click", () => this.halt("estop"));
    label(q("release"), TEXTS.release).addEventListener("click", () => {
      this.leaving = true;
      this.flush();
      this.cmd({ type: "release" });
      this.remove();
    });
    q("slower").addEventListener("click", () => this.step(-1));
    q("faster").addEventListener("click", () => this.step(1));
    this.slider.setAttribute("aria-label", TEXTS.speed);
    this.slider.addEventListener("input", () => this.wantSpeed(Number(this.slider.value)));
    this.slider.addEventListener("pointerdown", () => { this.dragging = true; });
    const drop = () => { this.dragging = false; this.flush(); if (this.state) this.slider.value = this.state.speed; };
    this.slider.addEventListener("pointerup", drop);
    this.slider.addEventListener("pointercancel", drop);
    this.root.addEventListener("focusin", () => { active = this.address; });
    this.root.addEventListener("pointerdown", () => { active = this.address; });
    this.build();
    $("throttles").append(this.root);
  }

  get title() {
    const r = rosterEntry(this.address);
    return r ? r.name : TEXTS.loco(this.address);
  }

  cmd(message) { send(Object.assign(message, { address: this.address })); }

  // A speed still waiting to be sent is dropped: a stop, a change of
  // direction or a release must not be followed by it.
  drop() {
    clearTimeout(this.sendTimer);
    this.sendTimer = 0;
    this.pending = null;
    this.askedAt = 0;
  }

  halt(type) {
    this.drop();
    this.cmd({ type });
  }

  direction(forward) {
    if (this.state && this.state.forward === forward) return;
    this.drop();
    this.cmd({ type: "direction", forward });
  }

  // A step from the speed last asked while the server's word on it may be
  // on its way, else from the speed shown.
  step(by) {
    const recent = Date.now() - this.askedAt < 500;
    const from = recent ? this.asked : this.state ? this.state.speed : 0;
    this.wantSpeed(Math.max(0, Math.min(station.steps, from + by)));
  }

  // A slider dragged sends at most one speed every 50 ms, the last one always.
  wantSpeed(speed) {
    this.asked = speed;
    this.askedAt = Date.now();
    this.pending = speed;
    this.readout.textContent = speed;
    if (!this.sendTimer) {
      this.flush();
      this.sendTimer = setTimeout(() => { this.sendTimer = 0; this.flush(); }, 50);
    }
  }

  // Back to the server's word, after a refusal.
  revert() {
    this.drop();
    if (!this.state) return;
    this.readout.textContent = this.state.speed;
    if (!this.dragging) this.slider.value = this.state.speed;
  }

  flush() {
    if (this.pending === null) return;
    this.cmd({ type: "speed", speed: this.pending });
    this.pending = null;
  }

  // The controls for the command set in use: its steps, its functions and the
  // roster's labels.
  build() {
    this.endHeld();
    this.root.querySelector(".name").textContent = this.title;
    this.root.setAttribute("aria-label", this.title);
    this.slider.max = station.steps;
    const r = rosterEntry(this.address);
    const named = new Map(((r && r.functions) || []).map((f) => [f.f, f]));
    this.fbox.replaceChildren();
    this.fbuttons = [];
    for (let f = 0; f <= station.maxFunction; f++) {
      const given = named.get(f) || {};
      const name = given.label || TEXTS.fn(f);
      const b = make("button", "fn");
      b.type = "button";
      b.setAttribute("aria-label", name);
      b.setAttribute("aria-pressed", "false");
      b.append(make("span", "label", name));
      if (given.label) b.append(make("span", "num", TEXTS.fn(f)));
      if (given.momentary) {
        b.classList.add("momentary");
        this.momentary(b, f);
      } else {
        b.addEventListener("click", () => this.fn(f, !(this.state && this.state.functions[f])));
      }
      this.fbox.append(b);
      this.fbuttons.push(b);
    }
    if (this.state) this.show(this.state);
  }

  fn(f, on) { this.cmd({ type: "function", f, on }); }

  // On while held: pointer up, a cancelled pointer, the page losing focus or
  // being hidden all end it.
  momentary(b, f) {
    let end = null;
    const start = () => {
      if (end) return;
      end = () => { held.delete(end); end = null; b.classList.remove("held"); this.fn(f, false); };
      held.add(end);
      b.classList.add("held");
      this.fn(f, true);
    };
    b.addEventListener("pointerdown", (e) => {
      if (e.button > 0) return;
      start();
      try { b.setPointerCapture(e.pointerId); } catch (x) { /* gone already */ }
    });
    for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) b.addEventListener(type, () => end && end());
    b.addEventListener("keydown", (e) => { if (e.key === "Enter" && !e.repeat) start(); });
    b.addEventListener("keyup", (e) => { if (e.key === "Enter" && end) end(); });
    b.addEventListener("blur", () => end && end());
    b.addEventListener("contextmenu", (e) => e.preventDefault());
    b.momentaryStart = start;
    b.momentaryEnd = () => end && end();
  }

  endHeld() {
    for (const b of this.fbuttons || []) if (b.momentaryEnd) b.momentaryEnd();
  }

  // The server's word on the locomotive: shown as it is, nothing sent back.
  show(m) {
    this.state = { speed: m.speed, forward: m.forward, functions: m.functions.slice() };
    if (this.pending === null) this.readout.textContent = m.speed;
    if (!this.dragging) this.slider.value = m.speed;
    this.fwd.setAttribute("aria-pressed", m.forward ? "true" : "false");
    this.rev.setAttribute("aria-pressed", m.forward ? "false" : "true");
    this.fbuttons.forEach((b, f) => b.setAttribute("aria-pressed", m.functions[f] ? "true" : "false"));
  }

  remove() {
    this.endHeld();
    this.drop();
    this.root.remove();
    throttles.delete(this.address);
    const next = [...throttles.keys()].pop();
    select(next === undefined ? null : next);
  }
}

// A PC's keyboard: arrows for speed, space for Stop, digits for F0-F9, on
// the throttle last used.
function typing(e) {
  const t = e.target;
  return t instanceof HTMLInputElement && t.type !== "range" || t instanceof HTMLSelectElement || t.closest("dialog");
}
document.addEventListener("keydown", (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey || typing(e)) return;
  const t = throttles.get(active);
  if (!t) return;
  if (e.key === "ArrowUp" || e.key === "ArrowRight" || e.key === "ArrowDown" || e.key === "ArrowLeft") {
    e.preventDefault();
    t.step(e.key === "ArrowUp" || e.key === "ArrowRight" ? 1 : -1);
  } else if (e.key === " ") {
    e.preventDefault();
    t.halt("stop");
  } else if (/^[0-9]$/.test(e.key) && !e.repeat) {
    const b = t.fbuttons[Number(e.key)];
    if (!b) return;
    if (b.momentaryStart) b.momentaryStart();
    else b.click();
  }
});
document.addEventListener("keyup", (e) => {
  const t = throttles.get(active);
  if (!t || !/^[0-9]$/.test(e.key)) return;
  const b = t.fbuttons[Number(e.key)];
  if (b && b.momentaryEnd) b.momentaryEnd();
});

// The screen kept on while a locomotive is held, where the browser lets a
// page (secure contexts); elsewhere a short hint.
let lock = null;
async function wakeLock() {
  if (throttles.size === 0 || document.hidden || lock) return;
  if (!("wakeLock" in navigator)) {
    $("hint").textContent = TEXTS.wakeHint;
    $("hint").hidden = false;
    return;
  }
  try {
    lock = await navigator.wakeLock.request("screen");
    lock.addEventListener("release", () => { lock = null; });
  } catch (e) {
    lock = null;
  }
}

function start() {
  if (TRANSLATION) document.documentElement.lang = LANGUAGE;
  $("power").setAttribute("aria-label", TEXTS.power);
  $("auth-text").textContent = TEXTS.authText;
  $("code").setAttribute("aria-label", TEXTS.code);
  $("auth-go").textContent = TEXTS.authGo;
  $("pick-title").textContent = TEXTS.pick;
  $("address").setAttribute("aria-label", TEXTS.address);
  $("address").placeholder = TEXTS.address;
  $("pick-go").textContent = TEXTS.add;
  $("turnouts-title").textContent = TEXTS.turnouts;
  $("routes-title").textContent = TEXTS.routes;
  $("contacts-title").textContent = TEXTS.contacts;
  label($("confirm-no"), TEXTS.cancel);
  $("state").textContent = TEXTS.connecting;
  showPower("unknown");
  $("pick").addEventListener("submit", (e) => {
    e.preventDefault();
    const a = Number($("address").value);
    if (!Number.isInteger(a) || a < 1 || a > station.maxAddress) return;
    $("address").value = "";
    take(a);
  });
  $("auth").addEventListener("submit", (e) => {
    e.preventDefault();
    code = $("code").value;
    $("code").value = "";
    send({ type: "auth", code });
  });
  setupPower();
  select(null);
  connect();
}

start();
