// End-to-end test program of the webview layer: a real GTK window with a real
// WebKitGTK webview on app-local pages, under Xvfb.
//
//   webview_e2e_app                 the bridge checks (exit 0 when all pass)
//   webview_e2e_app --exit-code N   setup asks the loop to end with N
//   webview_e2e_app --setup-fails   the setup hook fails (exit 101)
//   webview_e2e_app --last-window   the only window closes (exit 0)
//   webview_e2e_app --bench [N]     round-trip figures, and N turns of an 8 MiB
//                                   text sent to a bare WebKit handler (in a
//                                   process of its own, --bench-bare) and as a
//                                   command argument (30 by default)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bare_handler_window.hpp"
#include "manifest/global_api_script.hpp"
#include "manifest/shell_manifest.hpp"
#include "webview/app.hpp"
#include "webview/command.hpp"
#include "webview/command_args.hpp"
#include "webview/tasks.hpp"

namespace {

using namespace kavio;
using namespace kavio::webview;
using Clock = std::chrono::steady_clock;

// ---- pages ------------------------------------------------------------------

constexpr std::string_view kTestPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title></head><body>
<script>
'use strict';
const K = window.__KAVIO__;
const results = [];
function check(name, ok, detail) { results.push({ name, ok: !!ok, detail: String(detail) }); }
async function rejection(p) {
  try { return 'resolved:' + JSON.stringify(await p); } catch (e) { return e; }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function run() {
  check('api before page scripts', K && K.core && typeof K.core.invoke === 'function', typeof K);
  check('init script ran first', window.__TEST_INIT__ === 'main-init', window.__TEST_INIT__);

  // Round trip, synchronous and from a worker.
  const echo = await K.core.invoke('echo', { text: 'hällo ✓' });
  check('invoke round trip', echo === 'hällo ✓', echo);
  const obj = await K.core.invoke('echo_json', { a: [1, 2, { b: null }], s: 'x' });
  check('json reply', JSON.stringify(obj) === '{"a":[1,2,{"b":null}],"s":"x"}', JSON.stringify(obj));
  const later = await K.core.invoke('async_echo', { text: 'from a worker' });
  check('reply from a worker thread', later === 'from a worker', later);

  // Long texts travel as cloned objects: U+0000 and all after it stay.
  for (const long of ['x'.repeat(70000) + '\u0000é😀', '\u0000' + 'y'.repeat(70000)]) {
    const back = await K.core.invoke('echo', { text: long });
    check('long text with U+0000 whole', back === long, back.length);
  }

  // Argument errors name the argument and the command.
  let e = await rejection(K.core.invoke('echo', {}));
  check('missing argument', e === 'command echo missing required key text', e);
  e = await rejection(K.core.invoke('echo', { text: 5 }));
  check('wrong argument type',
    e === 'invalid args `text` for command `echo`: expected a string, got a number', e);
  e = await rejection(K.core.invoke('total', { total: -1 }));
  check('negative u64 refused', e.startsWith('invalid args `total` for command `total`'), e);
  e = await rejection(K.core.invoke('total', { total: 2.5 }));
  check('fractional u64 refused', e.startsWith('invalid args `total` for command `total`'), e);
  const t = await K.core.invoke('total', { total: null });
  check('null u64 is none', t === 'none', t);
  e = await rejection(K.core.invoke('echo', new Uint8Array([1, 2])));
  check('raw bytes have no named arguments',
    e === 'invalid args `text` for command `echo`: the payload is raw bytes, not named arguments', e);
  const n = await K.core.invoke('bytes', new Uint8Array([7, 8, 9]));
  check('raw bytes payload', n === 24, n);

  // Not found, not allowed, dropped.
  e = await rejection(K.core.invoke('unhandled', {}));
  check('not found', e === 'Command unhandled not found', e);
  e = await rejection(K.core.invoke('plugin:app|version', {}));
  check('framework key not found', e === 'Command plugin:app|version not found', e);
  e = await rejection(K.core.invoke('not_granted', {}));
  check('not granted', e === 'Command not_granted not allowed by ACL', e);
  e = await rejection(K.core.invoke('Echo', { text: 'x' }));
  check('letter case matters', e === 'Command Echo not allowed by ACL', e);
  e = await rejection(K.core.invoke('drop', {}));
  check('dropped responder rejects', e === 'Command drop ended without a reply', e);

  // Forged messages straight to the channel, without the key.
  const channel = window.webkit.messageHandlers.kavio;
  e = await rejection(channel.postMessage(['', 'echo', '{"text":"forged"}']));
  check('forged without key refused', !String(e).startsWith('resolved'), e);
  e = await rejection(channel.postMessage(['0000', 'echo', '{"text":"forged"}']));
  check('forged with a guessed key refused', !String(e).startsWith('resolved'), e);
  e = await rejection(channel.postMessage({ cmd: 'echo', args: { text: 'forged' } }));
  check('forged object refused', !String(e).startsWith('resolved'), e);
  const hex64 = /[0-9a-f]{64}/;
  check('key not readable from the page',
    !hex64.test(K.core.invoke.toString()) && !hex64.test(K.event.listen.toString()) &&
    !hex64.test(document.documentElement.outerHTML) &&
    !Object.getOwnPropertyNames(window).some((k) => { try { return typeof window[k] === 'string' && hex64.test(window[k]); } catch (_) { return false; } }),
    'scan');

  // A sandboxed subframe has no API and cannot call.
  const frame = await new Promise((resolve) => {
    window.addEventListener('message', (ev) => { if (ev.data && ev.data.frame) resolve(ev.data); });
    const f = document.createElement('iframe');
    f.sandbox = 'allow-scripts';
    f.srcdoc = `<script>
      const r = { frame: true, api: typeof window.__KAVIO__ };
      try { r.parent = typeof parent.__KAVIO__.core; } catch (e) { r.parent = 'blocked'; }
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavio;
      if (!h) { r.post = 'no channel'; parent.postMessage(r, '*'); }
      else h.postMessage(['', 'frame_probe', '{}']).then(
        (v) => { r.post = 'resolved'; parent.postMessage(r, '*'); },
        (e) => { r.post = 'rejected'; parent.postMessage(r, '*'); });
    <\/script>`;
    document.body.appendChild(f);
  });
  check('subframe has no api', frame.api === 'undefined', JSON.stringify(frame));
  check('subframe cannot reach the parent api', frame.parent === 'blocked', JSON.stringify(frame));
  check('subframe call refused', frame.post !== 'resolved', JSON.stringify(frame));
  const inner = document.createElement('iframe');
  inner.srcdoc = '<p>same origin</p>';
  await new Promise((r) => { inner.onload = r; document.body.appendChild(inner); });
  check('same-origin subframe gets no api of its own',
    inner.contentWindow.__KAVIO__ === undefined, typeof inner.contentWindow.__KAVIO__);

  // Events: native emission, page emission, unlisten.
  const got = [];
  const unlisten = await K.event.listen('test-event', (ev) => got.push(ev));
  await K.core.invoke('emit_native', { n: 1 });
  await K.event.emit('test-event', { n: 2 });
  await K.event.emitTo('main', 'test-event', { n: 3 });
  for (let i = 0; i < 100 && got.length < 3; i++) await sleep(10);
  check('native emit reaches the listener', got[0] && got[0].payload.n === 1 && got[0].event === 'test-event', JSON.stringify(got));
  check('page emit and emit_to reach the listener', got.length === 3 && got[1].payload.n === 2 && got[2].payload.n === 3, JSON.stringify(got));
  const progress = [];
  const unlistenProgress = await K.event.listen('kavio://update-progress', (ev) => progress.push(ev.payload));
  await K.core.invoke('emit_progress', {});
  for (let i = 0; i < 100 && progress.length < 1; i++) await sleep(10);
  check('event payload keeps its key order', progress.length === 1 &&
    Object.keys(progress[0]).join() === 'received,total,percent', JSON.stringify(progress));
  await unlistenProgress();
  await unlisten();
  await K.core.invoke('emit_native', { n: 4 });
  await sleep(150);
  check('unlisten stops delivery', got.length === 3, JSON.stringify(got));
  e = await rejection(K.event.listen('bad name!', () => {}));
  check('event name checked', String(e).startsWith('invalid event name'), e);

  // The native side's view of this page, from a worker thread.
  const url = await K.core.invoke('current_url_worker', {});
  check('current url from a worker', url === location.href, url + ' vs ' + location.href);
  const probes = await K.core.invoke('probe_count', {});
  check('no forged call reached a handler', probes === 0, probes);
  const game = await K.core.invoke('game_result', {});
  check('window kavio-game refused', game === 'refused:Command echo not allowed by ACL', game);
  const failure = await K.core.invoke('load_failure', {});
  const [status, failed, , , shown] = failure.split(' ');
  check('load failure mapped and error page shown',
    status === '12' && failed.startsWith('http://127.0.0.1:') && shown === failed, failure);
  const dup = await K.core.invoke('duplicate_label', {});
  check('duplicate label refused at once', dup.startsWith('a window labelled "main" already exists'), dup);

  await K.core.invoke('finish', { results });
}
run().catch((e) => K.core.invoke('finish', { results: results.concat([{ name: 'page script', ok: false, detail: String(e && e.stack || e) }]) }));
</script></body></html>
)HTML";

// Loaded in the window labelled "kavio-game", which matches none of the granted window patterns,
// so the echo call should be rejected. The page leaves the outcome in its own address, as
// "refused:" or "passed:" and a text, because a window without grants has no command to report
// with. The game_result command reads it from there.
constexpr std::string_view kGamePage = R"HTML(<!doctype html>
<html><body><script>
window.__KAVIO__.core.invoke('echo', { text: 'game' }).then(
  (r) => { location.hash = encodeURIComponent('passed:' + r); },
  (e) => { location.hash = encodeURIComponent('refused:' + e); });
</script></body></html>
)HTML";

