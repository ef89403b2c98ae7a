// The desktop bridge: install flags, trusted origins, speech messages and the probe.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { MAKER_DOMAIN, PANEL_ORIGIN, makePage, plain, recordingApi, settle } = require("./support.js");

function available(value) {
  return recordingApi({ tts_available: () => Promise.resolve(value) });
}

function speakCalls(calls) {
  return calls.filter((c) => c.cmd === "tts_speak").map((c) => c.args);
}

test("publishes its flags and installs once per document", () => {
  const { api } = available(true);
  const page = makePage({ api });
  assert.equal(page.window.__KAVIO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.window.__KAVIO_DESKTOP__, true);
  assert.equal(page.window.__KV_SCOPE_GUARD__, true);
  assert.equal(typeof page.window.__kvScopeTarget, "function");
  page.run(require("./support.js").BRIDGE_SCRIPT);
  assert.equal(page.listeners.length, 1);
});

test("a speak message's text, lang and rate are normalised", async () => {
  const cut = "  " + "a".repeat(397) + " " + "b".repeat(100);
  const cases = [
    [{ text: cut }, { text: "a".repeat(397), lang: "fa-IR", rate: 1 }],
    [{ text: "x".repeat(500) }, { text: "x".repeat(400), lang: "fa-IR", rate: 1 }],
    [{ text: " hi ", lang: "en-US", rate: 2 }, { text: "hi", lang: "en-US", rate: 2 }],
    [{ text: "hi", lang: "", rate: 0.5 }, { text: "hi", lang: "", rate: 0.5 }],
    [{ text: "hi", lang: 7, rate: 0 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: 2.5 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: "1.5" }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: -1 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: NaN }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: Infinity }, { text: "hi", lang: "fa-IR", rate: 1 }],
  ];
  for (const [message, spoken] of cases) {
    const { api, calls } = available(true);
    const page = makePage({ api });
    page.message({ type: "kavio.tts.speak", ...message });
    await settle();
    assert.deepEqual(speakCalls(calls), [spoken], JSON.stringify(message));
  }
});

test("a speak message without speakable text asks nothing", async () => {
  for (const text of ["", "     ", "\n\t ", undefined, 42, ["a"]]) {
    const { api, calls } = available(true);
    const page = makePage({ api });
    page.message({ type: "kavio.tts.speak", text });
    await settle();
    assert.deepEqual(calls, [], String(text));
  }
});

test("messages from untrusted origins or of the wrong shape are ignored", async () => {
  const handled = [
    `https://${MAKER_DOMAIN}`,
    `https://app.${MAKER_DOMAIN}`,
    `http://a.b.${MAKER_DOMAIN}:8443`,
    "http://localhost:5173",
    "https://127.0.0.1:9",
    PANEL_ORIGIN,
  ];
  const ignored = [
    "https://example.com",
    `https://evil${MAKER_DOMAIN}`,
    `https://${MAKER_DOMAIN}.example.com`,
    "https://localhost.example.com",
    "https://[::1]",
    "null",
    "not an origin",
    "",
  ];
  for (const origin of handled) {
    const { api, calls } = available(true);
    makePage({ api }).message({ type: "kavio.tts.speak", text: "hi" }, origin);
    await settle();
    assert.equal(speakCalls(calls).length, 1, origin);
  }
  for (const origin of ignored) {
    const { api, calls } = available(true);
    makePage({ api }).message({ type: "kavio.tts.speak", text: "hi" }, origin);
    await settle();
    assert.deepEqual(calls, [], origin);
  }
  // The page's own origin is trusted whatever its host.
  {
    const { api, calls } = available(true);
    const page = makePage({ api, href: "https://intranet.example.org/app/x" });
    page.message({ type: "kavio.tts.speak", text: "hi" }, "https://intranet.example.org");
    await settle();
    assert.equal(speakCalls(calls).length, 1);
  }
  for (const data of [null, undefined, 0, "kavio.tts.speak", { type: 5 }, { text: "hi" },
    { type: "tts.speak", text: "hi" }, { type: "kavio.tts.unknown" }, { type: "KAVIO.TTS.PING" }]) {
    const { api, calls } = available(true);
    const page = makePage({ api });
    page.message(data);
    await settle();
    assert.deepEqual(calls, [], JSON.stringify(data));
    assert.deepEqual(page.posted, []);
  }
});

