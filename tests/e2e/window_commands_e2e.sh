#!/usr/bin/env bash
# Window commands measured from outside the program: kavio_window_ctl on a
# further window, kavio_open_window (address checks, attributes, an existing
# label brought to the front, the default label without commands) and
# kavio_open_app_window (a second instance on the normalised address).
source "$KV_SUPPORT/lib.sh"

www="$KV_WORK/www"
driver_site "$www"

# A driver page: reports its load and preamble, then runs the steps it is handed.
write_driver_page() {
  driver_page "$1" <<'JS'
kvDriver.report({id: "loaded", href: location.href, panel: window.__KV_PANEL_URL || null});
kvDriver.start();
JS
}
write_driver_page "$www/app/authenticator"
write_driver_page "$www/app/battle/index.html"
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"

# expect_ok REPORT / expect_error REPORT TEXT
expect_ok() { echo "$1" | grep -q '"ok":true' || fail "expected success: $1"; }
expect_error() {
  echo "$1" | grep -qF "\"error\":\"$2\"" || fail "expected error \"$2\": $1"
}

panel="https://$KV_PANEL_HOST"
# Geometry of a window: "X Y W H" of its client area, in root coordinates.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
size_is() { [ "$(window_size "$1")" = "$2" ]; }
wait_size() { poll 5 size_is "$1" "$2" || fail "window $1 is $(window_size "$1"), not $2"; }
# state_is WID PATTERN yes|no: whether the window's state holds PATTERN.
state_is() {
  if window_state "$1" | grep -q "$2"; then [ "$3" = yes ]; else [ "$3" = no ]; fi
}
wait_state() {
  poll 5 state_is "$1" "$2" "$3" || fail "window $1 state: $(window_state "$1") (wanted $2 $3)"
}
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/.*= //'; }
unframed() { [ "$(frame_extents "$1")" = "0, 0, 0, 0" ]; }
framed() { ! unframed "$1"; }
active_is() { [ "$(xdotool getactivewindow)" = "$1" ]; }
closed() { ! window_by_title "$1" 1 >/dev/null; }

KAVIO_SHARED_SIGNIN=0 LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell one
wait_for "$reports" '"id":"loaded".*"tag":"main"' 30
main_wid=$(window_by_title "Authenticator") || fail "no main window"

note "unknown op"
step main kavio_window_ctl '{"op":"Size","width":500}'
r=$R
expect_error "$r" "kavio_window_ctl: unknown op"

note "kavio_open_window refuses foreign hosts, http and non-addresses"
step main kavio_open_window "{\"url\":\"http://$KV_PANEL_HOST/app/battle/\"}"
expect_error "$R" \
  "kavio_open_window: foreign host refused"
step main kavio_open_window '{"url":"https://foreign.example/app/battle/"}'
expect_error "$R" \
  "kavio_open_window: foreign host refused"
step main kavio_open_window '{"url":"no address"}'
expect_error "$R" "kavio_open_window: bad address"

note "a further window: label kept to its allowed characters, size clamped"
step main kavio_open_window \
  "{\"url\":\"$panel/app/battle/?tag=b1\",\"label\":\"kavio-battle-1 !\",\"title\":\"Battle One\",\"width\":100,\"height\":100}"
r=$R
expect_ok "$r"
b1=$(window_by_title "Battle One") || fail "no window Battle One"
wait_for "$reports" '"id":"loaded".*"tag":"b1"' 20
grep '"tag":"b1"' "$reports" | grep -qF "\"panel\":\"$panel/app/authenticator?standalone=1&sv=1.1.1.20\"" \
  || fail "preamble of the further window: $(grep '"tag":"b1"' "$reports")"
wait_size "$b1" 480x360

note "size: clamped, then centred"
step b1 kavio_window_ctl '{"op":"size","width":100}'
expect_ok "$R"
wait_size "$b1" 320x800
# Centred on the 1600x1000 screen (within the frame's few pixels).
centred() {
  local x y w h cx cy
  read -r x y w h <<<"$(geometry "$1")"
  cx=$((x + w / 2)); cy=$((y + h / 2))
  [ $((cx > 770 && cx < 830 && cy > 470 && cy < 530)) -eq 1 ]
}
poll 2 centred "$b1" || fail "not centred: $(geometry "$b1")"
step b1 kavio_window_ctl '{"op":"size","width":900,"height":600}'
expect_ok "$R"
wait_size "$b1" 900x600
screenshot window-size