// Has no script and makes no calls; it serves the runs that only need a window with a loaded page,
// and is the first page of the window whose next load is to fail.
constexpr std::string_view kPlainPage = "<!doctype html><html><body>plain</body></html>\n";

// The bench page: the small-call figures, then the long text (from
// bare_handler_window.hpp) timed call by call, in turns with the bare
// handler's window.
constexpr std::string_view kBenchPageHead = R"HTML(<!doctype html>
<html><body><script>
'use strict';
const K = window.__KAVIO__;)HTML";

// Uses `K` from the head and `s` from the long-text script, so the three parts must be joined in
// that order. 200 calls warm up the path before bench_start, and 10000 are then timed. The loop
// that posts a bare 1 measures the channel alone, with the refusals caught. One untimed "big" call
// precedes the long-text turns for the same warming reason. Any exception ends in bench_report
// with an error, so the run fails at once and does not wait for the time limit.
constexpr std::string_view kBenchPageTail = R"HTML(
async function run(calls) {
  for (let i = 0; i < 200; i++) await K.core.invoke('ping', { n: i, rate: 1.5 });
  await K.core.invoke('bench_start', {});
  const N = 10000;
  const t0 = performance.now();
  for (let i = 0; i < N; i++) await K.core.invoke('ping', { n: i, rate: 1.5 });
  const t1 = performance.now();
  await K.core.invoke('bench_stop', {});
  const ch = window.webkit.messageHandlers.kavio;
  const r0 = performance.now();
  for (let i = 0; i < N; i++) { try { await ch.postMessage(1); } catch (_) {} }
  const r1 = performance.now();
  await K.core.invoke('bench_note', { bare_mean_ms: (r1 - r0) / N });
  // Each turn: one call to the bare handler, then one through the bridge.
  await K.core.invoke('big', { text: s });
  const bare = [], bridge = [];
  for (let i = 0; i < calls; i++) {
    const ms = await K.core.invoke('bare_turn', {});
    if (ms < 0) throw new Error('the bare handler did not answer with the length');
    bare.push(ms);
    const a = performance.now();
    const len = await K.core.invoke('big', { text: s });
    bridge.push(performance.now() - a);
    if (len !== s.length) throw new Error('length ' + len);
  }
  await K.core.invoke('bench_report', { page_mean_ms: (t1 - t0) / N, bare_ms: bare, bridge_ms: bridge });
}
run(CALLS).catch((e) => K.core.invoke('bench_report', { error: String(e && e.stack || e) }));
</script></body></html>
)HTML";

