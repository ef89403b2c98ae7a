# Helpers of the sign-in end-to-end tests (sourced after lib.sh).

KV_WWW="$KV_WORK/www"
KV_REPORTS="$KV_WORK/signin.reports"
KV_API_LOG="$KV_WORK/signin-api.log"
KV_SCRIPT="$KV_WORK/signin-script.json"
PANEL="https://$KV_PANEL_HOST/app/authenticator?standalone=1&sv=1.1.1.20"
SIGNIN_LINE_ELSEWHERE="signed out elsewhere: clearing this app's cookies and showing the sign-in wall"

# The sign-in directory the program computes: $XDG_RUNTIME_DIR/kavio-signin-<hash of HOME>.
SIGNIN_DIR=$(python3 - <<'PY'
import os
h = 0x84222325
for b in os.environ.get("HOME", "").encode():
    h = ((h ^ b) * 0x1B3) & 0xFFFFFFFF
print(os.path.join(os.environ["XDG_RUNTIME_DIR"], "kavio-signin-%08x" % h))
PY
)

# A driver page: reports its load (address, preamble, cookie), sets a cookie,
# then runs each step that the test hands it through /__next and reports the reply.
write_driver_page() {
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title>
<script>
(function () {
  var tag = new URLSearchParams(location.search).get("tag") || "main";
  function report(o) {
    o.tag = tag;
    return fetch("/__report", {method: "POST", body: JSON.stringify(o)});
  }
  report({id: "loaded", href: location.href, cookie: document.cookie, t: Date.now()});
  document.cookie = "kvtest=1; Max-Age=3600; Path=/; Secure";
  function run(step) {
    if (step.nav) {
      return report({id: step.id, ok: true, value: null}).then(function () { location.href = step.nav; });
    }
    var api = window.__KAVIO__;
    return Promise.resolve().then(function () { return api.core.invoke(step.cmd, step.args); }).then(
      function (v) { return report({id: step.id, ok: true, value: v === undefined ? null : v}); },
      function (e) { return report({id: step.id, ok: false, error: String(e && e.message || e)}); });
  }
  function poll() {
    fetch("/__next?tag=" + encodeURIComponent(tag) + "&t=" + Date.now(), {cache: "no-store"})
      .then(function (r) { return r.status === 200 ? r.json() : null; })
      .then(function (step) { if (step) return run(step); })
      .catch(function () {})
      .then(function () { setTimeout(poll, 100); });
  }
  poll();
})();
</script></head>
<body><h1>Kavio panel (test)</h1></body></html>
HTML
}

# start_signin_server: pages and API on 127.0.0.1:443 (KV_SIGNIN_PORT, when
# set, for a front end on 443).
start_signin_server() {
  mkdir -p "$KV_WWW/ctl"
  write_driver_page "$KV_WWW/app/authenticator/index.html"
  touch "$KV_REPORTS" "$KV_API_LOG"
  python3 "$KV_SUPPORT/signin_server.py" --root "$KV_WWW" --cert "$KV_CERT" --key "$KV_KEY" \
    --log "$KV_API_LOG" --reports "$KV_REPORTS" --lock-dir "$SIGNIN_DIR" --script "$KV_SCRIPT" \
    --port "${KV_SIGNIN_PORT:-443}" >"$KV_WORK/signin-server.out" 2>&1 &
  KV_PIDS+=($!)
  KV_SIGNIN_SERVER_PID=$!
  poll 5 grep -qs ready "$KV_WORK/signin-server.out" || fail "sign-in server did not start"
}

# script_api JSON: the API's behaviour from now on ({} for the working default).
script_api() { printf '%s' "$1" >"$KV_SCRIPT.tmp" && mv "$KV_SCRIPT.tmp" "$KV_SCRIPT"; }

# Steps (send, step: see lib.sh) go through ctl/<tag>.json of the sign-in
# server's site; the replies come back in its reports.
KV_DRIVER_ROOT="$KV_WWW"
KV_DRIVER_REPORTS="$KV_REPORTS"
# navigate TAG URL: the page of TAG goes to URL by itself.
navigate() { ctl_send "$1" "\"nav\":\"$2\""; }
expect_value() { echo "$R" | grep -qF "\"ok\":true,\"value\":$1" || fail "expected $1: $R"; }
expect_error() { echo "$R" | grep -qF "\"ok\":false,\"error\":\"$1\"" || fail "expected \"$1\": $R"; }

