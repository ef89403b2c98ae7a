// Runs the calls listed in window.PROBE (each [label, command, args]) through
// the page API and reports every outcome to this origin's /__report.
(function () {
  function report(obj) {
    return fetch("/__report", {method: "POST", body: JSON.stringify(obj)});
  }
  var api = window.__KAVIO__;
  var calls = window.PROBE || [];
  var tag = window.PROBE_TAG || "probe";
  if (!api || !api.core) {
    report({tag: tag, api: false});
    return;
  }
  var results = {};
  var pending = calls.map(function (c) {
    return api.core.invoke(c[1], c[2]).then(
      function (v) { results[c[0]] = {ok: v === undefined ? null : v}; },
      function (e) { results[c[0]] = {err: String(e)}; });
  });
  Promise.all(pending).then(function () { report({tag: tag, api: true, results: results}); });
})();
