// Page-side API of the shell's webview layer: window.__KAVIO__.
//
//   __KAVIO__.core.invoke(cmd, args)       -> Promise of the reply (rejects with its text)
//   __KAVIO__.event.listen(name, handler)  -> Promise of an unlisten function
//   __KAVIO__.event.emit(name, payload)    -> Promise
//   __KAVIO__.event.emitTo(label, name, payload) -> Promise
//
// The layer puts this script into the main frame of every page at document
// start, before the page's own scripts, with the per-run invoke key filled in.
// The key stays in this closure; no function handed to the page holds it as
// text, and strict mode keeps callers from walking up to this scope.
(function () {
  'use strict';
  var KEY = '__KAVIO_INVOKE_KEY__';
  var w = window;
  if (w.__KAVIO__ && w.__KAVIO__.__installed) return;
  var channel = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.kavio;
  if (!channel) return;
  // Captured before any page script can replace them.
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var PromiseCtor = Promise;
  var promiseThen = Promise.prototype.then;
  var callFn = Function.prototype.call;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var create = Object.create;
  var StringCtor = String;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8ArrayCtor = Uint8Array;
  // The origin of the document this copy of the script belongs to. Calls carry
  // it, so that a call a document sent just before the window moved on to the
  // next document is not taken for one of the next document's.
  var ORIGIN = StringCtor(w.location.origin);

  function then(promise, ok, fail) {
    return callFn.call(promiseThen, promise, ok, fail);
  }

  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return StringCtor(e);
  }

  var fromCharCode = String.fromCharCode;
  var apply = Function.prototype.apply;

  // Raw bytes travel as a string of the code points 0 to 255.
  function bytesText(view) {
    var out = '';
    for (var i = 0; i < view.length; i += 8192) {
      out += callFn.call(apply, fromCharCode, null, view.subarray(i, i + 8192));
    }
    return out;
  }

  var getPrototypeOf = Object.getPrototypeOf;
  var objectProto = Object.prototype;

  // Long texts are cloned as they are rather than written out as JSON. Only
  // flat arguments go that way: WebKit drops a cloned message nested some
  // ten thousands of levels deep without an answer, while a JSON text of any
  // depth is answered (or refused by the encoder, as a text).
  var CLONE_FROM = 65536;

  function flatWithLongText(args) {
    var long = false;
    for (var k in args) {
      var v = args[k];
      if (v !== null && (typeof v === 'object' || typeof v === 'function')) return false;
      if (typeof v === 'string' && v.length >= CLONE_FROM) long = true;
    }
    return long;
  }

  // A call is its head (key, body kind, command length, ":", command, origin
  // length, ":", origin) followed by its body as text: JSON ("j") or raw bytes
  // as a byte string ("b"); or [head, object] for a plain object of named
  // arguments with a long text ("o").
  function message(cmd, args, asJson) {
    var head = KEY;
    var tail = cmd.length + ':' + cmd + ORIGIN.length + ':' + ORIGIN;
    if (args instanceof ArrayBufferCtor) return head + 'b' + tail + bytesText(new Uint8ArrayCtor(args));
    if (isView(args)) {
      var view = new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
      return head + 'b' + tail + bytesText(view);
    }
    if (args === undefined) return head + 'j' + tail + '{}';
    if (!asJson && args !== null && typeof args === 'object' && typeof args.toJSON !== 'function') {
      var proto = getPrototypeOf(args);
      if ((proto === objectProto || proto === null) && flatWithLongText(args)) {
        return [head + 'o' + tail, args];
      }
    }
    var json = stringify(args);
    return head + 'j' + tail + (typeof json === 'string' ? json : '{}');
  }

  function send(cmd, args) {
    try {
      return post(message(cmd, args, false));
    } catch (e) {
      // Values that cannot be cloned (functions, for example) go as JSON.
      return post(message(cmd, args, true));
    }
  }

  // A reply arrives as the message's failure text: U+0001, then "o" and the
  // JSON of the value, or "e" and the failure text. Anything else is a
  // failure of the channel itself.
  function settle(e) {
    var reply = e && e.message;
    if (typeof reply !== 'string' || reply.charCodeAt(0) !== 1) throw text(e);
    if (reply.charCodeAt(1) !== 111) throw reply.slice(2);
    return reply === '\u0001onull' ? null : parse(reply.slice(2));
  }

  function unexpected() {
    throw 'invalid reply';
  }

  function invoke(cmd, args) {
    var sent;
    try {
      sent = send(StringCtor(cmd), args);
    } catch (e) {
      return PromiseCtor.reject(text(e));
    }
    return then(sent, unexpected, settle);
  }

  var handlers = create(null);
  var nextId = 1;

  function unlistenFn(name, id) {
    return function () {
      if (!(id in handlers)) return PromiseCtor.resolve();
      delete handlers[id];
      return invoke('plugin:event|unlisten', { event: name, eventId: id });
    };
  }

  function listen(name, handler) {
    var id = nextId++;
    handlers[id] = { name: StringCtor(name), handler: handler };
    return then(invoke('plugin:event|listen', { event: StringCtor(name), handler: id }),
      function () { return unlistenFn(StringCtor(name), id); },
      function (e) { delete handlers[id]; throw e; });
  }

  function emit(name, payload) {
    return invoke('plugin:event|emit', { event: name, payload: payload });
  }

  function emitTo(target, name, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: name, payload: payload });
  }

  // Called by the layer with each event for which this document listens,
  // with the payload as JSON text.
  function deliver(name, json) {
    var payload = parse(json);
    for (var id in handlers) {
      var entry = handlers[id];
      if (entry.name !== name) continue;
      try {
        entry.handler({ event: name, id: +id, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    }
  }

  defineProperty(w, '__KAVIO_EVENT__', { value: deliver });
  w.__KAVIO__ = freeze({
    __installed: true,
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, emit: emit, emitTo: emitTo }),
  });
})();
