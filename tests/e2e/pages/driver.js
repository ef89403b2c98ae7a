// Test driver of a panel page: reports to the panel server (POST /__report)
// and runs each step that the test writes to /ctl/<tag>.json, once per id.
// The page's tag comes from its "tag" query parameter ("main" without one).
window.kvDriver = (function () {
  var tag = new URLSearchParams(location.search).get("tag") || "main";
  var api = window.__KAVIO__;
  function report(o) {
    o.tag = tag;
    return fetch("/__report", {method: "POST", body: JSON.stringify(o)});
  }
  // A command's outcome: {ok: true, value} or {ok: false, error}.
  function invoke(cmd, args) {
    return Promise.resolve().then(function () { return api.core.invoke(cmd, args); }).then(
      function (v) { return {ok: true, value: v === undefined ? null : v}; },
      function (e) { return {ok: false, error: String(e && e.message || e)}; });
  }
  // A step {id, cmd, args} invokes the command and reports its outcome.
  function runInvoke(step) {
    return invoke(step.cmd, step.args).then(function (r) { r.id = step.id; return report(r); });
  }
  // Polls for steps; `run` (optional) handles a step itself and returns a
  // promise, or returns undefined to leave it to runInvoke.
  function start(run, interval) {
    var done = {};
    function poll() {
      fetch("/ctl/" + tag + ".json?t=" + Date.now(), {cache: "no-store"})
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (step) {
          if (!step || done[step.id]) return;
          done[step.id] = true;
          return (run && run(step)) || runInvoke(step);
        })
        .catch(function (e) { report({id: "page-error", error: String(e)}); })
        .then(function () { setTimeout(poll, interval || 100); });
    }
    poll();
  }
  return {tag: tag, report: report, invoke: invoke, start: start};
})();