// ---- test state -------------------------------------------------------------

struct State {
  // Guards arrivals, recording and load_failures, which handlers, callbacks and worker tasks
  // share. It is held for short steps only, not while a worker sleeps.
  std::mutex mutex;
  // One time per ping while recording, plus a closing one from bench_stop; the differences between
  // neighbours are the round trips.
  std::vector<Clock::time_point> arrivals;
  bool recording = false;
  // Counts frame_probe calls that reached the handler. The page's subframe tries one without the
  // key, and the page expects this to be 0 at the end.
  std::atomic<int> probes{0};
  // Both windows are filled in by setup in the checks run only; in the other modes they stay
  // empty.
  std::optional<WindowHandle> game;
  std::optional<WindowHandle> failing;
  // Each entry is the status, a space and the failed address, a form the page later splits at the
  // spaces.
  std::vector<std::string> load_failures;
  std::string refused_url;
};
State g_state;

enum class Mode { kChecks, kExitCode, kSetupFails, kLastWindow, kBench };
Mode g_mode = Mode::kChecks;
int g_exit_code = 0;
int g_bench_calls = 30;  // long-text turns timed

// Builds the whole configuration in memory: the pages, the API script, an icon and the grants. It
// reads g_bench_calls, so the command line has to be parsed before this runs.
std::shared_ptr<manifest::ShellManifest> test_manifest() {
  auto m = std::make_shared<manifest::ShellManifest>();
  m->config.product_name = "webview-e2e";
  m->pages.pages.emplace("/index.html", std::string(kTestPage));
  m->pages.pages.emplace("/game.html", std::string(kGamePage));
  m->pages.pages.emplace("/plain.html", std::string(kPlainPage));
  std::string bench_page = std::string(kBenchPageHead) + std::string(bench::kLongTextScript) +
                           std::string(kBenchPageTail);
  // The length 10 is that of "run(CALLS)"; with 30 turns it becomes "run(30)". The search respects
  // case, so it passes over the function's own "run(calls)" and finds the call at the end.
  // Renaming the placeholder in the page means changing it here too.
  bench_page.replace(bench_page.find("run(CALLS)"), 10,
                     "run(" + std::to_string(g_bench_calls) + ")");
  m->pages.pages.emplace("/bench.html", std::move(bench_page));
  m->page_api_scripts = {manifest::GLOBAL_API_SCRIPT};
  m->window_icon.width = m->window_icon.height = 16;
  // Four bytes for each of the 16 x 16 pixels, 1024 in all.
  m->window_icon.rgba.assign(16 * 16 * 4, 0x80);
  // "unhandled" and "plugin:app|version" are granted on purpose although handle knows neither:
  // that way the page gets "not found" and not a refusal by the grants. "not_granted" and "Echo"
  // are left out to get the refusal. A new command needs an entry here as well as a branch in
  // handle.
  const char* granted[] = {"echo",
                           "echo_json",
                           "async_echo",
                           "total",
                           "bytes",
                           "unhandled",
                           "drop",
                           "emit_native",
                           "emit_progress",
                           "load_failure",
                           "current_url_worker",
                           "probe_count",
                           "game_result",
                           "duplicate_label",
                           "finish",
                           "frame_probe",
                           "ping",
                           "bench_start",
                           "bench_stop",
                           "bench_note",
                           "big",
                           "bare_turn",
                           "bench_report",
                           "plugin:app|version",
                           "plugin:event|listen",
                           "plugin:event|unlisten",
                           "plugin:event|emit",
                           "plugin:event|emit_to"};
  for (const char* key : granted) {
    manifest::CommandGrant grant;
    grant.context = manifest::LocalContext{};
    // "main" and "private-failing" match these patterns and "kavio-game" does not, which is what
    // the game window's check relies on.
    grant.window_patterns = {"main", "private-*"};
    m->grants.allowed[key].push_back(grant);
  }
  return m;
}