test("a ping gets a pong only when native speech is available", async () => {
  {
    const { api, calls } = available(true);
    const page = makePage({ api });
    const source = { posted: [], postMessage(data, o) { this.posted.push({ data: plain(data), o }); } };
    page.message({ type: "kavio.tts.ping" }, PANEL_ORIGIN, source);
    await settle();
    assert.deepEqual(source.posted, [{ data: { type: "kavio.tts.pong" }, o: PANEL_ORIGIN }]);
    assert.deepEqual(calls, [{ cmd: "tts_available", args: {} }]);
    // Without a source the pong goes to the window itself.
    page.message({ type: "kavio.tts.ping" }, `https://app.${MAKER_DOMAIN}`);
    await settle();
    assert.deepEqual(page.posted, [
      { to: "window", data: { type: "kavio.tts.pong" }, targetOrigin: `https://app.${MAKER_DOMAIN}` },
    ]);
    assert.equal(calls.length, 1, "the probe runs once per document");
  }
  {
    const { api, calls } = available(false);
    const page = makePage({ api });
    page.message({ type: "kavio.tts.ping" });
    await settle();
    page.message({ type: "kavio.tts.ping" });
    page.message({ type: "kavio.tts.speak", text: "hi" });
    await settle();
    assert.deepEqual(page.posted, []);
    assert.deepEqual(calls, [{ cmd: "tts_available", args: {} }]);
  }
});

test("a page on an opaque origin is answered with target origin *", async () => {
  const { api } = available(true);
  const page = makePage({ api, href: "about:blank" });
  page.message({ type: "kavio.tts.ping" }, "null");
  await settle();
  assert.deepEqual(page.posted, [{ to: "window", data: { type: "kavio.tts.pong" }, targetOrigin: "*" }]);
});

test("messages arriving while the probe waits use the cached false", async () => {
  let answer;
  const { api, calls } = recordingApi({
    tts_available: () => new Promise((resolve) => (answer = resolve)),
  });
  const page = makePage({ api });
  page.message({ type: "kavio.tts.ping" });
  page.message({ type: "kavio.tts.ping" });
  page.message({ type: "kavio.tts.speak", text: "dropped" });
  page.message({ type: "kavio.tts.stop" });
  await settle();
  answer(true);
  await settle();
  assert.equal(page.posted.length, 1);
  assert.deepEqual(calls, [{ cmd: "tts_available", args: {} }]);
  // Once the answer is in, speak and stop reach the native side.
  page.message({ type: "kavio.tts.speak", text: "spoken" });
  page.message({ type: "kavio.tts.stop" });
  await settle();
  assert.deepEqual(calls.slice(1), [
    { cmd: "tts_stop", args: {} },
    { cmd: "tts_speak", args: { text: "spoken", lang: "fa-IR", rate: 1 } },
  ]);
});

test("a stop before any probe asks nothing", async () => {
  const { api, calls } = available(true);
  const page = makePage({ api });
  page.message({ type: "kavio.tts.stop" });
  await settle();
  assert.deepEqual(calls, []);
});

test("without a working page API the bridge stays silent for the document", async () => {
  const variants = [
    undefined,
    {},
    { core: {} },
    { core: { invoke: "not a function" } },
    { core: { invoke() { throw new Error("boom"); } } },
    { core: { invoke: () => 42 } },
    { core: { invoke: () => Promise.reject(new Error("refused")) } },
  ];
  for (const api of variants) {
    const page = makePage({ api });
    page.message({ type: "kavio.tts.ping" });
    await settle();
    // An API object that turns up later does not bring the probe back.
    const late = available(true);
    page.window.__KAVIO__ = late.api;
    page.message({ type: "kavio.tts.ping" });
    page.message({ type: "kavio.tts.speak", text: "hi" });
    await settle();
    assert.deepEqual(page.posted, []);
    assert.deepEqual(late.calls, []);
  }
});

test("rejected speak and stop replies do not surface in the page", async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    const { api, calls } = recordingApi({
      tts_available: () => Promise.resolve(true),
      tts_speak: () => Promise.reject(new Error("speak failed")),
      tts_stop: () => Promise.reject(new Error("stop failed")),
    });
    const page = makePage({ api });
    page.message({ type: "kavio.tts.speak", text: "hi" });
    await settle();
    page.message({ type: "kavio.tts.stop" });
    await settle();
    await settle();
    assert.deepEqual(calls.map((c) => c.cmd), ["tts_available", "tts_speak", "tts_stop"]);
    assert.deepEqual(unhandled, []);
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});

test("a failing postMessage is swallowed", async () => {
  const { api } = available(true);
  const page = makePage({ api });
  const source = { postMessage() { throw new Error("detached"); } };
  page.message({ type: "kavio.tts.ping" }, PANEL_ORIGIN, source);
  await settle();
  assert.deepEqual(page.posted, []);
});
