/*
 * Desktop bridge.
 *
 * Panel pages speak through "kavio.tts.*" window messages, which they post to
 * the frame above them; in a top-level desktop window that frame is the window
 * itself. The bridge answers those messages with the shell's speech commands:
 *   kavio.tts.ping  -> "kavio.tts.pong" back, only when native speech exists;
 *   kavio.tts.speak -> tts_speak {text, lang, rate};
 *   kavio.tts.stop  -> tts_stop.
 * Only messages from trusted origins are handled. Nothing here lets an error
 * reach the page.
 */
(function () {
  "use strict";
  var w = window;
  if (w.__KAVIO_DESKTOP_BRIDGE_INSTALLED__) return;
  w.__KAVIO_DESKTOP_BRIDGE_INSTALLED__ = true;
  w.__KAVIO_DESKTOP__ = true;

  // Builtins are taken now: later page scripts may replace the globals.
  var PromiseCtor = Promise;
  var UrlCtor = URL;

  var API_OBJECT = "__KAVIO__";
  var MAKER_DOMAIN = "@KAVIO_BRIDGE_MAKER_DOMAIN@";
  var MAX_TEXT = 400;
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;
  var MAX_RATE = 2;
  var PREFIX = "kavio.tts.";

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    try {
      if (origin === String(w.location.origin)) return true;
      var h = new UrlCtor(origin).hostname;
      return (
        h === MAKER_DOMAIN ||
        h.slice(-(MAKER_DOMAIN.length + 1)) === "." + MAKER_DOMAIN ||
        h === "localhost" ||
        h === "127.0.0.1"
      );
    } catch (e) {
      return false;
    }
  }

  // The page-side API's invoke, or null when it is missing or throws.
  function invoke(cmd, args) {
    try {
      var api = w[API_OBJECT];
      var core = api && api.core;
      if (!core || typeof core.invoke !== "function") return null;
      return core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(p) {
    try {
      return p !== null && typeof p === "object" && typeof p.then === "function";
    } catch (e) {
      return false;
    }
  }

  // Replies that nobody looks at are still kept from surfacing as unhandled.
  function ignoreReply(p) {
    try {
      if (isThenable(p)) p.then(null, function () {});
    } catch (e) {}
  }

  // Asks tts_available once per document; later calls get the cached answer,
  // which stays false while the first question is still out.
  function probeNativeTts() {
    if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var reply = invoke("tts_available", {});
    if (!isThenable(reply)) {
      nativeTtsAvailable = false;
      return PromiseCtor.resolve(false);
    }
    return new PromiseCtor(function (resolve) {
      function settle(value) {
        nativeTtsAvailable = !!value;
        resolve(nativeTtsAvailable);
      }
      try {
        reply.then(settle, function () {
          settle(false);
        });
      } catch (e) {
        settle(false);
      }
    });
  }

  function speechText(value) {
    if (typeof value !== "string") return "";
    return value.slice(0, MAX_TEXT).trim();
  }

  function speechLang(value) {
    return typeof value === "string" ? value : DEFAULT_LANG;
  }

  function speechRate(value) {
    return typeof value === "number" && value > 0 && value <= MAX_RATE ? value : DEFAULT_RATE;
  }

  function onSpeak(d) {
    var text = speechText(d.text);
    if (!text) return;
    var args = { text: text, lang: speechLang(d.lang), rate: speechRate(d.rate) };
    probeNativeTts().then(function (ok) {
      if (ok) ignoreReply(invoke("tts_speak", args));
    });
  }

  function onStop() {
    if (nativeTtsAvailable === true) ignoreReply(invoke("tts_stop", {}));
  }

  function onPing(ev) {
    var source = ev.source;
    var origin = ev.origin;
    probeNativeTts().then(function (ok) {
      if (!ok) return;
      try {
        (source || w).postMessage({ type: "kavio.tts.pong" }, origin === "null" ? "*" : origin);
      } catch (e) {}
    });
  }

  w.addEventListener("message", function (ev) {
    try {
      var d = ev.data;
      if (!d || typeof d.type !== "string" || d.type.slice(0, PREFIX.length) !== PREFIX) return;
      if (!isTrustedOrigin(ev.origin)) return;
      if (d.type === "kavio.tts.speak") onSpeak(d);
      else if (d.type === "kavio.tts.stop") onStop();
      else if (d.type === "kavio.tts.ping") onPing(ev);
    } catch (e) {}
  });
})();

/*
 * Scope guard.
 *
 * The panel server's launcher entry page ("/", "/index.html", ...) forwards to
 * other panels. When it shows up in a window of this shell, the window is sent
 * back to its own panel (window.__KV_PANEL_URL). Sign-in and hand-off addresses
 * are never touched. Bounces are limited to 3 within 15 s, counted in session
 * storage ("kavio.scope.bounce"); without session storage, to 2, counted in the
 * query parameter "kvb".
 */
(function () {
  "use strict";
  var w = window;
  if (w.__KV_SCOPE_GUARD__) return;
  w.__KV_SCOPE_GUARD__ = true;

  var UrlCtor = URL;
  var Json = JSON;

  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "kavio_sso", "signin", "login", "ticket"];
  var BOUNCE_KEY = "kavio.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_BOUNCES = 3;
  var MAX_ADDRESS_BOUNCES = 2;
  var ADDRESS_COUNT_PARAM = "kvb";
  var OWN_PANEL = /^\/app\/([^\/]+)/;

  function isLauncherEntry(path) {
    return (
      path === "" ||
      path === "/" ||
      path === "/index.html" ||
      path === "/index.htm" ||
      path === "/home"
    );
  }

  // The address to send this window back to, or "" to leave it alone.
  function scopeTarget(start, here, ref) {
    var s, h;
    try {
      s = new UrlCtor(start);
      h = new UrlCtor(here);
    } catch (e) {
      return "";
    }
    if (h.origin !== s.origin) return "";
    var m = OWN_PANEL.exec(s.pathname);
    if (!m) return "";
    var own = "/app/" + m[1];
    if (own === "/app/browser") return "";
    if (h.pathname === own || h.pathname.slice(0, own.length + 1) === own + "/") return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(h.pathname)) return s.href;
    if (ref) {
      try {
        var r = new UrlCtor(ref);
        if (r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
      } catch (e) {}
    }
    return "";
  }

  w.__kvScopeTarget = scopeTarget;

  // Bounces so far within the window, from the session record; throws when
  // session storage or the record cannot be used.
  function storedBounces(storage) {
    var raw = storage.getItem(BOUNCE_KEY);
    if (typeof raw !== "string" || raw === "") return 0;
    var rec = Json.parse(raw);
    if (
      rec !== null &&
      typeof rec === "object" &&
      typeof rec.t === "number" &&
      Date.now() - rec.t < BOUNCE_WINDOW_MS &&
      typeof rec.n === "number"
    ) {
      return rec.n | 0;
    }
    return 0;
  }

  function addressBounces(here) {
    var m = /[?&]kvb=([0-9]+)/.exec(here);
    return m ? Number(m[1]) | 0 : 0;
  }

  try {
    if (w.top !== w) return;
    var start = w.__KV_PANEL_URL;
    if (typeof start !== "string" || start === "") return;
    var here = String(w.location.href);
    var ref = "";
    try {
      var r = w.document.referrer;
      ref = r === null || r === undefined ? "" : String(r);
    } catch (e) {
      ref = "";
    }
    var target = scopeTarget(start, here, ref);
    if (!target) return;

    var recorded = false;
    try {
      var storage = w.sessionStorage;
      var n = storedBounces(storage);
      if (n >= MAX_BOUNCES) return;
      storage.setItem(BOUNCE_KEY, Json.stringify({ n: n + 1, t: Date.now() }));
      recorded = true;
    } catch (e) {
      recorded = false;
    }
    if (recorded) {
      w.location.replace(target);
      return;
    }

    var seen = addressBounces(here);
    if (seen >= MAX_ADDRESS_BOUNCES) return;
    try {
      var u = new UrlCtor(target);
      u.searchParams.set(ADDRESS_COUNT_PARAM, String(seen + 1));
      w.location.replace(u.href);
    } catch (e) {}
  } catch (e) {}
})();
