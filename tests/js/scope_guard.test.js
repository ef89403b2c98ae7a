// The scope guard: scopeTarget's decision and the bounce limits.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { MAKER_DOMAIN, PANEL, makePage, memoryStorage } = require("./support.js");

const HOST = `panel.${MAKER_DOMAIN}`;
const O = `https://${HOST}`;
const KEY = "kavio.scope.bounce";

test("scopeTarget decides by origin, own panel, keep parameters and launcher entry", () => {
  const scopeTarget = makePage({ script: null, panelUrl: undefined }).run(
    require("./support.js").BRIDGE_SCRIPT + ";window.__kvScopeTarget",
  );
  const cases = [
    // [start, here, ref, expected]
    [PANEL, PANEL + "#top", "", ""],
    [PANEL, `${O}/`, "", PANEL],
    [PANEL, O, "", PANEL],
    [PANEL, `${O}/index.html`, "", PANEL],
    [PANEL, `${O}/index.htm`, "", PANEL],
    [PANEL, `${O}/home`, "", PANEL],
    [PANEL, `${O}/home/`, "", ""],
    [PANEL, `${O}/index.html?x=1#f`, "", PANEL],
    [PANEL, `${O}/app/authenticator`, "", ""],
    [PANEL, `${O}/app/authenticator/settings?a=1`, `${O}/`, ""],
    [PANEL, `${O}/app/authenticatorx`, "", ""],
    [PANEL, `${O}/app/authenticatorx`, `${O}/`, PANEL],
    [PANEL, `${O}/app/wallet`, `${O}/index.html`, PANEL],
    [PANEL, `${O}/app/wallet`, `${O}/index.html?from=1`, PANEL],
    [PANEL, `${O}/app/wallet`, "", ""],
    [PANEL, `${O}/app/wallet`, `${O}/app/other`, ""],
    [PANEL, `${O}/app/wallet`, `https://other.${MAKER_DOMAIN}/`, ""],
    [PANEL, `${O}/app/wallet`, "::not a url::", ""],
    // Sign-in and hand-off addresses are never touched.
    ...["auth", "next", "redirect", "share", "kavio_sso", "signin", "login", "ticket"].flatMap(
      (name) => [
        [PANEL, `${O}/?${name}=x`, "", ""],
        [PANEL, `${O}/?a=1&${name}=`, "", ""],
        [PANEL, `${O}/?${name}`, "", ""],
      ],
    ),
    [PANEL, `${O}/?nextpage=1`, "", PANEL],
    // Another origin: another host, scheme or port.
    [PANEL, `https://other.${MAKER_DOMAIN}/`, "", ""],
    [PANEL, `http://${HOST}/`, "", ""],
    [PANEL, `https://${HOST}:8443/`, "", ""],
    // Start addresses without an own panel.
    [`${O}/app/browser?x=1`, `${O}/`, "", ""],
    [`${O}/app/browser/tab`, `${O}/`, "", ""],
    [`${O}/`, `${O}/`, "", ""],
    [`${O}/app/`, `${O}/`, "", ""],
    [`${O}/app//x`, `${O}/`, "", ""],
    [`${O}/apps/x`, `${O}/`, "", ""],
    [`${O}/app/x/y`, `${O}/`, "", `${O}/app/x/y`],
    // Unparsable inputs.
    ["not a url", `${O}/`, "", ""],
    [PANEL, "not a url", "", ""],
    ["", "", "", ""],
    // The answer is start's normalised address.
    [`HTTPS://${HOST.toUpperCase()}:443/app/authenticator?standalone=1`, `${O}/`, "",
      `${O}/app/authenticator?standalone=1`],
  ];
  for (const [start, here, ref, expected] of cases) {
    assert.equal(scopeTarget(start, here, ref), expected, JSON.stringify([start, here, ref]));
  }
});

function launcherVisit(storage, options = {}) {
  return makePage({ href: `${O}/`, storage, ...options });
}

test("with session storage the window is sent back at most 3 times within 15 s", () => {
  const storage = memoryStorage();
  const before = Date.now();
  for (let n = 1; n <= 3; n++) {
    const page = launcherVisit(storage);
    assert.deepEqual(page.replaced, [PANEL], `bounce ${n}`);
    const text = storage.getItem(KEY);
    assert.match(text, /^\{"n":\d+,"t":\d+\}$/);
    const rec = JSON.parse(text);
    assert.equal(rec.n, n);
    assert.ok(rec.t >= before && rec.t <= Date.now());
  }
  const fourth = launcherVisit(storage);
  assert.deepEqual(fourth.replaced, []);
  assert.equal(JSON.parse(storage.getItem(KEY)).n, 3);
});

