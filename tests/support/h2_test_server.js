#!/usr/bin/env node
// A scriptable HTTPS server for tests that speaks HTTP/2 and, unless
// --h2-only, HTTP/1.1, chosen by ALPN as most front ends do. Listens on
// 127.0.0.1; prints "listening PORT" once it accepts connections.
//
//   h2_test_server.js --cert C --key K --log FILE [--script FILE] [--h2-only]
//
// --script FILE is a JSON object read afresh for every request, mapping a
// path to its behaviour (a path not named, or a behaviour without a body of
// its own: 200 with {"token":"a","refreshToken":"b",
// "ticket":"ticket-0123456789abcdef"}):
//   {"status": 200, "json": {...}} or {"status": 200, "body": "text"}
//   {"headers": {"name": "value"}}        extra reply headers
//   {"gzip": true}                        the body gzip-compressed, with its
//                                         content-encoding, asked for or not
//   {"body_bytes": N}                     a body of N bytes of "x"
//   {"pad_to": N}                         the JSON reply with a "pad" member
//                                         that makes it N bytes long
//   {"mode": "hold-head"}                 take the request, never answer
//   {"mode": "trickle-head"}              start the head, then add to it every
//                                         500 ms and never end it (HTTP/1.1:
//                                         header lines; HTTP/2: 103 heads)
//   {"mode": "hold-body"}                 the head and half the body, then hold
// Nothing is ever closed by the server while a request is held.
//
// --log FILE gets one JSON line per TLS handshake ({"handshake": N}) and per
// request ({"connection": N, "protocol": "1.1"|"2.0", "method", "path",
// "headers", "body"}), written before the answer.
'use strict';

const fs = require('fs');
const http2 = require('http2');
const zlib = require('zlib');

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

const logFile = option('--log');
const scriptFile = option('--script');
let handshakes = 0;

function log(entry) {
  fs.appendFileSync(logFile, JSON.stringify(entry) + '\n');
}

const DEFAULT_JSON = {token: 'a', refreshToken: 'b', ticket: 'ticket-0123456789abcdef'};

function behaviour(path) {
  let b = {};
  try {
    const script = JSON.parse(fs.readFileSync(scriptFile, 'utf8'));
    if (script[path]) b = script[path];
  } catch (e) {
    // no script, or one being replaced: the default
  }
  if (!('json' in b) && !('body' in b) && !('body_bytes' in b)) b.json = DEFAULT_JSON;
  return b;
}

function payloadOf(b) {
  if (b.body_bytes) return Buffer.alloc(b.body_bytes, 'x');
  if (b.pad_to) {
    const bare = JSON.stringify(Object.assign({}, b.json, {pad: ''}));
    return Buffer.from(bare.slice(0, -2) + 'x'.repeat(b.pad_to - bare.length) + '"}', 'utf8');
  }
  const text = 'json' in b ? JSON.stringify(b.json) : b.body || '';
  return Buffer.from(text, 'utf8');
}

const held = [];

function trickleHttp1(req) {
  const socket = req.socket;
  socket.write('HTTP/1.1 200 OK\r\n');
  let n = 0;
  held.push(setInterval(() => socket.write(`x-trickle-${n++}: ${'y'.repeat(8)}\r\n`), 500));
}

function trickleHttp2(stream) {
  held.push(setInterval(() => stream.additionalHeaders({':status': 103, 'x-trickle': 'y'}), 500));
}

function answer(req, res, body) {
  const protocol = req.httpVersion;
  const b = behaviour(req.url.split('?')[0]);
  log({
    connection: req.socket.kavioConnection,
    protocol,
    method: req.method,
    path: req.url,
    headers: req.headers,
    body,
  });
  const mode = b.mode || 'reply';
  if (mode === 'hold-head') return;
  if (mode === 'trickle-head') {
    if (protocol === '2.0') trickleHttp2(req.stream);
    else trickleHttp1(req);
    return;
  }
  let payload = payloadOf(b);
  const headers = Object.assign({'content-type': 'application/json'}, b.headers || {});
  if (b.gzip) {
    payload = zlib.gzipSync(payload);
    headers['content-encoding'] = 'gzip';
  }
  const status = b.status || 200;
  if (status !== 204 && status !== 304) headers['content-length'] = String(payload.length);
  res.writeHead(status, headers);
  if (mode === 'hold-body') {
    res.write(payload.subarray(0, Math.max(1, payload.length >> 1)));
    return;
  }
  res.end(status === 204 || status === 304 ? undefined : payload);
}

const server = http2.createSecureServer(
  {
    cert: fs.readFileSync(option('--cert')),
    key: fs.readFileSync(option('--key')),
    allowHTTP1: !process.argv.includes('--h2-only'),
  },
  (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => answer(req, res, Buffer.concat(chunks).toString('utf8')));
  },
);
server.on('secureConnection', (socket) => {
  socket.kavioConnection = ++handshakes;
  log({handshake: handshakes});
});
// HTTP/2 requests see the session's socket through a proxy object; give it
// the connection number too.
server.on('session', (session) => {
  session.socket.kavioConnection = session.socket.kavioConnection || handshakes;
});
server.on('sessionError', () => {});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
// Ends with the test that started it, when that test dies without SIGTERM.
setInterval(() => {
  if (process.ppid === 1) process.exit(0);
}, 1000);
