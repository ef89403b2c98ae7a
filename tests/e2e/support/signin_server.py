#!/usr/bin/env python3
"""HTTPS test server for the sign-in end-to-end tests: the panel pages and the
sign-in API on one origin, as the real panel server has them.

    signin_server.py --root DIR --cert C --key K --log FILE --reports FILE
                     --lock-dir DIR [--script FILE] [--port 443]

GET serves files under --root for any host (a folder path serves its
index.html). POST /__report appends the body to --reports. GET /__next?tag=T
hands out the step file DIR/ctl/T.json once (204 when there is none).

The sign-in API answers a working sign-in by default; --script FILE, read
afresh for every request, maps a path to {"status": N, "json": {...}} or
{"status": N, "body": "text"}. GET /api/sso/session redirects to its "next"
(scripted {"reset": true}: the connection is dropped without a reply).
Every API request is logged to --log as one JSON line with its path, query,
body, authorization header, whether --lock-dir held device.lock meanwhile,
and the number of the TLS connection it came on (connections are numbered
as they are accepted; API replies keep the connection open).
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
COUNT = [0]
CONNECTIONS = [0]


def default_reply(path):
    with LOCK:
        COUNT[0] += 1
        n = COUNT[0]
    if path == "/api/auth/refresh":
        return {"status": 200, "json": {"token": "access-%d" % n,
                                        "refreshToken": "rotated-refresh-token-%d" % n}}
    if path == "/api/sso/ticket":
        return {"status": 200, "json": {"ticket": "ticket-0123456789/%d" % n}}
    if path == "/api/sso/client-session":
        return {"status": 200, "json": {"user": {"id": "user-1"}, "token": "access-cs-%d" % n,
                                        "refreshToken": "session-refresh-token-%d" % n}}
    if path == "/api/auth/logout":
        return {"status": 200, "json": {"ok": True}}
    return {"status": 404, "body": "not found"}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--root", "--cert", "--key", "--log", "--reports", "--lock-dir"):
        ap.add_argument(name, required=True)
    ap.add_argument("--script")
    ap.add_argument("--port", type=int, default=443)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def setup(self):
            super().setup()
            with LOCK:
                CONNECTIONS[0] += 1
                self.connection_number = CONNECTIONS[0]

        def send(self, code, body=b"", ctype="text/plain", headers=()):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def log_api(self, url, body):
            entry = {"t": time.time(), "method": self.command, "path": url.path,
                     "query": url.query, "host": self.headers.get("Host", ""),
                     "body": body.decode("utf-8", "replace"),
                     "authorization": self.headers.get("authorization", ""),
                     "lock": os.path.exists(os.path.join(args.lock_dir, "device.lock")),
                     "connection": self.connection_number}
            with LOCK, open(args.log, "a") as f:
                f.write(json.dumps(entry) + "\n")

        def scripted(self, path):
            if args.script:
                try:
                    with open(args.script) as f:
                        script = json.load(f)
                    if path in script:
                        return script[path]
                except (OSError, ValueError):
                    pass
            return default_reply(path)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/api/sso/session":
                self.log_api(url, b"")
                if self.scripted(url.path).get("reset"):
                    self.close_connection = True
                    self.connection.close()
                    return
                nxt = urllib.parse.parse_qs(url.query).get("next", ["/"])[0]
                self.send(302, headers=[("Location", nxt)])
                return
            if url.path == "/__next":
                tag = urllib.parse.parse_qs(url.query).get("tag", ["main"])[0]
                step = os.path.join(args.root, "ctl", os.path.basename(tag) + ".json")
                with LOCK:
                    try:
                        with open(step, "rb") as f:
                            body = f.read()
                        os.remove(step)
                    except OSError:
                        body = None
                if body is None:
                    self.send(204)
                else:
                    self.send(200, body, "application/json")
                return
            path = url.path + ("index.html" if url.path.endswith("/") else "")
            root = os.path.realpath(args.root)
            full = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if os.path.isdir(full):
                full = os.path.join(full, "index.html")
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                self.send(404, b"not found")
                return
            with open(full, "rb") as f:
                self.send(200, f.read(), "text/html; charset=utf-8")

        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
            if url.path == "/__report":
                with LOCK, open(args.reports, "a") as f:
                    f.write(body.decode("utf-8", "replace").replace("\n", " ") + "\n")
                self.send(204)
                return
            self.log_api(url, body)
            reply = self.scripted(url.path)
            if "json" in reply:
                payload = json.dumps(reply["json"], separators=(",", ":")).encode()
            else:
                payload = reply.get("body", "").encode()
            self.send(reply.get("status", 200), payload, "application/json")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
