#!/usr/bin/env bash
# Self-update through the page API: the panel page fetches test installers,
# hands them over in base64 chunks and asks for the install. Signed installers
# start (a .deb through a recording stand-in for xdg-open, an AppImage for
# real: it is /bin/true with signature sections) and the program exits with 0
# shortly after; unsigned, foreign-signed and changed ones are refused.
# The publisher is installed into the data directory compiled into the build,
# over which a tmpfs or overlay is mounted inside this test's mount namespace.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/../../update/update_e2e_setup.sh"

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
# The package tool is handed a read-only copy of the verified file.
handed="$(cut -d'|' -f1 "$KV_WORK/xdg-open.log")"
case "$handed" in "$downloads"/.install-*/signed.deb) ;; *) fail "xdg-open arguments: $(cat "$KV_WORK/xdg-open.log")" ;; esac
cmp -s "$fx/signed.deb" "$handed" || fail "the package tool was handed other bytes"
[ "$(stat -c %a "$handed")" = 400 ] || fail "the handed copy has mode $(stat -c %a "$handed")"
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
copies=("$downloads"/.install-*/signed.AppImage)
[ "${#copies[@]}" = 1 ] && [ "$(stat -c %a "${copies[0]}")" = 500 ] && cmp -s "$fx/signed.AppImage" "${copies[0]}" ||
  fail "no read-only copy of the AppImage was started: ${copies[*]}"
[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open ran for the AppImage"
outside="$(find "$KV_WORK/tmp" \( -iname '*evil*' -o -name 'x y' -o -name '*.deb' -o -name '*.AppImage' \) ! -path "$downloads/*")"
[ -z "$outside" ] || fail "written outside the download directory: $outside"

echo "PASS"