# loads TAG: how many times the page of TAG has loaded.
loads() { count_lines "$KV_REPORTS" "\"id\":\"loaded\".*\"tag\":\"$1\""; }
loads_reach() { [ "$(loads "$1")" -ge "$2" ]; }
wait_loads() {
  local tag="$1" want="$2" seconds="${3:-20}"
  poll "$seconds" loads_reach "$tag" "$want" || fail "page $tag loaded $(loads "$tag") times, wanted $want"
}
last_load() { grep "\"id\":\"loaded\".*\"tag\":\"$1\"" "$KV_REPORTS" | tail -n1; }

# The shared record in the keyring.
record_get() { secret-tool lookup service ir.kavio.desktop.signin account shared 2>/dev/null || true; }
record_set() {
  printf '%s' "$1" | secret-tool store --label="Kavio shared sign-in" \
    service ir.kavio.desktop.signin account shared
}
record_clear() { secret-tool clear service ir.kavio.desktop.signin account shared 2>/dev/null || true; }
valid_record() {
  printf '{"v":1,"user_id":"%s","refresh_token":"%s","updated_at":1}' "${1:-user-1}" \
    "${2:-stored-refresh-token-0001}"
}
marker() { cat "$SIGNIN_DIR/signed-out-at" 2>/dev/null | tr -d '\n' || true; }

# hold_lock SECONDS: another process holds device.lock for SECONDS.
hold_lock() {
  mkdir -p "$SIGNIN_DIR"
  python3 - "$SIGNIN_DIR/device.lock" "$1" <<'PY' &
import os, sys, time
fd = os.open(sys.argv[1], os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
os.write(fd, b"%d\n" % os.getpid()); os.close(fd)
time.sleep(float(sys.argv[2])); os.remove(sys.argv[1])
PY
  KV_PIDS+=($!)
  KV_LOCK_PID=$!
  poll 2 test -e "$SIGNIN_DIR/device.lock" || fail "the lock holder did not start"
}
# release_lock: the holder started by hold_lock ends at once and its lock goes.
release_lock() {
  kill "$KV_LOCK_PID" 2>/dev/null || true
  wait "$KV_LOCK_PID" 2>/dev/null || true
  rm -f "$SIGNIN_DIR/device.lock"
}

# api_requests PATH: how many API requests to PATH the server saw.
api_requests() { count_lines "$KV_API_LOG" "\"path\": \"$1\""; }

# cli NAME ARGS...: runs a command-line mode; $CLI_OUT, $CLI_ERR, $CLI_RC
# (124 when it hung for a minute). Environment changes go in front:
# `KAVIO_SIGNIN_DIR=x cli NAME ...`.
cli() {
  local name="$1"
  shift
  CLI_RC=0
  timeout 60 "$KV_BIN" "$@" >"$KV_WORK/$name.cli.out" 2>"$KV_WORK/$name.cli.err" || CLI_RC=$?
  CLI_OUT=$(cat "$KV_WORK/$name.cli.out")
  CLI_ERR=$(cat "$KV_WORK/$name.cli.err")
}
expect_cli() {  # RC STDOUT STDERR
  [ "$CLI_RC" = "$1" ] && [ "$CLI_OUT" = "$2" ] && [ "$CLI_ERR" = "$3" ] \
    || fail "cli: rc=$CLI_RC out=[$CLI_OUT] err=[$CLI_ERR], wanted rc=$1 out=[$2] err=[$3]"
}

# run_start NAME [env...]: starts the shell, waits for window "main"'s page and
# stops it again; its log in $KV_WORK/NAME.err.
run_start() {
  local name="$1"
  shift
  local before
  before=$(loads main)
  env "$@" LANG=C.UTF-8 LC_ALL= LANGUAGE= "$KV_BIN" >"$KV_WORK/$name.out" 2>"$KV_WORK/$name.err" &
  local pid=$!
  KV_PIDS+=($pid)
  wait_loads main $((before + 1)) 40
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
signin_lines() { grep '^\[kavio-signin\]' "$KV_WORK/$1.err" || true; }
expect_only_line() {
  local got
  got=$(signin_lines "$1")
  [ "$got" = "[kavio-signin] $2" ] || fail "$1: sign-in lines: $got"
}

stop_shell() {
  local pid
  pid=$(shell_pid "$1")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
