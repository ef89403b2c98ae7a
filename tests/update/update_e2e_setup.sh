# The surroundings of the self-update end-to-end tests, sourced after lib.sh:
# test installers in $fx (made by make_installers.sh; KV_UPDATE_PROGRAM names
# an ELF program of which a signed program.AppImage is made too), the
# publisher directory compiled into the build (install_publisher), a recording
# stand-in for xdg-open, the panel page that uploads installers, and the
# helpers that drive it. Downloads land in $downloads, under the temporary
# directory $KV_UPDATE_TMP ($KV_WORK/tmp unless the test sets another).
fx="$KV_WORK/fx"
mkdir -p "$fx"
bash "$KV_SUPPORT/../../update/make_installers.sh" "$fx" ${KV_UPDATE_PROGRAM:+"$KV_UPDATE_PROGRAM"} \
  >"$KV_WORK/make_installers.log" 2>&1 ||
  fail "make_installers.sh failed: $(tail -n 5 "$KV_WORK/make_installers.log")"

# --- the publisher directory the build compiled in --------------------------
build="$(dirname "$KV_BIN")"
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build="$(dirname "$build")"; done
settings="$build/generated-update/update/settings.hpp"
data_dir="$(sed -n 's/.*kPublisherDir = R"kv(\(.*\))kv";/\1/p' "$settings" 2>/dev/null)"
case "$data_dir" in /*) ;; *) fail "no publisher directory in $settings" ;; esac
note "publisher directory $data_dir"

# Only this namespace sees the mounts (netns-inner.sh made every mount private).
if [ -d "$data_dir" ]; then
  mount -t tmpfs -o mode=0755 kv-update "$data_dir"
else
  # Cover the nearest existing parent with an overlay whose upper layer is a
  # tmpfs, so the missing directories can be made without touching the host.
  base="$data_dir"
  while [ ! -d "$base" ]; do base="$(dirname "$base")"; done
  mkdir -p "$KV_WORK/ov"
  mount -t tmpfs kv-update-ov "$KV_WORK/ov"
  mkdir -p "$KV_WORK/ov/upper" "$KV_WORK/ov/work"
  mount -t overlay kv-update -o "lowerdir=$base,upperdir=$KV_WORK/ov/upper,workdir=$KV_WORK/ov/work" "$base" ||
    fail "cannot mount an overlay over $base"
  mkdir -p "$data_dir"
fi
install_publisher() {
  cp "$fx/publisher.gpg" "$data_dir/update-publisher.gpg"
  cp "$fx/publisher.fpr" "$data_dir/update-publisher.fingerprint"
  cp "$fx/ca.pem" "$data_dir/update-publisher-ca.pem"
  { cat "$fx/subject.txt"; echo; } >"$data_dir/update-publisher.subject"
}

# --- stand-in for xdg-open: records its arguments and the time it ran --------
mkdir -p "$KV_WORK/bin" "$KV_WORK/tmp"
cat >"$KV_WORK/bin/xdg-open" <<SH
#!/bin/sh
printf '%s|' "\$@" >>"$KV_WORK/xdg-open.log"
date +%s.%N >>"$KV_WORK/xdg-open.log"
SH
chmod 0755 "$KV_WORK/bin/xdg-open"
: "${KV_UPDATE_TMP:=$KV_WORK/tmp}"
downloads="$KV_UPDATE_TMP/kavio-update-$(id -u)"

# --- the panel page ----------------------------------------------------------
www="$KV_WORK/www"
driver_site "$www"
mkdir -p "$www/app" "$www/fx"
cp "$fx"/*.deb "$fx"/*.AppImage "$www/fx/"
driver_page "$www/app/authenticator" <<'JS'
(function () {
  var api = window.__KAVIO__, report = kvDriver.report, call = kvDriver.invoke;
  var events = [];
  function base64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s);
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  // Fetches the file, begins, sends it in chunks of `chunk` bytes, waits for the
  // progress events and, when asked, installs.
  async function upload(step) {
    var bytes = new Uint8Array(await (await fetch("/fx/" + step.file, {cache: "no-store"})).arrayBuffer());
    events = [];
    var out = {id: step.id, size: bytes.length, chunks: []};
    var args = {filename: step.name || step.file};
    if ("total" in step) args.total = step.total === "size" ? bytes.length : step.total;
    out.begin = await call("kavio_update_begin", args);
    for (var i = 0; i < bytes.length; i += step.chunk) {
      out.chunks.push(await call("kavio_update_chunk", {data: base64(bytes.subarray(i, i + step.chunk))}));
    }
    for (var w = 0; w < 100 && events.length < out.chunks.length; w++) await sleep(20);
    out.events = events.slice();
    if (step.install) {
      out.install = await call("kavio_update_install", {});
      out.replied_at = Date.now() / 1000;
    }
    return out;
  }
  // An "upload" step hands a whole file over; other steps invoke a command.
  function run(step) {
    if (step.op === "upload") return upload(step).then(report);
    return undefined;
  }
  api.event.listen("kavio://update-progress", function (ev) { events.push(JSON.stringify(ev.payload)); })
    .then(function () { report({id: "loaded"}); kvDriver.start(run, 50); },
          function (e) { report({id: "loaded", error: String(e)}); });
})();
JS
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"

# send_step JSON-MEMBERS: runs one step in the page of $UPDATE_TAG (the page
# opened with ?tag=..., "main" without one); its report in $R.
UPDATE_TAG=main
send_step() { ctl_step "$UPDATE_TAG" "$1" 30; }
invoke() {
  local args="${2:-}"
  [ -n "$args" ] || args='{}'
  send_step "\"op\":\"invoke\",\"cmd\":\"$1\",\"args\":$args"
}
upload() { send_step "\"op\":\"upload\",$1"; }

# check EXPR [message]: a Python expression over the last report r (a dict).
check() {
  python3 - "$R" "$1" <<'PY' || fail "${2:-$1}: $R"
import json, sys
r = json.loads(sys.argv[1])
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}
expect_error() { check "r['ok'] is False and r['error'] == $(printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))')" "${2:-$1}"; }

running() { kill -0 "$(shell_pid "$1")" 2>/dev/null || fail "the program $1 has exited"; }

# Waits for the program to end, sets EXIT_RC and EXIT_AT (seconds since the epoch).
wait_exit() {
  local pid
  pid="$(shell_pid "$1")"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.025; done
  EXIT_AT=$(date +%s.%N)
  kill -0 "$pid" 2>/dev/null && fail "the program $1 did not exit after the install"
  EXIT_RC=0
  wait "$pid" || EXIT_RC=$?
}

# start NAME [TAG]: the program NAME showing the panel page; with a TAG the
# page is opened as ?tag=TAG, so that several running programs each take
# their own steps.
start() {
  local tag="${2:-main}" loaded address=()
  [ "$tag" = main ] || address=("https://$KV_PANEL_HOST/app/authenticator?tag=$tag")
  loaded="\"id\":\"loaded\".*\"tag\":\"$tag\""
  : >"$reports"
  rm -f "$www/ctl/$tag.json"  # the last step of the previous program must not run again
  PATH="$KV_WORK/bin:$PATH" TMPDIR="$KV_UPDATE_TMP" KAVIO_SHARED_SIGNIN=0 start_shell "$1" "${address[@]}"
  wait_for "$reports" "$loaded" 30
  if grep -E "$loaded" "$reports" | grep -q '"error"'; then
    fail "no event listener: $(grep loaded "$reports")"
  fi
}

ok_chunks='r["begin"]["ok"] and all(c["ok"] for c in r["chunks"]) and r["chunks"][-1]["value"] == r["size"]'
