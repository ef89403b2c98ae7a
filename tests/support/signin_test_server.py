#!/usr/bin/env python3
"""A scriptable HTTPS stand-in for the panel server's sign-in API, for tests.

Listens on 127.0.0.1 only. Prints "listening PORT" on standard output once it
accepts connections (and writes PORT to --port-file when given).

Routes: POST /api/auth/refresh, /api/auth/logout, /api/sso/ticket,
/api/sso/client-session answer a working sign-in by default; GET
/api/sso/session redirects to its "next" parameter; anything else is 404.

--script FILE is a JSON object read afresh for every request, mapping a path
to its behaviour (missing file or path: the default):
  {"status": 200, "json": {...}}           a JSON reply
  {"status": 200, "body": "text"}          a reply with this exact body
  {"content_type": "text/plain"}           the reply's content type
  {"delay_ms": 500}                        wait before answering
  {"mode": "no-head", "hold_ms": 30000}    read the request, never answer
  {"mode": "stall-body", "hold_ms": 30000} send the head and part of the body, then stall
  {"mode": "reset"}                        read the request, then reset the connection
  {"mode": "close-mid-body"}               send the head and part of the body, then close

--log FILE gets one JSON object per request, written before the answer:
  {"method", "path", "query", "headers" (lower-case names), "body"}.
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

from exit_with_parent import exit_with_parent

LOG_LOCK = threading.Lock()
COUNTER_LOCK = threading.Lock()
COUNTER = [0]


def next_number():
    with COUNTER_LOCK:
        COUNTER[0] += 1
        return COUNTER[0]


def default_behaviour(path):
    n = next_number()
    if path == "/api/auth/refresh":
        return {"status": 200, "json": {"token": "access-%d" % n,
                                        "refreshToken": "rotated-refresh-token-%d" % n}}
    if path == "/api/sso/ticket":
        return {"status": 200, "json": {"ticket": "ticket-0123456789-%d" % n}}
    if path == "/api/sso/client-session":
        return {"status": 200, "json": {"user": {"id": "user-1"}, "token": "access-cs-%d" % n,
                                        "refreshToken": "session-refresh-token-%d" % n}}
    if path == "/api/auth/logout":
        return {"status": 200, "json": {"ok": True}}
    return {"status": 404, "json": {"error": "not found"}}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "kavio-test-signin"
    sys_version = ""

    def setup(self):
        self.request.settimeout(60)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def behaviour(self, path):
        script = {}
        if self.server.script:
            try:
                with open(self.server.script, encoding="utf-8") as f:
                    script = json.load(f)
            except (OSError, ValueError):
                script = {}
        if path in script:
            return script[path]
        if path == "/api/sso/session" and self.command == "GET":
            return {"mode": "redirect-next"}
        return default_behaviour(path)

    def record(self, path, query, body):
        if not self.server.log:
            return
        entry = {"method": self.command, "path": path, "query": query,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace")}
        with LOG_LOCK, open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, sort_keys=True) + "\n")
            f.flush()

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(url.path, url.query, body)
        b = self.behaviour(url.path)
        if b.get("delay_ms"):
            time.sleep(b["delay_ms"] / 1000.0)
        mode = b.get("mode", "reply")
        if mode == "no-head":
            time.sleep(b.get("hold_ms", 30000) / 1000.0)
            self.close_connection = True
            return
        if mode == "reset":
            raw = self.request
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            os.close(raw.detach())
            return
        if mode == "redirect-next":
            nxt = urllib.parse.parse_qs(url.query).get("next", ["/"])[0]
            self.send_response(302)
            self.send_header("location", nxt)
            self.send_header("content-length", "0")
            self.send_header("connection", "close")
            self.end_headers()
            return
        if "json" in b:
            payload = json.dumps(b["json"], separators=(",", ":")).encode("utf-8")
        else:
            payload = b.get("body", "").encode("utf-8")
        self.send_response(b.get("status", 200))
        self.send_header("content-type", b.get("content_type", "application/json"))
        self.send_header("content-length", str(len(payload)))
        self.send_header("connection", "close")
        self.end_headers()
        if mode in ("stall-body", "close-mid-body"):
            part = max(1, len(payload) // 2)
            self.wfile.write(payload[:part])
            self.wfile.flush()
            if mode == "stall-body":
                time.sleep(b.get("hold_ms", 30000) / 1000.0)
            self.close_connection = True
            return
        self.wfile.write(payload)
        self.wfile.flush()
        self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any
    do_DELETE = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # handshake failures and client aborts are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--script")
    ap.add_argument("--log")
    ap.add_argument("--port-file")
    args = ap.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server.tls = tls
    server.script = args.script
    server.log = args.log
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("listening %d" % port, flush=True)

    exit_with_parent()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
