# Helpers for end-to-end test scripts (sourced inside netns-run.sh).
set -euo pipefail

: "${KV_ARTIFACTS:=$KV_WORK/artifacts}"
mkdir -p "$KV_ARTIFACTS"
KV_PIDS=()

# A sanitizer report in any program's output (the sanitizer build of the
# binary) fails the test, also when the test's own checks passed.
kv_sanitizer_check() {
  local f found=0
  for f in "$KV_WORK"/*.err "$KV_WORK"/*.out; do
    [ -s "$f" ] || continue
    if grep -Eq '^==[0-9]+==ERROR: |: runtime error: ' "$f"; then
      echo "FAIL: sanitizer report in $f:" >&2
      grep -E -A40 '^==[0-9]+==ERROR: |: runtime error: ' "$f" | head -n 80 >&2
      found=1
    fi
  done
  return "$found"
}

kv_cleanup() {
  local p
  for p in "${KV_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  kv_sanitizer_check || exit 1
}
trap kv_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  kv_dump
  exit 1
}

note() { echo "-- $*"; }

# poll SECONDS CMD...: runs CMD every 0.05 s until it succeeds, for at most
# SECONDS; returns 1 when it never did.
poll() {
  local seconds="$1" i
  shift
  for i in $(seq $((seconds * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

kv_dump() {
  local f
  for f in "$KV_WORK"/*.out "$KV_WORK"/*.err "$KV_WORK"/*.log "$KV_WORK"/*.reports; do
    [ -s "$f" ] || continue
    echo "== $f" >&2
    tail -n 40 "$f" >&2
  done
}

# start_panel_server NAME ROOT [extra args...]: HTTPS on 127.0.0.1:443 serving ROOT.
start_panel_server() {
  local name="$1" root="$2"
  shift 2
  python3 "$KV_SUPPORT/panel_server.py" --root "$root" --cert "$KV_CERT" --key "$KV_KEY" \
    --log "$KV_WORK/$name.log" --reports "$KV_WORK/$name.reports" "$@" \
    >"$KV_WORK/$name.server.out" 2>&1 &
  KV_PIDS+=($!)
  eval "KV_SERVER_PID_${name//-/_}=$!"
  touch "$KV_WORK/$name.log" "$KV_WORK/$name.reports"
  poll 5 grep -qs ready "$KV_WORK/$name.server.out" || fail "panel server $name did not start"
}

# driver_site ROOT: puts the page driver (pages/driver.js, served as
# /driver.js) and its step folder into ROOT; ctl_step then hands steps to the
# pages, whose reports go to KV_DRIVER_REPORTS (the "panel" server's).
KV_DRIVER_REPORTS="$KV_WORK/panel.reports"
driver_site() {
  KV_DRIVER_ROOT="$1"
  mkdir -p "$KV_DRIVER_ROOT/ctl"
  cp "$KV_SUPPORT/../pages/driver.js" "$KV_DRIVER_ROOT/driver.js"
}
# driver_page FILE [SCRIPT-URL...]: writes a test page at FILE that loads the
# page driver (and the scripts named), then runs the script read from
# standard input.
driver_page() {
  local file="$1" src
  shift
  mkdir -p "$(dirname "$file")"
  {
    printf '%s\n' '<!doctype html>' '<html><head><meta charset="utf-8"><title>Panel</title>' \
      '<script src="/driver.js"></script>'
    for src in "$@"; do printf '<script src="%s"></script>\n' "$src"; done
    echo '<script>'
    cat
    printf '%s\n' '</script></head>' '<body><h1>Kavio panel (test)</h1></body></html>'
  } >"$file"
}
# ctl_send TAG JSON-MEMBERS: hands one step ({"id":..., JSON-MEMBERS}) to the
# page of TAG; its id in $step_id.
KV_STEP_NO=0
ctl_send() {
  KV_STEP_NO=$((KV_STEP_NO + 1))
  step_id="s$KV_STEP_NO"
  printf '{"id":"%s",%s}' "$step_id" "$2" >"$KV_DRIVER_ROOT/ctl/.$1.tmp"
  mv "$KV_DRIVER_ROOT/ctl/.$1.tmp" "$KV_DRIVER_ROOT/ctl/$1.json"
}
# ctl_step TAG JSON-MEMBERS [seconds] [reports]: runs one step, its report in $R.
ctl_step() {
  ctl_send "$1" "$2"
  local reports="${4:-$KV_DRIVER_REPORTS}"
  wait_for "$reports" "\"id\":\"$step_id\"" "${3:-20}"
  R=$(grep "\"id\":\"$step_id\"" "$reports" | head -n1)
}
# send TAG CMD ARGS-JSON: hands one command to the page of TAG (its id in $step_id).
send() { ctl_send "$1" "\"cmd\":\"$2\",\"args\":$3"; }
# step TAG CMD ARGS-JSON: runs one command in the page of TAG; its report in $R.
step() { ctl_step "$1" "\"cmd\":\"$2\",\"args\":$3"; }

stop_panel_server() {
  local var="KV_SERVER_PID_${1//-/_}"
  kill "${!var}" 2>/dev/null || true
  wait "${!var}" 2>/dev/null || true
}

# start_shell NAME [args...]: the real binary, output in $KV_WORK/NAME.out/.err.
start_shell() {
  local name="$1"
  shift
  "$KV_BIN" "$@" >"$KV_WORK/$name.out" 2>"$KV_WORK/$name.err" &
  KV_PIDS+=($!)
  eval "KV_SHELL_PID_${name//-/_}=$!"
}

shell_pid() { local var="KV_SHELL_PID_${1//-/_}"; echo "${!var}"; }

# wait_for FILE PATTERN [seconds]: until a line of FILE matches the extended regex.
wait_for() {
  local file="$1" pattern="$2" seconds="${3:-20}"
  poll "$seconds" grep -Eqs -- "$pattern" "$file" || fail "timed out waiting for /$pattern/ in $file"
}

count_lines() { grep -Ec -- "$2" "$1" 2>/dev/null || true; }

# The visible X window whose _NET_WM_NAME is exactly the given title (UTF-8).
window_by_title() {
  local title="$1" seconds="${2:-20}" i w name
  for i in $(seq $((seconds * 10))); do
    for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
      name=$(xprop -id "$w" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')
      if [ -n "$name" ] && [ "$name" = "$title" ]; then echo "$w"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

# WIDTHxHEIGHT of a window's client area.
window_size() {
  xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'
}

window_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null || true; }

screenshot() { import -window root "$KV_ARTIFACTS/$1.png" 2>/dev/null || true; }

# A panel page that reports its globals before any of its own code runs.
write_report_page() {
  local file="$1" tag="${2:-load}"
  mkdir -p "$(dirname "$file")"
  cat >"$file" <<HTML
<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title>
<script>
(function () {
  var r = {tag: "$tag", href: location.href,
           panel: (typeof window.__KV_PANEL_URL === "undefined") ? null : window.__KV_PANEL_URL,
           lang: (typeof window.__KV_BOOT_LANG === "undefined") ? null : window.__KV_BOOT_LANG,
           desktop: window.__KAVIO_DESKTOP__ === true,
           bridge: window.__KAVIO_DESKTOP_BRIDGE_INSTALLED__ === true,
           guard: window.__KV_SCOPE_GUARD__ === true,
           api: typeof window.__KAVIO__ === "object"};
  fetch("/__report", {method: "POST", body: JSON.stringify(r)});
  window.addEventListener("load", function () {
    fetch("/__report", {method: "POST", body: JSON.stringify({tag: "$tag-loaded", href: location.href})});
  });
})();
</script></head>
<body><h1>Kavio panel (test)</h1></body></html>
HTML
}
