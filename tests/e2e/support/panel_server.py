#!/usr/bin/env python3
"""HTTPS test server for the panel: serves a folder, logs every request, and
records what pages report to POST /__report.

    panel_server.py --root DIR --cert C --key K --log FILE --reports FILE [--port 443]
                    [--status-file FILE]

While the status file holds an HTTP status (say 503), every GET and HEAD is
answered with that status and a plain white error page, as a gateway in front
of a server that is down would; write or empty the file while the server runs
to switch.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--reports", required=True)
    ap.add_argument("--port", type=int, default=443)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--headers", default="", help="extra response headers, 'K: V;K2: V2'")
    ap.add_argument("--plain", action="store_true", help="plain http, no TLS")
    ap.add_argument("--status-file", help="while it holds a status, GET answers with it")
    args = ap.parse_args()
    lock = threading.Lock()
    extra = [h.split(":", 1) for h in args.headers.split(";") if ":" in h]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def _log(self):
            with lock, open(args.log, "a") as f:
                f.write(json.dumps({"t": time.time(), "method": self.command,
                                    "path": self.path, "host": self.headers.get("Host", "")}) + "\n")

        def _send(self, code, body, ctype="text/html; charset=utf-8"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for k, v in extra:
                self.send_header(k.strip(), v.strip())
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def _forced_status(self):
            if not args.status_file:
                return None
            try:
                with open(args.status_file) as f:
                    text = f.read().strip()
            except OSError:
                return None
            return int(text) if text else None

        def do_GET(self):
            self._log()
            forced = self._forced_status()
            if forced is not None:
                self._send(forced, b"<!doctype html><html><body style='background:#fff'>"
                           b"<h1>%d from the gateway</h1></body></html>" % forced)
                return
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if path.endswith("/"):
                path += "index.html"
            full = os.path.realpath(os.path.join(args.root, path.lstrip("/")))
            root = os.path.realpath(args.root)
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                self._send(404, b"not found", "text/plain")
                return
            ctype = "text/html; charset=utf-8"
            if full.endswith(".js"):
                ctype = "text/javascript"
            with open(full, "rb") as f:
                self._send(200, f.read(), ctype)

        do_HEAD = do_GET

        def do_POST(self):
            self._log()
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path.startswith("/__report"):
                with lock, open(args.reports, "a") as f:
                    f.write(body.decode("utf-8", "replace").replace("\n", " ") + "\n")
                self._send(204, b"", "text/plain")
            else:
                self._send(404, b"not found", "text/plain")

        def do_OPTIONS(self):
            self._log()
            self._send(204, b"", "text/plain")

    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
