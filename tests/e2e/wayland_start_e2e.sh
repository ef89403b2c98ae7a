#!/usr/bin/env bash
# display: wayland
# Start-up under a headless Wayland compositor (weston), as on Debian's
# default desktop session: window "main" is shown, titled and maximised, its
# panel page loads with the page API, and the window commands that Wayland
# leaves to a program (size, frame, full screen, maximise) take effect. Seen
# from the page and from weston's protocol log: there is no xdotool here.
source "$KV_SUPPORT/lib.sh"

panel="https://$KV_PANEL_HOST/app/authenticator?standalone=1&sv=1.1.1.20"
www="$KV_WORK/www"
driver_site "$www"
driver_page "$www/app/authenticator" <<'JS'
kvDriver.report({id: "loaded", href: location.href, panel: window.__KV_PANEL_URL || null,
                 api: typeof window.__KAVIO__ === "object"});
// A step {id, measure: true} reports the size of the page's view.
kvDriver.start(function (step) {
  if (!step.measure) return undefined;
  return kvDriver.report({id: step.id, size: window.innerWidth + "x" + window.innerHeight});
});
JS
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"
weston_log="$KV_WORK/weston.proto"

# The requests of the client that titled its window "Authenticator" (weston
# logs every client's), into $KV_WORK/shell.requests; none before the title.
shell_requests() {
  local client
  client=$(sed -n 's/.*client \(0x[0-9a-f]*\) rq xdg_toplevel@[0-9]*\.set_title("Authenticator").*/\1/p' \
    "$weston_log" | head -n1)
  : >"$KV_WORK/shell.requests"
  [ -n "$client" ] && grep "client $client rq " "$weston_log" >"$KV_WORK/shell.requests"
}
requested() { shell_requests && grep -q -- "$1" "$KV_WORK/shell.requests"; }
count_requests() { shell_requests && grep -c -- "$1" "$KV_WORK/shell.requests" || true; }
# measure: the size of the page's view, WIDTHxHEIGHT, in $VIEW (not run in a
# subshell: the step numbers must go on).
measure() {
  ctl_step main '"measure":true'
  VIEW=$(echo "$R" | sed -n 's/.*"size":"\([0-9x]*\)".*/\1/p')
}
view_is() { measure && [ "$VIEW" = "$1" ]; }
view_width_is() { measure && [ "${VIEW%x*}" = "$1" ]; }
wait_view() { poll 5 view_is "$1" || fail "view is $VIEW, not $1"; }
window_ctl() {
  step main kavio_window_ctl "$1"
  echo "$R" | grep -q '"ok":true,"value":null' || fail "kavio_window_ctl $1: $R"
}

note "start: window shown, titled, maximised; panel loaded"
KAVIO_SHARED_SIGNIN=0 LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell main
wait_for "$reports" '"id":"loaded"' 30
loaded=$(grep '"id":"loaded"' "$reports" | head -n1)
python3 - "$loaded" "$panel" <<'PY' || fail "panel page: $loaded"
import json, sys
r = json.loads(sys.argv[1])
assert r["href"] == sys.argv[2] and r["panel"] == sys.argv[2] and r["api"] is True, r
PY
poll 10 requested 'set_title("Authenticator")' || fail "no window titled Authenticator"
poll 10 requested 'wl_surface@[0-9]*\.attach(wl_buffer' || fail "no window drawn"
requested 'set_app_id("kavio-authenticator")' || fail "no application id"
requested 'xdg_toplevel@[0-9]*\.set_maximized()' || fail "main window not maximised"
# Maximised on the 1280-wide output, below weston's 32-pixel panel.
poll 5 view_width_is 1280 || fail "maximised view is $VIEW"
(cd "$KV_ARTIFACTS" && weston-screenshooter) >/dev/null 2>&1 || true

note "size: leaves maximised and full screen, sets the inner size"
window_ctl '{"op":"size","width":800,"height":600}'
requested 'unset_fullscreen()' || fail "size did not leave full screen"
requested 'unset_maximized()' || fail "size did not restore"
wait_view 800x600

note "frameless and framed: the decorations go and come back"
window_ctl '{"op":"frameless"}'
unframed() { measure && [ "${VIEW%x*}" = 800 ] && [ "${VIEW#*x}" -gt 600 ]; }
poll 5 unframed || fail "frameless view is $VIEW"
window_ctl '{"op":"framed"}'
wait_view 800x600

note "maximise, then full screen"
before=$(count_requests 'set_maximized()')
window_ctl '{"op":"maximize"}'
[ "$(count_requests 'set_maximized()')" -gt "$before" ] || fail "no maximise request"
poll 5 view_width_is 1280 || fail "maximised view is $VIEW"
window_ctl '{"op":"fullscreen"}'
requested 'set_fullscreen(' || fail "no full-screen request"
wait_view 1280x800

note "size from full screen: the inner size asked for, title bar included"
window_ctl '{"op":"size","width":900,"height":500}'
wait_view 900x500

note "front: answered; the window stays up"
window_ctl '{"op":"front"}'
kill -0 "$(shell_pid main)" || fail "the shell has gone"
# The only complaint allowed on stderr is the compositor's seat without a keyboard.
if grep -E 'CRITICAL|WARNING|ERROR' "$KV_WORK/main.err" | grep -v 'gdk_seat_get_keyboard'; then
  fail "complaints on stderr"
fi
(cd "$KV_ARTIFACTS" && weston-screenshooter) >/dev/null 2>&1 || true
cp "$weston_log" "$KV_ARTIFACTS/weston.proto"
echo "PASS"
