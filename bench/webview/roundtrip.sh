#!/usr/bin/env bash
# Page -> native -> page figures of the command bridge in a real WebKitGTK
# webview under Xvfb: 10,000 sequential calls of a synchronous command (check
# and argument extraction included; times taken natively between successive
# arrivals, each one full round trip), then CALLS turns (30 by default) of an
# 8 MiB text: sent by a bare WebKit window (a process of its own) to its plain
# script message handler with reply, which takes the text and returns its
# length, then sent through the bridge as a command argument. Prints the
# page-side medians and the bridge's throughput as a share of the bare
# handler's. Target: 0.95x or more.
#
# Everything runs on the CPUs BENCH_CPUS (the last one by default; "all" for
# no pinning): spread over several, the two programs' main threads settle on
# different CPUs, whose speed for the same work differs on a shared or virtual
# machine by far more than the two programs' work does.
#
# Given a second build (of another commit, say), runs it right after the
# first on the same X server, ROUNDS times each (1 by default), taking turns.
# Usage: [CALLS=30] [ROUNDS=1] [BENCH_CPUS=list] bench/webview/roundtrip.sh [build-dir [other-build-dir]]
set -euo pipefail
builds=("${1:-$(dirname "$0")/../../build}")
[ $# -ge 2 ] && builds+=("$2")
apps=()
for b in "${builds[@]}"; do
  app="$(cd "$b" && pwd)/tests/webview/webview_e2e_app"
  [ -x "$app" ] || { echo "build webview_e2e_app first ($app missing)" >&2; exit 1; }
  apps+=("$app")
done
cpus="${BENCH_CPUS:-$(($(nproc) - 1))}"
pin=(taskset -c "$cpus")
[ "$cpus" = all ] && pin=()
tmp=$(mktemp -d)
trap 'sleep 0.3; rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" NO_AT_BRIDGE=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export KV_ROUNDS="${ROUNDS:-1}" KV_CALLS="${CALLS:-30}"
echo "CPUs: $cpus"
# shellcheck disable=SC2016
"${pin[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for ((r = 1; r <= KV_ROUNDS; r++)); do
    for app in "$@"; do
      echo "== ${app%/tests/webview/webview_e2e_app}"
      "$app" --bench "$KV_CALLS" || exit 1
    done
  done' bench "${apps[@]}" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
