// Hostile calls from a panel page, for bridge_abuse_e2e.sh. Each step runs a
// batch of calls through the page API and reports how every one settled.
// Uses kvDriver (driver.js).
window.kvAbuse = (function () {
  var api = window.__KAVIO__;

  function deepArray(depth) {
    var v = [];
    for (var i = 1; i < depth; i++) v = [v];
    return v;
  }
  function depthOf(v) {
    var d = 0;
    while (Array.isArray(v)) {
      d++;
      v = v[0];
    }
    return d;
  }

  // One call's outcome: resolved, or rejected with a text (anything else is
  // counted as a fault, with the offending value described).
  function settle(cmd, args) {
    var p;
    try {
      p = api.core.invoke(cmd, args);
    } catch (e) {
      return Promise.resolve({cmd: cmd, how: "threw", what: String(e)});
    }
    return p.then(
      function (v) { return {cmd: cmd, how: "resolved", value: v}; },
      function (e) {
        return {cmd: cmd, how: typeof e === "string" ? "rejected" : "rejected-not-text",
                what: typeof e === "string" ? e.slice(0, 200) : String(e)};
      });
  }

  // Summary of a batch: counts by outcome, and the first few faults.
  function summary(outcomes) {
    var s = {calls: outcomes.length, resolved: 0, rejected: 0, faults: []};
    outcomes.forEach(function (o) {
      if (o.how === "resolved") s.resolved++;
      else if (o.how === "rejected") s.rejected++;
      else if (s.faults.length < 10) s.faults.push({cmd: String(o.cmd).slice(0, 80), how: o.how, what: o.what});
    });
    return s;
  }

  // Settled within `ms`, or a report that names the calls that never did.
  function allSettled(calls, ms) {
    var open = calls.length, outcomes = new Array(calls.length);
    return new Promise(function (resolve) {
      var timer = setTimeout(function () {
        var stuck = [];
        for (var i = 0; i < calls.length && stuck.length < 10; i++)
          if (!outcomes[i]) stuck.push(String(calls[i][0]).slice(0, 80));
        resolve({timeout: true, open: open, stuck: stuck});
      }, ms);
      if (open === 0) { clearTimeout(timer); resolve(summary([])); }
      calls.forEach(function (c, i) {
        settle(c[0], c[1]).then(function (o) {
          outcomes[i] = o;
          if (--open === 0) { clearTimeout(timer); resolve(summary(outcomes)); }
        });
      });
    });
  }

  var huge = "x".repeat(1 << 20);
  var hugeNul = "\u0000".repeat(70000) + "tail";
  // Values no command takes where it wants a string, a number or an id, and
  // some that it does take, in odd forms.
  function badValues() {
    var cyclic = {};
    cyclic.self = cyclic;
    return [null, true, false, 0, -1, 2.5, 1e308, -0, Number.MAX_SAFE_INTEGER * 4, NaN,
            "", "\u0000", "a\u0000b", "\ud800", "é😀", huge, hugeNul, [], {}, [1, "a", null],
            {nested: {deeper: [1]}}, deepArray(20000), cyclic, function () {}, undefined,
            new Uint8Array([0, 1, 255])];
  }
  function badArgs() {
    return [undefined, null, 0, "args", [], [1, 2], true, deepArray(20000),
            new Uint8Array(0), new Uint8Array([0, 255, 1]), new ArrayBuffer(4), {huge: huge},
            {huge: huge, deep: deepArray(20000)}];
  }

  // Every command the page may call, with arguments that let the later keys
  // be reached while no call does anything lasting: addresses of a foreign
  // host, an unknown window operation, an installer name of no known kind.
  // kavio_signin_forget_here takes no arguments and always acts (it clears
  // the cookies and reloads this page), so it is left out.
  var commands = [
    ["tts_available", {}], ["tts_speak", {text: "x", lang: "en", rate: 1}], ["tts_stop", {}],
    ["kavio_gate_open", {}], ["kavio_gate_show", {}], ["kavio_app_ready", {}],
    ["kavio_window_ctl", {op: "no-such-op", width: 1, height: 1}],
    ["kavio_open_window", {url: "https://foreign.example/x", width: 1, height: 1, label: "l", title: "t"}],
    ["kavio_open_app_window", {url: "https://foreign.example/x"}],
    ["kavio_update_begin", {filename: "notes.txt", total: 1}],
    ["kavio_update_chunk", {data: "AAAA"}], ["kavio_update_install", {}],
    ["kavio_signin_state", {}], ["kavio_signin_mint", {access: "a"}],
    ["kavio_signin_share", {ticket: "t"}], ["kavio_signin_forget", {}],
    ["plugin:event|listen", {event: "abuse-other", handler: 999999}],
    ["plugin:event|unlisten", {event: "abuse-other", eventId: 999999}],
    ["plugin:event|emit", {event: "abuse-other", payload: 1}],
    ["plugin:event|emit_to", {target: "main", event: "abuse-other", payload: 1}],
  ];
  // Values of a key that would act for real (an operation that exists, a
  // text that names a known installer kind) are never sent.
  function lasting(cmd, key, value) {
    return cmd === "kavio_window_ctl" && key === "op" && typeof value === "string" &&
      /^(close|minimize|maximize|unmaximize|fullscreen|center|size|show|focus|decorations)/.test(value);
  }

  function malformedCalls() {
    var calls = [];
    commands.forEach(function (c) {
      var cmd = c[0], base = c[1];
      badArgs().forEach(function (a) { calls.push([cmd, a]); });
      Object.keys(base).forEach(function (key) {
        badValues().forEach(function (v) {
          if (lasting(cmd, key, v)) return;
          var args = Object.assign({}, base);
          args[key] = v;
          calls.push([cmd, args]);
          var without = Object.assign({}, base);
          delete without[key];
          without["extra"] = v;
          calls.push([cmd, without]);
        });
      });
    });
    return calls;
  }

  function oddNames() {
    var names = ["", " ", "\u0000", "tts_stop\u0000", "\u0000tts_stop", "TTS_STOP", "tts_stop ",
                 "kavio_gate", "plugin:", "plugin:event|", "plugin:event|nope",
                 "plugin:event|emit\u0000", "plugin:event|emit ", "plugin:window|close",
                 "plugin:app|version", "plugin:|", "plugin:event|listen|x", "meko_devtools",
                 "__proto__", "constructor", "toString", "hasOwnProperty", "é😀", "\ud800",
                 "\udfff\ud800", "a".repeat(1 << 20), "kavio_".repeat(50000), "%00", "../tts_stop",
                 "tts_stop\n", "\u2028", "Command", "null", "undefined"];
    var calls = [];
    names.forEach(function (n) {
      calls.push([n, {}]);
      calls.push([n, {huge: huge}]);
      calls.push([n, deepArray(20000)]);
    });
    [null, undefined, 0, 1.5, true, {}, [], ["tts_stop"], {toString: function () { return "tts_stop"; }}]
      .forEach(function (n) { calls.push([n, {}]); });
    return calls;
  }

  // Thousands of calls at once, none awaited before the next is made.
  function floodCalls(n) {
    var kinds = [["tts_available", {}], ["kavio_app_ready", {}], ["kavio_signin_state", {}],
                 ["kavio_window_ctl", {op: "no-such-op"}], ["kavio_update_chunk", {data: "AAAA"}],
                 ["plugin:event|emit", {event: "abuse-flood", payload: {n: 1}}],
                 ["no_such_command", {}], ["plugin:app|version", {}], ["tts_stop", {}],
                 ["kavio_signin_forget", {}], ["kavio_gate_show", {}]];
    var calls = [];
    for (var i = 0; i < n; i++) calls.push(kinds[i % kinds.length]);
    return calls;
  }

  var received = {flood: 0, deep: [], nul: 0};

  function run(step) {
    var done;
    if (step.kind === "listen") {
      done = Promise.all([
        api.event.listen("abuse-flood", function () { received.flood++; }),
        api.event.listen("abuse-deep", function (e) { received.deep.push(depthOf(e.payload)); }),
        api.event.listen("abuse-nul", function () { received.nul++; }),
      ]).then(function () { return {listening: true}; });
    } else if (step.kind === "flood") {
      done = allSettled(floodCalls(step.n), 120000);
    } else if (step.kind === "malformed") {
      done = allSettled(malformedCalls(), 120000);
    } else if (step.kind === "names") {
      done = allSettled(oddNames(), 120000);
    } else if (step.kind === "deep") {
      // Each depth as JSON text, and beside a long text (the call then
      // travels as a cloned object); each outcome told apart.
      var emits = [];
      step.depths.forEach(function (d) {
        emits.push([d, false, {event: "abuse-deep", payload: deepArray(d)}]);
        emits.push([d, true, {event: "abuse-deep", payload: deepArray(d), pad: huge}]);
      });
      done = Promise.all(emits.map(function (e) {
        var stuck = new Promise(function (resolve) {
          setTimeout(function () { resolve({how: "never settled"}); }, 60000);
        });
        return Promise.race([settle("plugin:event|emit", e[2]), stuck]).then(function (o) {
          return {depth: e[0], cloned: e[1], how: o.how, value: o.value, what: o.what};
        });
      })).then(function (outcomes) { return {emits: outcomes}; });
    } else if (step.kind === "nul") {
      // U+0000 inside a name, also in a long text (which travels as a cloned
      // object): the whole name counts, not the part before it.
      done = Promise.all([
        settle("tts_stop\u0000", {}),
        settle("plugin:event|emit", {event: "abuse-nul\u0000" + "x".repeat(70000), payload: 1}),
        settle("plugin:event|emit", {event: "abuse-nul\u0000", payload: 1}),
      ]).then(function (o) { return {outcomes: o.map(function (x) { return x.what || x.how; })}; });
    } else if (step.kind === "received") {
      // What arrived, once `flood` flood events and a `deep` payload have (or
      // after 30 s).
      var until = Date.now() + 30000;
      done = new Promise(function (resolve) {
        (function look() {
          var deep = received.deep.filter(function (d) { return d === step.deep; }).length;
          var all = received.flood >= step.flood && deep >= 2;
          if (all || Date.now() > until) resolve({flood: received.flood, deep: received.deep, nul: received.nul});
          else setTimeout(look, 50);
        })();
      });
    } else {
      return undefined;
    }
    return done.then(function (r) {
      r.id = step.id;
      return kvDriver.report(r);
    });
  }

  return {run: run};
})();
