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

  function message(cmd, args) {
    if (args instanceof ArrayBufferCtor) return [KEY, cmd, bytesText(new Uint8ArrayCtor(args)), 'b'];
    if (isView(args)) {
      var view = new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
      return [KEY, cmd, bytesText(view), 'b'];
    }
    var json = stringify(args === undefined ? {} : args);
    return [KEY, cmd, typeof json === 'string' ? json : '{}'];
  }

  // A reply is "o" and the JSON of the value, or "e" and the failure text.
  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var sent;
      try {
        sent = post(message(StringCtor(cmd), args));
      } catch (e) {
        reject(text(e));
        return;
      }
      then(sent, function (reply) {
        if (typeof reply !== 'string' || reply.length === 0) {
          reject('invalid reply');
        } else if (reply.charCodeAt(0) === 111) {
          try {
            resolve(parse(reply.slice(1)));
          } catch (e) {
            reject(text(e));
          }
        } else {
          reject(reply.slice(1));
        }
      }, function (e) {
        reject(text(e));
      });
    });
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

  // Called by the layer with each event for which this document listens.
  function deliver(name, payload) {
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
