#!/usr/bin/env bash
# The offline page of window "main": shown when the panel server cannot be
# reached (also for an untrusted certificate) or answers with an HTTP error
# (a gateway's 503, a 404), retries every 10 s and on the button, and the next
# retry after the server is back shows the panel.
source "$KV_SUPPORT/lib.sh"

panel="https://$KV_PANEL_HOST/app/authenticator?standalone=1&sv=1.1.1.20"
www="$KV_WORK/www"
write_report_page "$www/app/authenticator" start
export LANG=C.UTF-8 LC_ALL= LANGUAGE= KAVIO_SHARED_SIGNIN=0

start_sink() {
  python3 "$KV_SUPPORT/tcp_sink.py" --log "$KV_WORK/sink.log" "$@" >"$KV_WORK/sink.out" 2>&1 &
  sink_pid=$!
  KV_PIDS+=($sink_pid)
  wait_for "$KV_WORK/sink.out" ready 10
}
pixel() { convert "$KV_ARTIFACTS/$1.png" -format "%[pixel:p{800,600}]" info: 2>/dev/null; }
# The offline page's background is #0b1220: a dark pixel in the middle of the window.
is_dark() { case "$(pixel "$1")" in srgb\(11,18,32\)|"#0B1220"*) return 0 ;; *) return 1 ;; esac; }
# The offline page's error line, read from a screenshot: the small grey line
# under the green retry button, cropped, grey on white, enlarged for OCR.
error_line() {
  local y
  y=$(convert "$KV_ARTIFACTS/$1.png" -crop 1x1000+800+0 txt:- 2>/dev/null |
      grep -i '#2F8F5B' | tail -n1 | sed 's/^0,\([0-9]*\):.*/\1/' || true)
  [ -n "$y" ] || return 0
  convert "$KV_ARTIFACTS/$1.png" -crop 600x40+500+$((y + 4)) -colorspace Gray -normalize -negate \
    -resize 400% "$KV_WORK/$1-line.png"
  tesseract "$KV_WORK/$1-line.png" - --psm 7 2>/dev/null | tr -s ' \n' ' ' | sed 's/ *$//'
}
# expect_error_line SHOT STATUS: the line ends in "error STATUS".
expect_error_line() {
  local line
  line=$(error_line "$1")
  [[ "$line" =~ error\ $2$ ]] || fail "$1: error line should end in \"error $2\", reads \"$line\""
}

note "server closes every connection: offline page, retries every 10 s"
: >"$KV_WORK/sink.log"
start_sink
start_shell main
wid=$(window_by_title "Authenticator") || fail "no window"
wait_for "$KV_WORK/sink.log" . 20
sleep 2
screenshot offline
is_dark offline || fail "offline page not shown (pixel $(pixel offline))"
# The symbol above the heading is drawn by the colour emoji font (without it
# an empty box in the text's grey): strongly coloured, blue-dominant pixels in
# the page's middle column, below the window's title bar.
coloured=$(convert "$KV_ARTIFACTS/offline.png" -crop 200x900+700+40 +repage \
  -fx "(max(r,max(g,b))-min(r,min(g,b))) > 0.25 && b >= g && b > r" \
  -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0)
[ "$coloured" -ge 50 ] || fail "the offline page's symbol is not drawn in colour ($coloured pixels)"
# The listener closes each connection during the TLS handshake: status 16.
expect_error_line offline 16
sleep 21
n=$(wc -l <"$KV_WORK/sink.log")
# The first load and two or three timed retries (WebKit may open a second
# connection for a retry, so count distinct seconds of attempts).
attempts=$(awk '{print int($1)}' "$KV_WORK/sink.log" | uniq | awk 'NR==1{p=$1;c=1;next} $1-p>=5{c++;p=$1} END{print c}')
[ "$attempts" -ge 3 ] && [ "$attempts" -le 4 ] || fail "expected 3 or 4 attempts in ~23 s, got $attempts ($n connections)"

note "the button retries at once"
before=$(wc -l <"$KV_WORK/sink.log")
# Find the green button (#2f8f5b) down the middle column of the screen, click it.
y=$(convert "$KV_ARTIFACTS/offline.png" -crop 1x1000+800+0 txt:- 2>/dev/null |
    grep -i '#2F8F5B' | head -n1 | sed 's/^0,\([0-9]*\):.*/\1/' || true)
[ -n "$y" ] || fail "no retry button on the offline page"
xdotool mousemove 800 $((y + 4)) click 1
sleep 1.5
after=$(wc -l <"$KV_WORK/sink.log")
[ "$after" -gt "$before" ] || fail "button press made no request"

note "server back: the next retry shows the panel with its whole query"
kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true
start_panel_server panel "$www"
wait_for "$KV_WORK/panel.reports" '"tag":"start-loaded"' 15
grep -q "\"path\": \"/app/authenticator?standalone=1&sv=1.1.1.20\"" "$KV_WORK/panel.log" || fail "retry lost the query"
sleep 0.5
screenshot panel-back
is_dark panel-back && fail "panel not shown after the server came back"
kill "$(shell_pid main)"; wait "$(shell_pid main)" 2>/dev/null || true
stop_panel_server panel

