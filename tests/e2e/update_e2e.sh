#!/usr/bin/env bash
# Self-update through the page API: the panel page fetches test installers,
# hands them over in base64 chunks and asks for the install. Signed installers
# start (a .deb through a recording stand-in for xdg-open, an AppImage for
# real: it is /bin/true with signature sections) and the program exits with 0
# shortly after; unsigned, foreign-signed and changed ones are refused.
# The publisher is installed into the data directory compiled into the build,
# over which a tmpfs or overlay is mounted inside this test's mount namespace.
source "$KV_SUPPORT/lib.sh"

fx="$KV_WORK/fx"
mkdir -p "$fx"
bash "$KV_SUPPORT/../../update/make_installers.sh" "$fx" >"$KV_WORK/make_installers.log" 2>&1 ||
  fail "make_installers.sh failed: $(tail -n 5 "$KV_WORK/make_installers.log")"

# --- the publisher directory the build compiled in --------------------------
build="$(dirname "$KV_BIN")"
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build="$(dirname "$build")"; done
settings="$build/generated-update/shell/update_settings.hpp"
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
downloads="$KV_WORK/tmp/kavio-update"

# --- the panel page ----------------------------------------------------------
www="$KV_WORK/www"
driver_site "$www"
mkdir -p "$www/app" "$www/fx"
cp "$fx"/*.deb "$fx"/*.AppImage "$www/fx/"
cat >"$www/app/authenticator" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title>
<script src="/driver.js"></script>
<script>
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
</script></head>
<body><h1>Kavio panel (test)</h1></body></html>
HTML
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"

# send_step JSON-MEMBERS: runs one step in the page; its report in $R.
send_step() { ctl_step main "$1" 30; }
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

start() {
  : >"$reports"
  rm -f "$www/ctl/main.json"  # the last step of the previous program must not run again
  PATH="$KV_WORK/bin:$PATH" TMPDIR="$KV_WORK/tmp" KAVIO_SHARED_SIGNIN=0 start_shell "$1"
  wait_for "$reports" '"id":"loaded"' 30
  if grep '"id":"loaded"' "$reports" | grep -q error; then
    fail "no event listener: $(grep loaded "$reports")"
  fi
}

ok_chunks='r["begin"]["ok"] and all(c["ok"] for c in r["chunks"]) and r["chunks"][-1]["value"] == r["size"]'

note "bad input, refusals and the publisher read at install time"
start a
invoke kavio_update_chunk '{"data":"TWFu"}'
expect_error "no download in progress" "chunk before begin"
invoke kavio_update_install
expect_error "no download in progress" "install before begin"
for name in '"dir/"' '"   "' '"..."' "\"$(printf 'a%.0s' $(seq 125)).deb\""; do
  invoke kavio_update_begin "{\"filename\":$name}"
  expect_error "bad installer name" "name $name"
done
invoke kavio_update_begin '{"filename":"setup.exe.txt"}'
expect_error "unsupported installer kind"
invoke kavio_update_begin '{"filename":"../../x y/../../Evil.DEB","total":3}'
check "r['ok'] and r['value'] == '$downloads/Evil.DEB'" "climbing name"
[ -f "$downloads/Evil.DEB" ] || fail "no installer file in the download directory"
# "-" is no base64; the text after "=" is ignored; blanks and line feeds are skipped.
for case in '"TW-u":bad base64' '"TWFu=-x\u0000==":3' '"TW Fu\n":6' '"TWF*":bad base64' '"":6'; do
  invoke kavio_update_chunk "{\"data\":${case%:*}}"
  want="${case##*:}"
  if [ "$want" = "bad base64" ]; then expect_error "bad base64" "chunk ${case%:*}"
  else check "r['ok'] and r['value'] == $want" "chunk ${case%:*}"; fi
done
[ "$(cat "$downloads/Evil.DEB")" = "ManMan" ] || fail "file content: $(od -c "$downloads/Evil.DEB")"
invoke kavio_update_install
expect_error "size mismatch"
rm "$downloads/Evil.DEB"
invoke kavio_update_install
expect_error "incomplete download" "removed file"
invoke kavio_update_chunk '{"data":"TWFu"}'
check "r['ok'] is False and 'No such file' in r['error']" "chunk to a removed file"
[ ! -e "$downloads/Evil.DEB" ] || fail "the chunk created the removed file"
upload '"file":"signed.deb","total":"size","chunk":300'
check "$ok_chunks"
: >"$downloads/signed.deb"
invoke kavio_update_install
expect_error "incomplete download" "emptied file"
upload '"file":"signed.deb","name":"signed.deb","total":1,"chunk":100000,"install":true'
expect_error_in_install() {
  check "r['install']['ok'] is False and r['install']['error'] == $(printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))')" "${2:-$1}"
}
expect_error_in_install "size mismatch" "total mismatch"
upload '"file":"signed.deb","total":"size","chunk":300,"install":true'
expect_error_in_install "signature verification failed: no update publisher key is configured" \
  "no publisher installed"
running a

install_publisher
note "publisher installed"
for case in \
  "unsigned.deb:the package carries no origin signature" \
  "other.deb:no valid signature of the update publisher" \
  "tampered.deb:no valid signature of the update publisher" \
  "unsigned.AppImage:the AppImage carries no embedded signature" \
  "other.AppImage:no valid signature of the update publisher" \
  "tampered.AppImage:no valid signature of the update publisher"; do
  file="${case%%:*}" why="signature verification failed: ${case#*:}"
  upload "\"file\":\"$file\",\"total\":\"size\",\"chunk\":4096,\"install\":true"
  check "$ok_chunks" "$file handed over"
  expect_error_in_install "$why" "$file"
  invoke kavio_update_install
  expect_error "$why" "$file: the slot keeps the download"
  running a
done
[ ! -s "$KV_WORK/xdg-open.log" ] || fail "an installer was started: $(cat "$KV_WORK/xdg-open.log")"

# Progress events: keys in the order received, total, percent, one per chunk.
upload '"file":"signed.deb","total":"size","chunk":256,"install":true'
check "$ok_chunks"
python3 - "$R" <<'PY' || fail "progress events: $R"
import json, sys
r = json.loads(sys.argv[1])
size, n = r["size"], len(r["chunks"])
want = []
for i in range(n):
    got = min((i + 1) * 256, size)
    pct = min(100, int(got / size * 100 + 0.5))
    want.append('{"received":%d,"total":%d,"percent":%d}' % (got, size, pct))
assert r["events"] == want, (r["events"], want)
PY
check "r['install']['ok'] and r['install']['value'] == '$downloads/signed.deb'" "signed .deb reply"
wait_exit a
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC after the install"
[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open calls: $(cat "$KV_WORK/xdg-open.log")"
started="$(cut -d'|' -f2 "$KV_WORK/xdg-open.log")"
[ "$(cut -d'|' -f1 "$KV_WORK/xdg-open.log")" = "$downloads/signed.deb" ] ||
  fail "xdg-open arguments: $(cat "$KV_WORK/xdg-open.log")"
python3 -c "import sys; d = $EXIT_AT - $started; sys.exit(0 if 0.8 <= d <= 5 else 1)" ||
  fail "exit $(python3 -c "print(round($EXIT_AT - $started, 3))") s after the start, not about 0.9 s"
cmp -s "$fx/signed.deb" "$downloads/signed.deb" || fail "installer bytes differ"

note "signed AppImage, no total announced"
start b
upload '"file":"signed.AppImage","chunk":3000,"install":true'
check "$ok_chunks"
check "all(json.loads(e)['total'] == 0 and json.loads(e)['percent'] == -1 for e in r['events'])" \
  "percent -1 without a total"
check "r['install']['ok'] and r['install']['value'] == '$downloads/signed.AppImage'" "AppImage reply"
replied_at="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["replied_at"])' "$R")"
wait_exit b
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC after the AppImage install"
python3 -c "import sys; d = $EXIT_AT - $replied_at; sys.exit(0 if 0.7 <= d <= 5 else 1)" ||
  fail "exit $(python3 -c "print(round($EXIT_AT - $replied_at, 3))") s after the reply, not about 0.9 s"
cmp -s "$fx/signed.AppImage" "$downloads/signed.AppImage" || fail "AppImage bytes differ"
[ -x "$downloads/signed.AppImage" ] || fail "the AppImage is not executable"
[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open ran for the AppImage"
outside="$(find "$KV_WORK/tmp" \( -iname '*evil*' -o -name 'x y' -o -name '*.deb' -o -name '*.AppImage' \) ! -path "$downloads/*")"
[ -z "$outside" ] || fail "written outside the download directory: $outside"

echo "PASS"