test("a bounce record older than 15 s or of the wrong shape counts from 1 again", () => {
  const records = [
    { n: 3, t: Date.now() - 15001 },
    { n: "3", t: Date.now() },
    { n: 3, t: String(Date.now()) },
    { n: 3 },
    [3, Date.now()],
    null,
    7,
    "",
  ];
  for (const rec of records) {
    const storage = memoryStorage({ [KEY]: JSON.stringify(rec) });
    const page = launcherVisit(storage);
    assert.deepEqual(page.replaced, [PANEL], JSON.stringify(rec));
    assert.equal(JSON.parse(storage.getItem(KEY)).n, 1);
  }
  // An empty item is no record at all.
  const empty = memoryStorage({ [KEY]: "" });
  assert.deepEqual(launcherVisit(empty).replaced, [PANEL]);
  // The count is truncated to a 32-bit integer.
  const fractional = memoryStorage({ [KEY]: JSON.stringify({ n: 2.9, t: Date.now() }) });
  assert.deepEqual(launcherVisit(fractional).replaced, [PANEL]);
  assert.equal(JSON.parse(fractional.getItem(KEY)).n, 3);
});

test("without usable session storage the count travels in kvb, at most 2", () => {
  const throwing = { storageThrows: true };
  const first = launcherVisit(undefined, throwing);
  assert.deepEqual(first.replaced, [PANEL + "&kvb=1"]);
  const second = launcherVisit(undefined, { ...throwing, href: `${O}/?kvb=1` });
  assert.deepEqual(second.replaced, [PANEL + "&kvb=2"]);
  const third = launcherVisit(undefined, { ...throwing, href: `${O}/?kvb=2` });
  assert.deepEqual(third.replaced, []);
  const other = launcherVisit(undefined, { ...throwing, href: `${O}/?a=1&kvb=15` });
  assert.deepEqual(other.replaced, []);
  // "kvb=" without digits, or not after "?" or "&", is no count.
  const noDigits = launcherVisit(undefined, { ...throwing, href: `${O}/?kvb=x&xkvb=5` });
  assert.deepEqual(noDigits.replaced, [PANEL + "&kvb=1"]);

  const failing = [
    { storage: null },
    { storage: { getItem() { throw new Error("denied"); }, setItem() {} } },
    { storage: { getItem: () => null, setItem() { throw new Error("QuotaExceededError"); } } },
    { storage: memoryStorage({ [KEY]: "not json" }) },
  ];
  for (const variant of failing) {
    const page = launcherVisit(variant.storage);
    assert.deepEqual(page.replaced, [PANEL + "&kvb=1"]);
  }
});

test("a start address whose query already holds kvb gets it replaced", () => {
  const start = `${O}/app/authenticator?kvb=9&x=1`;
  const page = launcherVisit(undefined, { storageThrows: true, panelUrl: start, href: `${O}/?kvb=1` });
  assert.deepEqual(page.replaced, [`${O}/app/authenticator?kvb=2&x=1`]);
});

test("the guard stays still where it has nothing to do", () => {
  const still = [
    { notTop: true },
    { panelUrl: undefined },
    { panelUrl: "" },
    { panelUrl: 42 },
    { href: PANEL },
    { href: `${O}/?next=/app/x` },
  ];
  for (const options of still) {
    const storage = memoryStorage();
    const page = launcherVisit(storage, options);
    assert.deepEqual(page.replaced, [], JSON.stringify(options));
    assert.equal(storage.getItem(KEY), null);
  }
});

test("the guard traps its errors and runs once per document", () => {
  const storage = memoryStorage();
  // A referrer that cannot be read counts as none.
  const noRef = makePage({ href: `${O}/app/wallet`, referrerThrows: true, storage });
  assert.deepEqual(noRef.replaced, []);
  const refThrowsOnLauncher = makePage({ href: `${O}/`, referrerThrows: true, storage });
  assert.deepEqual(refThrowsOnLauncher.replaced, [PANEL]);
  // A navigation that throws after the record is written ends the guard quietly.
  assert.doesNotThrow(() => makePage({ href: `${O}/`, replaceThrows: true }));
  const page = makePage({ href: `${O}/`, storage: memoryStorage() });
  page.run(require("./support.js").BRIDGE_SCRIPT);
  assert.deepEqual(page.replaced, [PANEL]);
});