note "frameless and framed"
step b1 kavio_window_ctl '{"op":"frameless"}'
expect_ok "$R"
poll 5 unframed "$b1" || fail "still framed: $(frame_extents "$b1")"
step b1 kavio_window_ctl '{"op":"framed"}'
expect_ok "$R"
poll 5 framed "$b1" || fail "no frame back"

note "maximize, fullscreen, then size restores both"
step b1 kavio_window_ctl '{"op":"maximize"}'
expect_ok "$R"
wait_state "$b1" _NET_WM_STATE_MAXIMIZED_HORZ yes
step b1 kavio_window_ctl '{"op":"fullscreen"}'
expect_ok "$R"
wait_state "$b1" _NET_WM_STATE_FULLSCREEN yes
screenshot window-fullscreen
step b1 kavio_window_ctl '{"op":"size","width":800,"height":600}'
expect_ok "$R"
wait_state "$b1" _NET_WM_STATE_FULLSCREEN no
wait_state "$b1" _NET_WM_STATE_MAXIMIZED_HORZ no
wait_size "$b1" 800x600

note "the same label again brings the window to the front and changes nothing"
xdotool windowactivate "$main_wid" 2>/dev/null || true
step main kavio_open_window \
  "{\"url\":\"$panel/app/battle/?tag=other\",\"label\":\"kavio-battle-1\",\"title\":\"Other\"}"
r=$R
expect_ok "$r"
poll 5 active_is "$b1" || fail "Battle One not in front"
! window_by_title "Other" 2 >/dev/null || fail "a second window was opened"
[ "$(count_lines "$reports" '"tag":"other"')" -eq 0 ] || fail "the window navigated"

note "front from the page"
xdotool windowactivate "$main_wid" 2>/dev/null || true
step b1 kavio_window_ctl '{"op":"front"}'
expect_ok "$R"
poll 5 active_is "$b1" || fail "front did not focus"

note "close"
send b1 kavio_window_ctl '{"op":"close"}'  # the page may go before its reply
poll 5 closed "Battle One" || fail "Battle One still open"

note "default label and title: the window can call no command"
step main kavio_open_window "{\"url\":\"$panel/app/battle/?tag=game\"}"
expect_ok "$R"
window_by_title "کاویو" >/dev/null || fail "no window with the default title"
wait_for "$reports" '"id":"loaded".*"tag":"game"' 20
step game kavio_window_ctl '{"op":"front"}'
r=$R
echo "$r" | grep -q 'not allowed by ACL' || fail "kavio-game called a command: $r"

note "kavio_open_app_window"
step main kavio_open_app_window "{\"url\":\"http://$KV_PANEL_HOST/app/authenticator\"}"
expect_error "$R" \
  "foreign host refused"
step main kavio_open_app_window '{"url":"https://foreign.example/"}'
expect_error "$R" "foreign host refused"
step main kavio_open_app_window '{"url":"nope"}'
expect_error "$R" "bad address"
upper="${KV_PANEL_HOST^^}"
step main kavio_open_app_window \
  "{\"url\":\"https://$upper:443/app/authenticator?standalone=1&sv=1.1.1.20&tag=second\"}"
r=$R
expect_ok "$r"
wait_for "$reports" '"id":"loaded".*"tag":"second"' 30
grep '"id":"loaded"' "$reports" | grep '"tag":"second"' |
  grep -qF "\"panel\":\"$panel/app/authenticator?standalone=1&sv=1.1.1.20&tag=second\"" \
  || fail "second instance address: $(grep '"tag":"second"' "$reports")"
[ "$(xdotool search --onlyvisible --name '^Authenticator$' | wc -l)" -ge 2 ] || fail "no second main window"
screenshot window-second-instance

echo "PASS"
