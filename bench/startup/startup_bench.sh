#!/usr/bin/env bash
# Start-up benchmark: time from exec to the panel page's load event, and the
# proportional memory of the whole process tree, for the shell (shared sign-in
# off) and for a bare GTK + WebKitGTK window loading the same page in the same
# environment. Runs inside the end-to-end namespaces:
#   tests/e2e/support/netns-run.sh bench/startup/startup_bench.sh   (KV_BIN, KV_BARE set)
# With KV_BENCH_SIGNIN=1 the shell starts with the shared sign-in on and a
# stored record (refresh, ticket, hand-off address), against the sign-in test
# server; the load time is then taken when the page's report arrives.
source "$KV_SUPPORT/lib.sh"
runs="${KV_RUNS:-15}"
signin="${KV_BENCH_SIGNIN:-0}"
if [ "$signin" = 1 ]; then
  source "$KV_SUPPORT/signin_lib.sh"
  start_signin_server
  write_report_page "$KV_WWW/app/authenticator/index.html" bench
  reports="$KV_REPORTS"
else
  www="$KV_WORK/www"
  write_report_page "$www/app/authenticator" bench
  start_panel_server panel "$www"
  reports="$KV_WORK/panel.reports"
fi
panel="https://$KV_PANEL_HOST/app/authenticator?standalone=1&sv=1.1.1.20"
# Same environment for both: the shell's own WebKitGTK defaults.
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 KAVIO_SHARED_SIGNIN="$signin"

# Proportional set size (KiB) of a process and all its descendants.
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }
pss_tree() {
  local root="$1" total=0 p kb
  for p in $root $(descendants "$root"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
    [ -n "${KV_BENCH_VERBOSE:-}" ] && echo "  $p $(tr '\0' ' ' </proc/$p/cmdline | cut -c1-60) $kb" >&2
  done
  echo "$total"
}

measure() {
  local kind="$1" start pid t n
  n=$(count_lines "$reports" 'bench-loaded')
  if [ "$kind" = shell ] && [ "$signin" = 1 ]; then record_set "$(valid_record)"; fi
  start=$(date +%s.%N)
  if [ "$kind" = shell ]; then "$KV_BIN" >/dev/null 2>&1 & else "$KV_BARE" "$panel" >/dev/null 2>&1 & fi
  pid=$!
  for _ in $(seq 600); do
    [ "$(count_lines "$reports" 'bench-loaded')" -gt "$n" ] && break
    sleep 0.005
  done
  if [ "$signin" = 1 ]; then
    t=$(date +%s.%N)
  else
    t=$(tail -n1 "$KV_WORK/panel.log" | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["t"])')
  fi
  sleep 1
  # The window process's shared libraries, for the comparison at the end.
  grep -o '/[^ ]*\.so[.0-9]*$' "/proc/$pid/maps" | sort -u >"$KV_WORK/$kind.libs"
  echo "$kind $(python3 -c "print(round($t - $start, 4))") $(pss_tree $pid)" \
    "$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")"
  kill $pid; wait $pid 2>/dev/null || true
  sleep 0.5
}

for i in $(seq "$runs"); do measure bare; measure shell; done | tee "$KV_WORK/bench.txt"
python3 - "$KV_WORK/bench.txt" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
for kind in ("bare", "shell"):
    ts = [float(r[1]) for r in rows if r[0] == kind]
    ms = [int(r[2]) for r in rows if r[0] == kind]
    print(f"{kind}: median load {statistics.median(ts):.3f} s, median PSS {statistics.median(ms)/1024:.1f} MiB")
b = statistics.median(float(r[1]) for r in rows if r[0] == "bare")
s = statistics.median(float(r[1]) for r in rows if r[0] == "shell")
bm = statistics.median(int(r[2]) for r in rows if r[0] == "bare")
sm = statistics.median(int(r[2]) for r in rows if r[0] == "shell")
print(f"ratio {s/b:.3f}, memory difference {(sm-bm)/1024:.2f} MiB")
bw = statistics.median(int(r[3]) for r in rows if r[0] == "bare")
sw = statistics.median(int(r[3]) for r in rows if r[0] == "shell")
print(f"window process: median PSS bare {bw/1024:.1f} MiB, shell {sw/1024:.1f} MiB")
PY
echo "libraries only the shell's window process maps:" \
  $(comm -13 "$KV_WORK/bare.libs" "$KV_WORK/shell.libs" | xargs -r -n1 basename)
if [ "$signin" = 1 ]; then
  echo "sign-in API requests: $(count_lines "$KV_API_LOG" '"path"') over $runs shell starts"
fi