// Prints a line for each result the page collected and turns them into the exit status. A result's
// detail is printed only when it failed.
void finish_checks(const CommandRequest& req) {
  auto args = std::get<nlohmann::json>(req.payload);
  int failed = 0, total = 0;
  for (const auto& r : args["results"]) {
    ++total;
    bool ok = r["ok"].get<bool>();
    if (!ok) ++failed;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", r["name"].get<std::string>().c_str(),
                ok ? "" : ": ", ok ? "" : r["detail"].get<std::string>().c_str());
  }
  std::printf("%d of %d checks passed\n", total - failed, total);
  // The lower bound of 20 keeps a page that stopped early from passing: ten results, all good,
  // still give status 1.
  request_exit(req.app, failed == 0 && total > 20 ? 0 : 1);
}

// Prints the figures and ends the run. An error from the page gives status 1 and no figures, since
// the timing members are then not there to read.
void bench_report(const CommandRequest& req) {
  const auto& args = std::get<nlohmann::json>(req.payload);
  if (args.contains("error")) {
    std::printf("bench failed: %s\n", args["error"].get<std::string>().c_str());
    request_exit(req.app, 1);
    return;
  }
  std::vector<double> us;
  {
    std::lock_guard lock(g_state.mutex);
    // Starts at 1 because each value is the time since the previous arrival: 10001 recorded times
    // give 10000 intervals. An interval spans the reply, the page's own step and the next call.
    for (std::size_t i = 1; i < g_state.arrivals.size(); ++i)
      us.push_back(
          std::chrono::duration<double, std::micro>(g_state.arrivals[i] - g_state.arrivals[i - 1])
              .count());
  }
  std::sort(us.begin(), us.end());
  // Expects sorted values. With 10000 of them, 0.5 picks index 5000 and 0.99 index 9900; the min
  // keeps the index on the last element when p * size reaches the size.
  auto pct = [&](double p) { return us[std::min(us.size() - 1, std::size_t(p * us.size()))]; };
  std::printf("round trip over %zu sequential calls: median %.1f us, p99 %.1f us, max %.1f us\n",
              us.size(), pct(0.5), pct(0.99), us.back());
  std::printf("page-side mean per call: %.1f us\n", args["page_mean_ms"].get<double>() * 1000);
  auto bare = args["bare_ms"].get<std::vector<double>>();
  auto bridge = args["bridge_ms"].get<std::vector<double>>();
  constexpr double kBytes = 8 * 1024 * 1024;
  // Sorts the caller's vector in place, prints its figures and returns the median, which the
  // comparison below needs.
  auto figures = [&](const char* what, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    // Works for odd and even counts: 30 values average indexes 14 and 15, while for 31 both
    // indexes are 15 and the middle value is averaged with itself.
    double median = (ms[(ms.size() - 1) / 2] + ms[ms.size() / 2]) / 2;
    // Bytes over seconds, in units of a million: a median of 10 ms gives 8388608 / 0.01 / 1e6,
    // printed as 839 MB/s.
    std::printf("8 MiB text, %s: median %.1f ms, best %.1f ms over %zu calls -> %.0f MB/s\n", what,
                median, ms[0], ms.size(), kBytes / (median / 1000) / 1e6);
    return median;
  };
  double bare_median = figures("bare handler", bare);
  double bridge_median = figures("bridge", bridge);
  // Both sides move the same number of bytes, so the ratio of throughputs is the inverse ratio of
  // times: 9 ms bare against 10 ms bridged gives 0.90x.
  std::printf("8 MiB text argument: %.2fx the bare handler's throughput (target 0.95x)\n",
              bare_median / bridge_median);
  request_exit(req.app, 0);
}

