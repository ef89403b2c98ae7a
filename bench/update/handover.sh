#!/usr/bin/env bash
# A 64 MiB installer handed over from the panel page to the real binary in
# chunks of 1 MiB of base64 text (kavio_update_begin, then kavio_update_chunk
# per chunk, progress events listened to), several rounds in one run. Prints
# per round: installer bytes per second end to end, each chunk's round trip as
# the page sees it, and the main thread's longest stall measured by a main-loop
# heartbeat preloaded into the program (main_loop_probe.c).
# Targets: >= 60 MiB/s; main thread blocked <= 20 ms per chunk.
# Runs as root in the end-to-end harness's private namespaces.
# Usage: bench/update/handover.sh [build-dir] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
export KV_BIN="$build/src/shell/kavio-authenticator"
[ -x "$KV_BIN" ] || { echo "build kavio-authenticator first ($KV_BIN missing)" >&2; exit 1; }
export KV_BENCH_ROUNDS="${2:-5}" KV_BENCH_DIR="$here"
bash "$here/../../tests/e2e/support/netns-run.sh" "$here/handover_inner.sh" 2>&1 |
  grep -v -e '^dbus-daemon' -e SpiRegistry
