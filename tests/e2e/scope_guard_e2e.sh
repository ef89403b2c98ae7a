#!/usr/bin/env bash
# The scope guard in window "main": the launcher entry page of the panel host is
# sent back to the panel at most three times within 15 s; with session storage
# full, the "kvb" parameter in the address limits it to two.
source "$KV_SUPPORT/lib.sh"
www="$KV_WORK/www"
mkdir -p "$www/app"
export LANG=C.UTF-8 LC_ALL= LANGUAGE= KAVIO_SHARED_SIGNIN=0

# The panel goes to the launcher page each time it loads (carrying any kvb it
# has, like a launcher link would); with ?fill it first fills session storage.
cat >"$www/app/authenticator" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><script>
var q = new URLSearchParams(location.search);
fetch("/__report", {method: "POST", body: JSON.stringify({tag: "panel", href: location.href})});
if (q.has("fill")) {
  // Fill it to the last byte: halve the chunk each time the store refuses.
  var size = 1 << 16, i = 0;
  while (size >= 1) {
    try { sessionStorage.setItem("j" + i++, new Array(size + 1).join("x")); }
    catch (e) { size = size >> 1; }
  }
}
setTimeout(function () {
  location.href = q.has("kvb") ? "/?kvb=" + q.get("kvb") : "/";
}, 200);
</script></head><body>panel</body></html>
HTML
cat >"$www/index.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><script>
window.addEventListener("load", function () {
  fetch("/__report", {method: "POST", body: JSON.stringify({tag: "launcher", href: location.href})});
});
</script></head><body>launcher</body></html>
HTML
start_panel_server panel "$www"

note "session storage: three bounces, then the launcher stays"
start_shell main "https://$KV_PANEL_HOST/app/authenticator?standalone=1"
wait_for "$KV_WORK/panel.reports" '"tag":"launcher"' 30
sleep 2
panels=$(count_lines "$KV_WORK/panel.reports" '"tag":"panel"')
launchers=$(count_lines "$KV_WORK/panel.reports" '"tag":"launcher"')
[ "$panels" -eq 4 ] && [ "$launchers" -eq 1 ] || fail "expected 4 panel loads and 1 launcher load, got $panels and $launchers"
kill "$(shell_pid main)"; wait "$(shell_pid main)" 2>/dev/null || true

note "session storage full: kvb=1, kvb=2, then the launcher stays"
: >"$KV_WORK/panel.reports"
start_shell full "https://$KV_PANEL_HOST/app/authenticator?fill"
wait_for "$KV_WORK/panel.reports" '"tag":"launcher"' 30
sleep 2
python3 - "$KV_WORK/panel.reports" "$KV_PANEL_HOST" <<'PY' || fail "kvb fallback: $(cat "$KV_WORK/panel.reports")"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
host = sys.argv[2]
panels = [r["href"] for r in rows if r["tag"] == "panel"]
launchers = [r["href"] for r in rows if r["tag"] == "launcher"]
base = f"https://{host}/app/authenticator?fill"
assert panels == [base, base + "=&kvb=1", base + "=&kvb=2"], panels
assert launchers == [f"https://{host}/?kvb=2"], launchers
PY
echo "PASS"
