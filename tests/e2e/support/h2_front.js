#!/usr/bin/env node
// An HTTPS front end that offers HTTP/2 and HTTP/1.1 by ALPN, as most front
// ends do, in front of the sign-in test server:
//
//   h2_front.js --cert C --key K --ca CA --port 443 --upstream PORT --log FILE
//               [--script FILE]
//
// Every request is passed on to https://127.0.0.1:UPSTREAM (HTTP/1.1, the
// Host kept) and its answer passed back, except for a path that --script
// FILE (read afresh per request) maps to {"mode": "hold-head"}: that request
// is taken and never answered, and its connection stays open. Each request
// is logged to --log as {"t", "protocol", "method", "path"} before anything
// else happens to it. Prints "ready" once it listens.
'use strict';

const fs = require('fs');
const http2 = require('http2');
const https = require('https');

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

const upstream = Number(option('--upstream'));
const ca = fs.readFileSync(option('--ca'));
const logFile = option('--log');
const scriptFile = option('--script');

function scripted(path) {
  try {
    return JSON.parse(fs.readFileSync(scriptFile, 'utf8'))[path] || {};
  } catch (e) {
    return {};
  }
}

// Hop-by-hop headers, and HTTP/2's own, stay on their side.
const LOCAL = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'host']);

function pass(req, res) {
  const path = req.url.split('?')[0];
  fs.appendFileSync(
    logFile,
    JSON.stringify({t: Date.now() / 1000, protocol: req.httpVersion, method: req.method, path}) +
      '\n',
  );
  if (scripted(path).mode === 'hold-head') return;
  const headers = {};
  for (const [name, value] of Object.entries(req.headers)) {
    if (!name.startsWith(':') && !LOCAL.has(name)) headers[name] = value;
  }
  headers.host = req.headers[':authority'] || req.headers.host;
  const out = https.request(
    {host: '127.0.0.1', port: upstream, method: req.method, path: req.url, headers, ca,
     servername: headers.host.split(':')[0]},
    (answer) => {
      const back = {};
      for (const [name, value] of Object.entries(answer.headers)) {
        if (!LOCAL.has(name)) back[name] = value;
      }
      res.writeHead(answer.statusCode, back);
      answer.pipe(res);
    },
  );
  out.on('error', () => {
    if (!res.headersSent) res.writeHead(502);
    res.end();
  });
  req.pipe(out);
}

const server = http2.createSecureServer(
  {cert: fs.readFileSync(option('--cert')), key: fs.readFileSync(option('--key')), allowHTTP1: true},
  pass,
);
server.on('sessionError', () => {});
server.on('tlsClientError', () => {});
server.listen(Number(option('--port')), '127.0.0.1', () => process.stdout.write('ready\n'));
process.on('SIGTERM', () => process.exit(0));
