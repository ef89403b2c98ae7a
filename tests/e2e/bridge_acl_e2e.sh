#!/usr/bin/env bash
# The command bridge with the real binary: a panel page calling commands, a
# foreign iframe, a forged key-less message, a window labelled "kavio-game", and
# window "main" on foreign, deeper, bare, http and non-default-port origins.
source "$KV_SUPPORT/lib.sh"
here="$(cd "$(dirname "$KV_TEST_SCRIPT")" && pwd)"
www="$KV_WORK/www"
mkdir -p "$www/app"
cp "$here/pages/probe.js" "$here/pages/top.html" "$here/pages/frame.html" "$www/"
cp "$here/pages/panel.html" "$www/app/authenticator"
export LANG=C.UTF-8 LC_ALL= LANGUAGE= KAVIO_SHARED_SIGNIN=0

start_panel_server panel "$www"
start_panel_server alt "$www" --port 8443
start_panel_server plain "$www" --port 80 --plain

d="$KV_MAKER_DOMAIN"
# The chain window "main" walks (foreign, deep, bare, http, port, second): each
# page goes on to its "next" parameter, the rest of the chain.
quote() { python3 -c 'import urllib.parse,sys; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
chain="https://$KV_SECOND_HOST/top.html?tag=second"
for hop in "https://$KV_PANEL_HOST:8443/top.html?tag=port" "http://$KV_PANEL_HOST/top.html?tag=http" \
    "https://$d/top.html?tag=bare" "https://deep.sub.$d/top.html?tag=deep" \
    "https://foreign.example/top.html?tag=foreign"; do
  chain="$hop&next=$(quote "$chain")"
done

start_shell main
wait_for "$KV_WORK/panel.reports" '"tag":"panel"' 30
wait_for "$KV_WORK/panel.reports" '"tag":"forged"' 10
wait_for "$KV_WORK/panel.reports" '"tag":"frame"' 10
wait_for "$KV_WORK/panel.reports" '"tag":"event"' 10
screenshot bridge-panel

# A further window with the default label "kavio-game", on a panel page.
# Drive window "main" from its own page: open the game window, then walk the chain.
cat >"$www/app/driver" <<HTML
<!doctype html><html><head><script>
__KAVIO__.core.invoke("kavio_open_window", {url: "https://$KV_PANEL_HOST/top.html?tag=game"}).then(
  function (v) { fetch("/__report", {method: "POST", body: JSON.stringify({tag: "opened", v: v})}); },
  function (e) { fetch("/__report", {method: "POST", body: JSON.stringify({tag: "opened", e: String(e)})}); });
setTimeout(function () { location.href = "$chain"; }, 1500);
</script></head><body>driver</body></html>
HTML
kill "$(shell_pid main)"; wait "$(shell_pid main)" 2>/dev/null || true
start_shell driver "https://$KV_PANEL_HOST/app/driver"
wait_for "$KV_WORK/panel.reports" '"tag":"opened"' 30
wait_for "$KV_WORK/panel.reports" '"tag":"game"' 20
wait_for "$KV_WORK/panel.reports" '"tag":"second"' 40
cat "$KV_WORK/panel.reports" "$KV_WORK/alt.reports" "$KV_WORK/plain.reports" >"$KV_WORK/all.reports"

python3 - "$KV_WORK/all.reports" <<'PY' || fail "bridge outcomes"
import json, sys
reports = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if line:
        r = json.loads(line)
        reports.setdefault(r["tag"], r)
def res(tag, name):
    return reports[tag]["results"][name]
acl = lambda c: {"err": f"Command {c} not allowed by ACL"}
nf = lambda c: {"err": f"Command {c} not found"}
errors = []
def check(what, got, want):
    if got != want:
        errors.append(f"{what}: got {got!r}, want {want!r}")
check("ready", res("panel", "ready"), {"ok": None})
check("gate", res("panel", "gate"), {"ok": None})
check("meko", res("panel", "meko"), nf("meko_devtools"))
check("case", res("panel", "case"), acl("tts_Stop"))
check("blank", res("panel", "blank"), acl("tts_stop "))
check("prefix", res("panel", "prefix"), acl("kavio_gate"))
check("framework", res("panel", "framework"), nf("plugin:app|version"))
for name, arg in (("speak_no_text", "text"), ("total_negative", "total"), ("total_fraction", "total"), ("bad_op", None)):
    r = res("panel", name)
    if name == "bad_op":
        check(name, r, {"err": "kavio_window_ctl: unknown op"})
    elif "err" not in r or arg not in r["err"]:
        errors.append(f"{name}: {r!r} should be an argument error naming {arg}")
check("state", res("panel", "state"), {"ok": {"signed_in": False}})
if not reports["forged"]["outcome"].startswith("rejected"):
    errors.append(f"forged message: {reports['forged']}")
f = reports["frame"]
if f["api"] != "undefined" or f["parent"] != "blocked" or f["forged"].startswith("resolved:o"):
    errors.append(f"foreign frame: {f}")
check("event", reports["event"]["payload"], {"a": 1})
check("opened", reports["opened"].get("v", reports["opened"]), None)
check("game", res("game", "tts_available"), acl("tts_available"))
check("game listen", res("game", "listen"), acl("plugin:event|listen"))
for tag in ("foreign", "bare", "http", "port"):
    check(tag, res(tag, "tts_available"), acl("tts_available"))
for tag in ("deep", "second"):
    r = res(tag, "tts_available")
    if "ok" not in r:
        errors.append(f"{tag}: {r!r} should pass the check")
    check(tag + " listen", "ok" in res(tag, "listen"), True)
if errors:
    print("\n".join(errors)); sys.exit(1)
PY
echo "PASS"
