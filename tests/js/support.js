// A stand-in page for running the injected scripts in a node vm context.
"use strict";

const fs = require("node:fs");
const vm = require("node:vm");

const BRIDGE_SCRIPT = fs.readFileSync(process.env.KAVIO_BRIDGE_SCRIPT, "utf8");
const MAKER_DOMAIN = process.env.KAVIO_MAKER_DOMAIN;
if (!MAKER_DOMAIN) throw new Error("KAVIO_MAKER_DOMAIN is not set");

const PANEL = `https://panel.${MAKER_DOMAIN}/app/authenticator?standalone=1&sv=1.1.1.20`;
const PANEL_ORIGIN = new URL(PANEL).origin;

// A copy of a page value in this realm, as a message or a command would carry it.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => void items.set(k, String(v)),
    removeItem: (k) => void items.delete(k),
  };
}

// An invoke function recording its calls; `answers` maps a command to a
// function of the arguments giving the reply (a promise, a value or a throw).
function recordingApi(answers = {}) {
  const calls = [];
  const api = {
    core: {
      invoke(cmd, args) {
        // The real invoke sends JSON; a copy also leaves the page's realm behind.
        calls.push({ cmd, args: plain(args) });
        const answer = answers[cmd];
        return answer ? answer(args) : Promise.resolve(null);
      },
    },
  };
  return { api, calls };
}

// Builds a page and runs `script` in it (the bridge script by default).
function makePage(options = {}) {
  const {
    href = PANEL,
    referrer = "",
    referrerThrows = false,
    storage = memoryStorage(),
    storageThrows = false,
    notTop = false,
    api,
    replaceThrows = false,
    script = BRIDGE_SCRIPT,
  } = options;
  // An explicit undefined means the page has no panel address at all.
  const panelUrl = "panelUrl" in options ? options.panelUrl : PANEL;
  const replaced = [];
  const posted = [];
  const listeners = [];
  const location = {
    href,
    get origin() {
      return new URL(this.href).origin;
    },
    replace(url) {
      if (replaceThrows) throw new Error("navigation refused");
      replaced.push(url);
    },
  };
  const document = {};
  Object.defineProperty(document, "referrer", {
    get() {
      if (referrerThrows) throw new Error("no referrer");
      return referrer;
    },
  });
  const w = {
    URL,
    location,
    document,
    addEventListener(type, fn) {
      if (type === "message") listeners.push(fn);
    },
    postMessage(data, targetOrigin) {
      posted.push({ to: "window", data: plain(data), targetOrigin });
    },
  };
  Object.defineProperty(w, "sessionStorage", {
    get() {
      if (storageThrows) throw new Error("SecurityError");
      return storage;
    },
  });
  if (panelUrl !== undefined) w.__KV_PANEL_URL = panelUrl;
  if (api !== undefined) w.__KAVIO__ = api;
  w.window = w;
  w.self = w;
  w.top = notTop ? {} : w;
  vm.createContext(w);
  if (script) vm.runInContext(script, w);

  const page = {
    window: w,
    replaced,
    posted,
    listeners,
    storage,
    run(text) {
      return vm.runInContext(text, w);
    },
    // Delivers a message event to every listener the page has.
    message(data, origin = PANEL_ORIGIN, source) {
      const ev = { data, origin, source: source === undefined ? null : source };
      for (const fn of listeners) fn(ev);
    },
  };
  return page;
}

// Lets pending promise callbacks run.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

module.exports = {
  BRIDGE_SCRIPT,
  MAKER_DOMAIN,
  PANEL,
  PANEL_ORIGIN,
  makePage,
  memoryStorage,
  plain,
  recordingApi,
  settle,
};