note "a gateway answers 503: offline page with status 0, one load per retry"
status="$KV_WORK/status"
echo 503 >"$status"
start_panel_server gateway "$www" --status-file "$status"
start_shell gw
wait_for "$KV_WORK/gateway.log" authenticator 20
sleep 2
screenshot offline-503
is_dark offline-503 || fail "503: offline page not shown (pixel $(pixel offline-503))"
expect_error_line offline-503 0
# Showing the offline page is no navigation of the panel address: until the
# first timed retry the gateway sees the one load only.
sleep 5
panel_loads() { count_lines "$KV_WORK/gateway.log" '"GET", "path": "/app/authenticator'; }
retried() { [ "$(panel_loads)" -ge 2 ]; }
n=$(panel_loads)
[ "$n" -eq 1 ] || fail "503: expected one load before the first retry, got $n"
poll 10 retried || fail "503: no timed retry"
sleep 1
screenshot offline-503-again
is_dark offline-503-again || fail "503: the retry answered 503 and the offline page is gone"

note "the gateway answers 200 again: the next retry shows the panel"
: >"$status"
wait_for "$KV_WORK/gateway.reports" '"tag":"start-loaded"' 15
grep -q '"tag":"start","href":"https://[^"]*sv=1.1.1.20","panel":"https://' "$KV_WORK/gateway.reports" ||
  fail "the panel came back without its page script: $(cat "$KV_WORK/gateway.reports")"
sleep 0.5
screenshot panel-after-503
is_dark panel-after-503 && fail "panel not shown after the gateway answered 200"
kill "$(shell_pid gw)"; wait "$(shell_pid gw)" 2>/dev/null || true

note "the panel address answers 404: offline page with status 0"
rm -rf "$KV_WORK/empty"; mkdir -p "$KV_WORK/empty"
: >"$status"
stop_panel_server gateway
start_panel_server missing "$KV_WORK/empty"
start_shell missing
wait_for "$KV_WORK/missing.log" authenticator 20
sleep 2
screenshot offline-404
is_dark offline-404 || fail "404: offline page not shown (pixel $(pixel offline-404))"
expect_error_line offline-404 0
kill "$(shell_pid missing)"; wait "$(shell_pid missing)" 2>/dev/null || true
stop_panel_server missing

note "error replies of a subframe and of subresources leave the panel as it is"
mkdir -p "$KV_WORK/parts/app"
cat >"$KV_WORK/parts/app/authenticator" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title></head>
<body><h1>Kavio panel (test)</h1>
<iframe src="/missing-frame"></iframe><img src="/missing.png">
<script>
window.addEventListener("load", function () {
  fetch("/missing-data").then(function (r) {
    return fetch("/__report", {method: "POST", body: JSON.stringify({tag: "parts", fetched: r.status})});
  }).then(function () {
    setTimeout(function () {
      fetch("/__report", {method: "POST", body: JSON.stringify({tag: "parts-still-here"})});
    }, 1500);
  });
});
</script></body></html>
HTML
start_panel_server parts "$KV_WORK/parts"
start_shell parts
wait_for "$KV_WORK/parts.reports" '"tag":"parts","fetched":404' 20
wait_for "$KV_WORK/parts.reports" '"tag":"parts-still-here"' 10
grep -q '"path": "/missing-frame"' "$KV_WORK/parts.log" || fail "the subframe was not loaded"
screenshot parts
is_dark parts && fail "the offline page replaced the panel after a subframe's 404"
kill "$(shell_pid parts)"; wait "$(shell_pid parts)" 2>/dev/null || true
stop_panel_server parts

note "untrusted certificate: offline page"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$KV_PANEL_HOST" \
  -addext "subjectAltName=DNS:$KV_PANEL_HOST" -keyout "$KV_WORK/bad.key" -out "$KV_WORK/bad.pem" 2>/dev/null
: >"$KV_WORK/sink.log"
start_sink --tls "$KV_WORK/bad.pem" "$KV_WORK/bad.key"
start_shell tls
wait_for "$KV_WORK/sink.log" . 20
sleep 2
screenshot offline-tls
is_dark offline-tls || fail "no offline page for an untrusted certificate"
kill "$(shell_pid tls)"; wait "$(shell_pid tls)" 2>/dev/null || true
kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true

note "a panel address holding a quote, a backslash and </script> still retries"
: >"$KV_WORK/sink.log"
start_sink
odd="https://$KV_PANEL_HOST/app/authenticator?q=\"a\\b</script>"
start_shell odd "$odd"
wait_for "$KV_WORK/sink.log" . 20
sleep 1
kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true
write_report_page "$www/app/authenticator" odd
start_panel_server panel2 "$www"
wait_for "$KV_WORK/panel2.reports" '"tag":"odd-loaded"' 15
python3 - "$KV_WORK/panel2.log" <<'PY' || fail "odd retry: $(cat "$KV_WORK/panel2.log")"
import json, sys
paths = [json.loads(l)["path"] for l in open(sys.argv[1])]
assert "/app/authenticator?q=%22a\\b%3C/script%3E" in paths, paths
PY
kill "$(shell_pid odd)"; wait "$(shell_pid odd)" 2>/dev/null || true

note "a link the webview cannot show (mailto:) leaves the panel as it is"
cat >"$www/app/authenticator" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title></head>
<body><h1>Kavio panel (test)</h1>
<script>
window.addEventListener("load", function () {
  fetch("/__report", {method: "POST", body: JSON.stringify({tag: "mail-loaded"})}).then(function () {
    location.href = "mailto:someone@example.invalid";
    setTimeout(function () {
      fetch("/__report", {method: "POST", body: JSON.stringify({tag: "mail-still-here"})});
    }, 1500);
  });
});
</script></body></html>
HTML
start_shell mail
wait_for "$KV_WORK/panel2.reports" '"tag":"mail-loaded"' 20
wait_for "$KV_WORK/panel2.reports" '"tag":"mail-still-here"' 10
screenshot mailto
is_dark mailto && fail "the offline page replaced the panel after a mailto: link"
echo "PASS"
