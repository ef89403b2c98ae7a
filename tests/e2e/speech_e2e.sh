#!/usr/bin/env bash
# Speech through the page's messages and commands, with a stand-in speech
# client on PATH that records its arguments (the real one is never run).
source "$KV_SUPPORT/lib.sh"

stubs="$(cd "$KV_SUPPORT/../../support/stubs" && pwd)"
www="$KV_WORK/www"
driver_site "$www"
driver_page "$www/app/authenticator" <<'JS'
(function () {
  var pongs = 0;
  window.addEventListener("message", function (ev) {
    if (ev.data && ev.data.type === "kavio.tts.pong") pongs++;
  });
  kvDriver.report({id: "loaded", href: location.href});
  // A "post" step posts its args as a page message and reports whether a pong
  // came back within 1.5 s.
  kvDriver.start(function (step) {
    if (step.cmd !== "post") return undefined;
    var before = pongs;
    window.postMessage(step.args, "*");
    return new Promise(function (res) { setTimeout(res, 1500); }).then(function () {
      return kvDriver.report({id: step.id, ok: true, pong: pongs > before});
    });
  });
})();
JS
start_panel_server panel "$www"
reports="$KV_WORK/panel.reports"

# The stand-in client's records as one line per call: arguments joined by "|".
spd_calls() {
  python3 - "$KV_WORK/spd.log" <<'PY'
import sys
try:
    items = open(sys.argv[1], "rb").read().split(b"\0")[:-1]
except FileNotFoundError:
    items = []
i = 0
while i < len(items):
    n = int(items[i]); i += 1
    print("|".join(a.decode() for a in items[i:i + n])); i += n
PY
}
calls_reach() { [ "$(spd_calls | wc -l)" -ge "$1" ]; }
wait_calls() { poll 5 calls_reach "$1" || fail "expected $1 client calls, got: $(spd_calls)"; }

mkdir -p "$KV_WORK/bin" "$KV_WORK/bin-none"
ln -s "$stubs/spd-say" "$KV_WORK/bin/spd-say"
ln -s "$stubs/which" "$KV_WORK/bin/which"
ln -s "$stubs/which" "$KV_WORK/bin-none/which"
export KAVIO_TEST_SPD_LOG="$KV_WORK/spd.log"

note "with the client"
PATH="$KV_WORK/bin:$PATH" KAVIO_SHARED_SIGNIN=0 start_shell with
wait_for "$reports" '"id":"loaded"' 30
step main post '{"type":"kavio.tts.ping"}'
r=$R
echo "$r" | grep -q '"pong":true' || fail "no pong: $r"

long=$(printf 'a%.0s' $(seq 500))
step main post "{\"type\":\"kavio.tts.speak\",\"text\":\"$long\"}"
wait_calls 2
[ "$(spd_calls | sed -n 1p)" = "-C" ] || fail "no stop call first: $(spd_calls)"
[ "$(spd_calls | sed -n 2p)" = "-r|0|-l|fa|--|${long:0:400}" ] || fail "long text: $(spd_calls | sed -n 2p)"

: >"$KV_WORK/spd.log"
step main post '{"type":"kavio.tts.speak","text":"-C --wait","lang":"en_US","rate":0.75}'
wait_calls 2
[ "$(spd_calls | sed -n 2p)" = "-r|-25|-l|en|--|-C --wait" ] || fail "dash text: $(spd_calls)"

for case in "0:0" "1.005:0" "3:0" "2:100" "0.5:-50"; do
  rate="${case%%:*}" want="${case##*:}"
  : >"$KV_WORK/spd.log"
  step main post "{\"type\":\"kavio.tts.speak\",\"text\":\"hi\",\"rate\":$rate}"
  wait_calls 2
  [ "$(spd_calls | sed -n 2p)" = "-r|$want|-l|fa|--|hi" ] || fail "rate $rate: $(spd_calls)"
done

: >"$KV_WORK/spd.log"
step main tts_speak '{"text":"x","lang":""}'
r=$R
echo "$r" | grep -q '"ok":true' || fail "tts_speak: $r"
wait_calls 2
[ "$(spd_calls | sed -n 2p)" = "-r|0|-l||--|x" ] || fail "empty lang: $(spd_calls)"

: >"$KV_WORK/spd.log"
step main tts_stop '{}'
r=$R
echo "$r" | grep -q '"value":null' || fail "tts_stop: $r"
[ "$(spd_calls)" = "-C" ] || fail "stop: $(spd_calls)"
kill "$(shell_pid with)"; wait "$(shell_pid with)" 2>/dev/null || true

note "without the client"
: >"$reports"
: >"$KV_WORK/spd.log"
PATH="$KV_WORK/bin-none" KAVIO_SHARED_SIGNIN=0 start_shell without
wait_for "$reports" '"id":"loaded"' 30
step main post '{"type":"kavio.tts.ping"}'
r=$R
echo "$r" | grep -q '"pong":false' || fail "pong without a client: $r"
step main tts_available '{}'
echo "$R" | grep -q '"value":false' || fail "tts_available not false"
step main tts_speak '{"text":"x"}'
echo "$R" | grep -qF '"error":"no tts backend"' || fail "no backend text"
step main tts_stop '{}'
echo "$R" | grep -q '"value":null' || fail "tts_stop not null"
[ -z "$(spd_calls)" ] || fail "client ran: $(spd_calls)"

echo "PASS"
