#!/usr/bin/env bash
# Page -> native -> page figures of the command bridge in a real WebKitGTK
# webview under Xvfb: 10,000 sequential calls of a synchronous command (check
# and argument extraction included; times taken natively between successive
# arrivals, each one full round trip), and calls with an 8 MiB text argument
# beside the same calls to a bare WebKit window whose plain script message
# handler with reply takes the text and returns its length. The two programs
# take turns, round after round, on one X server; the figures are the medians
# over all rounds, page-side, and the bridge's throughput as a share of the
# bare handler's. Target: 0.95x or more.
# Usage: bench/webview/roundtrip.sh [build-dir] [rounds] [calls-per-round]
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
rounds="${2:-3}" calls="${3:-10}"
app="$build/tests/webview/webview_e2e_app"
[ -x "$app" ] || { echo "build webview_e2e_app first ($app missing)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'sleep 0.3; rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" NO_AT_BRIDGE=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export KV_APP="$app" KV_ROUNDS="$rounds" KV_CALLS="$calls"
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for ((r = 1; r <= KV_ROUNDS; r++)); do
    "$KV_APP" --bench-bare "$KV_CALLS" || exit 1
    "$KV_APP" --bench "$KV_CALLS" || exit 1
  done' >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/out" "$tmp/err" >&2; exit 1; }
python3 - "$tmp/out" <<'PY'
import re, statistics, sys
lines = open(sys.argv[1]).read().splitlines()
calls = {"bridge": [], "bare handler": []}
rounds = []
for line in lines:
    m = re.match(r"8 MiB text calls \((.*), ms\): (.*)", line)
    if not m:
        print(line)
        continue
    times = [float(t) for t in m.group(2).split()]
    calls[m.group(1)] += times
    rounds.append((m.group(1), statistics.median(times)))
size = 8 * 1024 * 1024
for what, times in calls.items():
    med = statistics.median(times)
    print(f"8 MiB text, {what}: median {med:.1f} ms, best {min(times):.1f} ms over {len(times)} "
          f"calls -> {size / med / 1e3:.0f} MB/s (median)")
pairs = [(rounds[i][1], rounds[i + 1][1]) for i in range(0, len(rounds) - 1, 2)]
print("per round, bare/bridge median: " + " ".join(f"{b:.1f}/{k:.1f}" for b, k in pairs))
ratio = statistics.median(calls["bare handler"]) / statistics.median(calls["bridge"])
print(f"8 MiB text argument: {ratio:.2f}x the bare handler's throughput (target 0.95x)")
PY
