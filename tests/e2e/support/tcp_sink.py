#!/usr/bin/env python3
"""A listener that accepts connections and closes them at once, logging each
accept: a panel server that is "down" in a way that can still be counted.

    tcp_sink.py --log FILE [--port 443] [--tls CERT KEY]

With --tls it completes a TLS handshake first (for an untrusted certificate).
"""
import argparse
import socket
import ssl
import time

ap = argparse.ArgumentParser()
ap.add_argument("--log", required=True)
ap.add_argument("--port", type=int, default=443)
ap.add_argument("--tls", nargs=2)
args = ap.parse_args()
ctx = None
if args.tls:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.tls[0], args.tls[1])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", args.port))
s.listen(64)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    with open(args.log, "a") as f:
        f.write(f"{time.time()}\n")
    if ctx:
        try:
            ctx.wrap_socket(c, server_side=True).close()
        except Exception:
            pass
    c.close()
