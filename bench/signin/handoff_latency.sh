#!/usr/bin/env bash
# Time from exec to the hand-off address (the window's request for
# /api/sso/session reaching the server) with the shared sign-in on and a
# stored record, behind a relay that delays each direction by 0 ms and by
# KV_DELAY_MS (25) ms in turn, and the TLS connections the start-up's own
# requests made. Compares KV_BIN with KV_BIN_OTHER (another build) when that
# is set, alternating runs; the difference between the two delays, in round
# trips of the relay, is what the start-up waits on the network. Runs inside
# the end-to-end namespaces:
#   tests/e2e/support/netns-run.sh bench/signin/handoff_latency.sh
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"
runs="${KV_RUNS:-15}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

KV_SIGNIN_PORT=8443 start_signin_server
delay="${KV_DELAY_MS:-25}"
echo 0 >"$KV_WORK/delay"
python3 "$here/delay_relay.py" --listen 443 --upstream 8443 --delay-file "$KV_WORK/delay" \
  >"$KV_WORK/relay.out" 2>&1 &
KV_PIDS+=($!)
poll 5 grep -qs ready "$KV_WORK/relay.out" || fail "relay did not start"

measure() {
  local kind="$1" bin="$2" start pid before
  record_set "$(valid_record)"
  : >"$KV_API_LOG"
  start=$(date +%s.%N)
  LANG=C.UTF-8 "$bin" >/dev/null 2>&1 &
  pid=$!
  poll 40 grep -qs '"/api/sso/session"' "$KV_API_LOG" || fail "$kind: no hand-off"
  python3 - "$KV_API_LOG" "$kind" "$start" <<'PY'
import json, sys
log = [json.loads(l) for l in open(sys.argv[1])]
start = float(sys.argv[3])
handoff = next(e for e in log if e["path"] == "/api/sso/session")
posts = {e["connection"] for e in log if e["method"] == "POST"}
print(sys.argv[2], round(handoff["t"] - start, 4), len(posts))
PY
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sleep 0.3
}

for _ in $(seq "$runs"); do
  for d in 0 "$delay"; do
    echo "$d" >"$KV_WORK/delay"
    measure "this@$d" "$KV_BIN"
    if [ -n "${KV_BIN_OTHER:-}" ]; then measure "other@$d" "$KV_BIN_OTHER"; fi
  done
done | tee "$KV_WORK/latency.txt"
python3 - "$KV_WORK/latency.txt" "$delay" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
delay = float(sys.argv[2])
for kind in ("this", "other"):
    med = {}
    for d in ("0", sys.argv[2]):
        ts = [float(r[1]) for r in rows if r[0] == f"{kind}@{d}"]
        if not ts:
            continue
        med[d] = statistics.median(ts)
        conns = sorted({r[2] for r in rows if r[0] == f"{kind}@{d}"})
        print(f"{kind}, {d} ms each way: median exec to hand-off {med[d]*1000:.0f} ms "
              f"(min {min(ts)*1000:.0f}, max {max(ts)*1000:.0f}); TLS connections for the "
              f"sign-in requests: {','.join(conns)}")
    if len(med) == 2 and delay > 0:
        extra = med[sys.argv[2]] - med["0"]
        print(f"{kind}: the delay adds {extra*1000:.0f} ms = {extra / (2 * delay / 1000):.1f} round trips")
PY
