#!/usr/bin/env bash
# Inside the end-to-end harness: see handover.sh.
source "$KV_SUPPORT/lib.sh"
rounds="${KV_BENCH_ROUNDS:-5}"

read -ra glib_flags <<<"$(pkg-config --cflags --libs glib-2.0)"
gcc -O2 -shared -fPIC -o "$KV_WORK/main_loop_probe.so" "$KV_BENCH_DIR/main_loop_probe.c" \
  "${glib_flags[@]}" || fail "cannot build the main-loop probe"

www="$KV_WORK/www"
mkdir -p "$www/app" "$KV_WORK/tmp"
cat >"$www/app/authenticator" <<HTML
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title>
<script>
(async function () {
  var api = window.__KAVIO__;
  function report(o) { return fetch("/__report", {method: "POST", body: JSON.stringify(o)}); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  var TOTAL = 64 << 20, TEXT = 1 << 20, BYTES = TEXT / 4 * 3;
  var data = new Uint8Array(TOTAL), x = 2463534242;
  for (var i = 0; i < TOTAL; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; data[i] = x & 255; }
  function base64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s);
  }
  var t0 = performance.now(), chunks = [];
  for (var off = 0; off < TOTAL; off += BYTES) chunks.push(base64(data.subarray(off, off + BYTES)));
  await report({id: "encoded", ms: performance.now() - t0, chunks: chunks.length});
  var events = 0;
  await api.event.listen("kavio://update-progress", function () { events++; });
  for (var round = 0; round < $rounds; round++) {
    await sleep(700);
    events = 0;
    var start = Date.now(), p0 = performance.now(), rtts = [], received = 0;
    await api.core.invoke("kavio_update_begin", {filename: "bench.AppImage", total: TOTAL});
    for (var c = 0; c < chunks.length; c++) {
      var a = performance.now();
      received = await api.core.invoke("kavio_update_chunk", {data: chunks[c]});
      rtts.push(performance.now() - a);
    }
    var ms = performance.now() - p0, end = Date.now();
    for (var w = 0; w < 100 && events < chunks.length; w++) await sleep(10);
    await report({id: "round", round: round, start: start, end: end, ms: ms, received: received,
                  events: events, rtts: rtts});
  }
  await report({id: "done"});
})().catch(function (e) { fetch("/__report", {method: "POST", body: JSON.stringify({id: "error", error: String(e)})}); });
</script></head>
<body><h1>Kavio panel (bench)</h1></body></html>
HTML
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"
probe="$KV_WORK/probe.log"
: >"$probe"
LD_PRELOAD="$KV_WORK/main_loop_probe.so" KAVIO_PROBE_LOG="$probe" TMPDIR="$KV_WORK/tmp" \
  KAVIO_SHARED_SIGNIN=0 start_shell bench
wait_for "$reports" '"id":"(done|error)"' $((60 + rounds * 20))
grep -q '"id":"error"' "$reports" && fail "page: $(grep error "$reports")"

python3 - "$reports" "$probe" <<'PY'
import json, statistics, sys
reports = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
gaps = [tuple(map(int, l.split())) for l in open(sys.argv[2]) if l.strip()]
enc = next(r for r in reports if r["id"] == "encoded")
print("page-side base64 encoding of 64 MiB: %.0f ms (%d chunks), not counted below" % (enc["ms"], enc["chunks"]))
print("round  MiB/s  chunk round trip ms (median / max)  main-thread longest stall ms  stalls > 20 ms")
rates, worst = [], []
for r in reports:
    if r["id"] != "round":
        continue
    assert r["received"] == 64 << 20, r["received"]
    lo, hi = r["start"] * 1000, r["end"] * 1000 + 100
    # A stall is a heartbeat gap less the 1 ms timer period; it counts when it
    # ended inside the round (plus 0.1 s, to cover the last chunk's).
    stalls = [(g - 1000) / 1000 for t, g in gaps if lo <= t <= hi]
    longest = max(stalls, default=0.0)
    rate = 64 / (r["ms"] / 1000)
    rates.append(rate); worst.append(longest)
    print("%5d  %5.0f  %8.1f / %6.1f  %26.1f  %14d  (events %d)" % (
        r["round"], rate, statistics.median(r["rtts"]), max(r["rtts"]), longest,
        sum(1 for s in stalls if s > 20), r["events"]))
print("median %.0f MiB/s (target >= 60); worst stall %.1f ms (target <= 20)" % (
    statistics.median(rates), max(worst)))
PY
