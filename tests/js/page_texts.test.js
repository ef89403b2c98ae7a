// The shell's generated texts run in a real JavaScript engine: the page
// preambles must give back every panel address exactly, and the offline page's
// script must survive any retry address.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");
const { BRIDGE_SCRIPT, PANEL, makePage } = require("./support.js");

const TOOL = process.env.KAVIO_PAGE_TEXTS;

function hex(value) {
  return Buffer.from(value).toString("hex");
}

// The mode and numbers go as they are, texts hex-encoded.
function render(mode, ...args) {
  const out = execFileSync(TOOL, [mode, ...args.map((a) => (typeof a === "number" ? String(a) : hex(a)))]);
  return new TextDecoder("utf-8", { fatal: true }).decode(out);
}

const ADDRESSES = [
  PANEL,
  'https://panel.example/app/a"b',
  "https://panel.example/app/a\\b\\\\c\\u0041",
  "https://panel.example/app/</script><script>throw 1</script>",
  "https://panel.example/app/\u2028\u2029",
  "https://panel.example/app/'single'`tick`${x}",
  "tab\there\r\nnew line\u0000" + "1 nul before digit\u0000",
  "\u0001\u001f\u007f\u0085\u00a0\u3000\ufeff",
  "\u06a9\u062f\u0650 \u062f\u0648\u0645\u0631\u062d\u0644\u0647\u200c\u0627\u06cc",
  "e\u0301 \u09be \uff9e \u{e0041} \u{1f4e1} \u{10fffd} \ue000 \u0378",
  "{0}{1}{2}",
];

test("the main preamble gives back the panel address and boot language exactly", () => {
  for (const address of ADDRESSES) {
    for (const lang of ["fa", ""]) {
      const script = render("main", address, lang);
      assert.ok(script.endsWith(BRIDGE_SCRIPT));
      const page = makePage({ script: null, panelUrl: undefined, href: "https://panel.example/app/a" });
      page.run(script);
      assert.equal(page.window.__KV_PANEL_URL, address);
      assert.equal(page.window.__KV_BOOT_LANG, lang);
      assert.equal(page.window.__KAVIO_DESKTOP__, true);
      assert.equal(page.window.__KV_SCOPE_GUARD__, true);
    }
  }
});

test("the window preamble gives back the panel address exactly", () => {
  for (const address of ADDRESSES) {
    const page = makePage({ script: null, panelUrl: undefined, href: "https://panel.example/app/a" });
    page.run(render("window", address));
    assert.equal(page.window.__KV_PANEL_URL, address);
    assert.equal("__KV_BOOT_LANG" in page.window, false);
  }
});

test("bytes that are not UTF-8 reach the page as U+FFFD", () => {
  const out = execFileSync(TOOL, ["window", "68747470733a2f2f782f" + "ff" + "e282"]);
  const page = makePage({ script: null, panelUrl: undefined });
  page.run(new TextDecoder("utf-8", { fatal: true }).decode(out));
  assert.equal(page.window.__KV_PANEL_URL, "https://x/\ufffd\ufffd");
});

// The text an HTML parser hands to the script engine: up to the first "</script".
function offlineScript(html) {
  const m = /<script>([\s\S]*?)<\/script/i.exec(html);
  assert.ok(m, "the page has a script element");
  assert.doesNotMatch(m[1], /<!--/);
  return m[1];
}

function runOfflineScript(source) {
  const replaced = [];
  const timers = [];
  const button = {};
  const context = {
    location: { replace: (u) => replaced.push(u) },
    document: { getElementById: (id) => (id === "r" ? button : null) },
    setInterval: (fn, ms) => timers.push({ fn, ms }),
  };
  vm.createContext(context);
  vm.runInContext(source, context);
  return { replaced, timers, button };
}

test("the offline page retries any panel address, by button and every 10 s", () => {
  for (const address of ADDRESSES) {
    const html = render("offline", "Authenticator", 13, address);
    assert.ok(html.includes("<small>\u06a9\u062f\u0650 \u062e\u0637\u0627 \u00b7 error 13</small>"));
    const page = runOfflineScript(offlineScript(html));
    assert.equal(page.timers.length, 1);
    assert.equal(page.timers[0].ms, 10000);
    page.button.onclick();
    page.timers[0].fn();
    assert.deepEqual(page.replaced, [address, address], JSON.stringify(address));
  }
});