// Takes each command the grants let through and answers it here, in a worker task or in a later
// callback. Several branches move req away, and `name` refers into req, so nothing after such a
// move may read it. Returning false means the command is unknown.
bool handle(CommandRequest&& req) {
  const std::string& name = req.name;
  // Replies with the getter's error if the argument was refused, else with what fn makes of the
  // value. The reply is sent before this returns, so a view into req stays valid for fn.
  auto reply_or = [&](auto taken, auto fn) {
    if (!taken) return req.responder.reply(std::unexpected(taken.error()));
    req.responder.reply(fn(*taken));
  };
  if (name == "ping") {
    {
      // The time is taken before the arguments are read, and the lock is dropped before the reply,
      // so neither step waits on the other.
      std::lock_guard lock(g_state.mutex);
      if (g_state.recording) g_state.arrivals.push_back(Clock::now());
    }
    auto n = arg_opt_number(req, "n");
    auto rate = arg_opt_f32(req, "rate");
    // Both arguments are read in any case, but when both are bad only the error for "n" is sent.
    if (!n || !rate) {
      req.responder.reply(std::unexpected(!n ? n.error() : rate.error()));
      return true;
    }
    req.responder.reply(nlohmann::json(n->value_or(0)));
  } else if (name == "bench_note") {
    std::printf("channel alone (every call refused at once): mean per call: %.1f us\n",
                std::get<nlohmann::json>(req.payload)["bare_mean_ms"].get<double>() * 1000);
    req.responder.reply(nullptr);
  } else if (name == "bench_start") {
    std::lock_guard lock(g_state.mutex);
    g_state.arrivals.clear();
    // Room for 10000 pings and the closing time, so the vector does not have to grow during the
    // timed run.
    g_state.arrivals.reserve(10001);
    g_state.recording = true;
    req.responder.reply(nullptr);
  } else if (name == "bench_stop") {
    {
      std::lock_guard lock(g_state.mutex);
      // Ends the interval of the last ping; without it the 10000 calls would give only 9999
      // intervals.
      g_state.arrivals.push_back(Clock::now());
      g_state.recording = false;
    }
    req.responder.reply(nullptr);
  } else if (name == "big") {
    // Takes the argument as a view, so the measured time holds no extra 8 MiB copy made by this
    // handler. The text is ASCII, so the byte count equals the s.length the page compares it with.
    reply_or(arg_string_view(req, "text"),
             [](std::string_view s) { return nlohmann::json(s.size()); });
  } else if (name == "bare_turn") {
    // The answer comes later, from the main loop, so the callback keeps its own copy of the
    // responder after req is gone. The call stays out of a worker task because the bare handler's
    // turns belong to the main thread.
    bench::take_bare_handler_turn(
        [responder = req.responder](double ms) { responder.reply(nlohmann::json(ms)); });
  } else if (name == "bench_report") {
    // The page's call is answered first, because bench_report asks the application to exit.
    req.responder.reply(nullptr);
    bench_report(req);
  } else if (name == "echo") {
    reply_or(arg_string(req, "text"), [](std::string s) { return nlohmann::json(std::move(s)); });
  } else if (name == "echo_json") {
    req.responder.reply(std::get<nlohmann::json>(req.payload));
  } else if (name == "async_echo") {
    // The request moves into the task whole, since both the arguments and the responder are needed
    // on the worker after this function has returned.
    spawn_task([req = std::move(req)] {
      auto text = arg_string(req, "text");
      if (!text) return req.responder.reply(std::unexpected(text.error()));
      req.responder.reply(nlohmann::json(*text));
    });
  } else if (name == "total") {
    // Null or a missing key gives "none", which lets the page tell an absent value from a 0.
    reply_or(arg_opt_u64(req, "total"), [](std::optional<std::uint64_t> v) {
      return v ? nlohmann::json(*v) : nlohmann::json("none");
    });
  } else if (name == "bytes") {
    // A payload that is not raw bytes leaves the pointer null and the sum at 0. The page sends 7,
    // 8 and 9 and expects 24.
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&req.payload);
    int sum = 0;
    if (bytes)
      for (auto b : *bytes) sum += b;
    req.responder.reply(nlohmann::json(sum));
  } else if (name == "drop") {
    // The responder is destroyed at the end of this branch without a reply; the page then expects
    // its call to be rejected with "ended without a reply", not left pending.
    Responder taken = std::move(req.responder);  // goes away unanswered
  } else if (name == "emit_native") {
    // The call's arguments become the event's payload unchanged, so { n: 1 } reaches the listener
    // as payload.n === 1. The event is sent before the reply; the page still waits for it in a
    // loop and does not count on it arriving first.
    auto sent = emit_event(req.app, "test-event", std::get<nlohmann::json>(req.payload));
    req.responder.reply(sent ? CommandReply(nullptr) : std::unexpected(sent.error()));
  } else if (name == "emit_progress") {
    spawn_task([req = std::move(req)] {
      // The page checks the key order received, total, percent. A plain json object would sort
      // them and put percent first.
      nlohmann::ordered_json progress;
      progress["received"] = 524288;
      progress["total"] = 1048576;
      progress["percent"] = 50;
      auto sent = emit_event(req.app, "kavio://update-progress", progress);
      req.responder.reply(sent ? CommandReply(nullptr) : std::unexpected(sent.error()));
    });
  } else if (name == "current_url_worker") {
    // Asks for the address from a worker thread on purpose; the page compares the answer with its
    // own location.href.
    spawn_task([req = std::move(req)] {
      auto url = window_current_url(req.window);
      req.responder.reply(url ? CommandReply(*url) : std::unexpected(url.error()));
    });
  } else if (name == "probe_count" || name == "frame_probe") {
    // One branch for two commands: both report the count, but only frame_probe raises it, so
    // asking for the count does not change it.
    if (name == "frame_probe") ++g_state.probes;
    req.responder.reply(nlohmann::json(g_state.probes.load()));
  } else if (name == "load_failure") {
    spawn_task([req = std::move(req)] {
      std::string result = "no failure";
      // At most 200 rounds of 25 ms, about 5 seconds. The wait runs in a task, so the thread that
      // calls handle stays free to load the error page being waited for.
      for (int i = 0; i < 200; ++i) {
        {
          std::lock_guard lock(g_state.mutex);
          if (!g_state.load_failures.empty()) result = g_state.load_failures.front();
        }
        auto url = window_current_url(*g_state.failing);
        // Both must hold: the failure was reported and the window already shows the failed
        // address. The report alone comes earlier, before the error page is up.
        if (result != "no failure" && url && *url == g_state.refused_url) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      auto url = window_current_url(*g_state.failing);
      // Gives "<status> <url> shown at <url>". The page splits this at the spaces and uses fields
      // 0, 1 and 4, so changing the words between would break its check. If the window's address
      // cannot be read, the error text stands in its place.
      req.responder.reply(nlohmann::json(result + " shown at " + url.value_or(url.error())));
    });
  } else if (name == "game_result") {
    spawn_task([req = std::move(req)] {
      std::string result = "no result";
      // Waits until the game page has put its outcome behind a "#" in its address. With no game
      // window the loop does not run and the answer is "no result".
      for (int i = 0; i < 200 && g_state.game; ++i) {
        auto url = window_current_url(*g_state.game);
        if (url && url->find('#') != std::string::npos) {
          std::string fragment = url->substr(url->find('#') + 1);
          std::string decoded;
          for (std::size_t k = 0; k < fragment.size(); ++k) {
            // Undoes the page's encodeURIComponent: "%3A" is read as hex 3A and becomes ":", and k
            // skips the two digits. The bound makes sure both digits exist; a "%" too near the end
            // is kept as it is.
            if (fragment[k] == '%' && k + 2 < fragment.size()) {
              decoded.push_back(
                  static_cast<char>(std::stoi(fragment.substr(k + 1, 2), nullptr, 16)));
              k += 2;
            } else {
              decoded.push_back(fragment[k]);
            }
          }
          result = decoded;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      req.responder.reply(nlohmann::json(result));
    });
  } else if (name == "duplicate_label") {
    spawn_task([req = std::move(req)] {
      // Only the label matters here, because the page expects a refusal naming "main" as already
      // taken. The error text is sent as a normal reply so that the page can compare it.
      WindowAttributes a;
      a.label = "main";
      auto made = create_window(req.app, a);
      req.responder.reply(nlohmann::json(made ? std::string("created") : made.error()));
    });
  } else if (name == "finish") {
    // Answered before the results are printed, since finish_checks ends by asking for the exit.
    req.responder.reply(nullptr);
    finish_checks(req);
  } else {
    // The page sees this as "Command ... not found"; the granted but unhandled names are there to
    // reach this line.
    return false;
  }
  return true;
}

// A loopback port where nothing listens (bound once, then let go).
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is 0, so the system picks a free one.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Reads back which port was picked; bind does not write it into addr.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Opens the windows the chosen mode needs. Every mode but the checks returns from inside the
// switch; the checks break out of it and go on below. An error returned here makes the start fail.
Result<void> setup(const AppHandle& app) {
  switch (g_mode) {
    case Mode::kSetupFails:
      return std::unexpected(std::string("test failure"));
    case Mode::kExitCode: {
      WindowAttributes a;
      a.label = "main";
      a.location = LocalLocation{"plain.html"};
      auto made = create_window(app, a);
      if (!made) return std::unexpected(made.error());
      // Asks for the exit from a thread of its own, 300 ms later, so setup can return first. The
      // handle is captured by value because the reference parameter does not outlive this call.
      std::thread([app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        request_exit(app, g_exit_code);
      }).detach();
      return {};
    }
    case Mode::kLastWindow: {
      WindowAttributes a;
      a.label = "main";
      a.location = LocalLocation{"plain.html"};
      auto made = create_window(app, a);
      if (!made) return std::unexpected(made.error());
      spawn_task([w = *made] {
        // Waits up to about 5 seconds for the page to load, then closes the window in either case.
        // As it is the only one, the run should end by itself, with no request_exit.
        for (int i = 0; i < 200; ++i) {
          auto url = window_current_url(w);
          if (url && url->ends_with("/plain.html")) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        (void)window_close(w);
      });
      return {};
    }
    case Mode::kBench: {
      WindowAttributes a;
      a.label = "main";
      a.location = LocalLocation{"bench.html"};
      auto made = create_window(app, a);
      if (!made) return std::unexpected(made.error());
      // Starts this same executable again; the argument makes main take the bare window's part
      // there. The process must be running before the bench page asks for its first turn.
      if (!bench::start_bare_handler_process("/proc/self/exe", "--bench-bare"))
        return std::unexpected(std::string("no bare handler"));
      return {};
    }
    case Mode::kChecks:
      break;
  }
  WindowAttributes main;
  main.label = "main";
  main.title = "bridge test";
  main.location = LocalLocation{"index.html"};
  main.min_inner_size = LogicalSize{480, 360};
  // The page looks for this value in its first checks, to show that the window's script ran before
  // its own.
  main.init_scripts = {"window.__TEST_INIT__ = 'main-init';"};
  auto made = create_window(app, main);
  if (!made) return std::unexpected(made.error());
  WindowAttributes game;
  // This label is what keeps the window outside the granted patterns; one such as "private-game"
  // would let its echo call pass.
  game.label = "kavio-game";
  game.location = LocalLocation{"game.html"};
  game.focused = false;
  auto other = create_window(app, game);
  if (!other) return std::unexpected(other.error());
  g_state.game = *other;

  // A window whose load fails: the handler gets the web error status, and the
  // error page it shows takes the failed address.
  WindowAttributes failing;
  failing.label = "private-failing";
  failing.location = LocalLocation{"plain.html"};
  failing.focused = false;
  auto third = create_window(app, failing);
  if (!third) return std::unexpected(third.error());
  WindowHandle w = *third;
  // Registered before the window is sent to the failing address, so the failure cannot be missed.
  // The handler notes it under the lock, releases the lock, and then shows the error page under
  // the failed address, which load_failure waits for.
  auto on_failed = window_on_load_failed(w, [w](int status, const std::string& url) {
    {
      std::lock_guard lock(g_state.mutex);
      g_state.load_failures.push_back(std::to_string(status) + " " + url);
    }
    (void)window_show_error_html(w, "<!doctype html><p>offline</p>", url);
  });
  if (!on_failed) return std::unexpected(on_failed.error());
  // Stored before the navigation starts, because load_failure compares the window's address with
  // exactly this text.
  g_state.refused_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  (void)window_navigate(w, g_state.refused_url);
  g_state.failing = w;
  return {};
}

}  // namespace

// Ends with 2 when the application cannot be built and asks for 3 when the run takes too long, so
// both differ from the 0 and 1 of finished checks.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--exit-code") && i + 1 < argc) {
      g_mode = Mode::kExitCode;
      g_exit_code = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--setup-fails")) {
      g_mode = Mode::kSetupFails;
    } else if (!std::strcmp(argv[i], "--last-window")) {
      g_mode = Mode::kLastWindow;
    } else if (!std::strcmp(argv[i], "--bench-bare")) {
      // Returns at once: this process only runs the bare window and must not build the application
      // or start the time limit.
      return bench::run_bare_handler_process();
    } else if (!std::strcmp(argv[i], "--bench")) {
      g_mode = Mode::kBench;
      // The count is optional, so the next argument is taken only if it starts with a digit;
      // another option stays for the loop. "--bench 0" is raised to 1, since the figures need at
      // least one value.
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        g_bench_calls = std::max(1, std::atoi(argv[++i]));
    }
  }
  // Comes after the loop because test_manifest writes the number of turns into the bench page.
  auto app = build_app(test_manifest(), handle, setup);
  if (!app) {
    std::fprintf(stderr, "cannot build the app: %s\n", app.error().c_str());
    return 2;
  }
  // A hung run fails instead of blocking the test suite.
  std::thread([a = *app] {
    // The bench gets 120 seconds, the other modes 40. That leaves room for the waits in
    // load_failure and game_result, which give up after about 5 seconds each and then show as
    // failed checks.
    std::this_thread::sleep_for(std::chrono::seconds(g_mode == Mode::kBench ? 120 : 40));
    std::fprintf(stderr, "timed out\n");
    request_exit(a, 3);
  }).detach();
  run_app(*app);
}
