#include "platform/bridge_scripts.h"

namespace quillet::platform {

// The page and the relay share only the DOM, so they exchange JSON texts in DOM events on window.
const std::string& bridge_page_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  if (window.desktopBridge) return;
  var pending = new Map();
  var handlers = new Map();
  var seq = 0;
  function send(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = ++seq;
      pending.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent('quillet:call', {
        detail: JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args })
      }));
    });
  }
  window.addEventListener('quillet:reply', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    var p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    var r;
    try { r = JSON.parse(m.reply); } catch (_) { r = { ok: false, error: 'invalid reply' }; }
    if (r.ok) p.resolve(r.value); else p.reject(r.error);
  });
  window.addEventListener('quillet:event', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    var payload;
    try { payload = JSON.parse(m.payload); } catch (_) { payload = m.payload; }
    m.handlers.forEach(function (id) {
      var h = handlers.get(id);
      if (h && h.event === m.event) h.fn({ event: m.event, id: id, payload: payload });
    });
  });
  var bridge = {
    invoke: function (cmd, args) { return send(cmd, args); },
    listen: function (event, fn) {
      var id = ++seq;
      handlers.set(id, { event: event, fn: fn });
      return send('plugin:event|listen', { event: event, handler: id }).then(function () {
        return function unlisten() {
          handlers.delete(id);
          return send('plugin:event|unlisten', { event: event, eventId: id });
        };
      }, function (err) { handlers.delete(id); throw err; });
    }
  };
  Object.freeze(bridge);
  Object.defineProperty(window, 'desktopBridge', { value: bridge, writable: false, configurable: false });
})();)JS";
  return script;
}

const std::string& bridge_relay_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillet;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var isTop = window.top === window;
  // JSON.stringify writes a lone surrogate as a \udXXX escape, which no strict JSON reader takes;
  // it becomes U+FFFD, so one stray string cannot break a call. An even run of backslashes before
  // the "u" is escaped backslashes followed by plain text, and stays.
  var loneSurrogate = /(\\+)u(d[89a-f][0-9a-f]{2})/g;
  function wellFormed(escape, slashes) {
    return slashes.length % 2 ? slashes.slice(1) + '\\ufffd' : escape;
  }
  function reply(id, text) {
    window.dispatchEvent(new CustomEvent('quillet:reply', { detail: JSON.stringify({ id: id, reply: text }) }));
  }
  window.addEventListener('quillet:call', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    if (typeof m.id !== 'number' || typeof m.cmd !== 'string') return;
    var request = JSON.stringify({ cmd: m.cmd, args: m.args, origin: self.origin, url: location.href, top: isTop })
      .replace(loneSurrogate, wellFormed);
    post(request).then(function (text) { reply(m.id, text); }, function (err) {
      reply(m.id, JSON.stringify({ ok: false, error: String(err && err.message ? err.message : err) }));
    });
  });
  Object.defineProperty(window, '__quilletRelay', { value: Object.freeze({
    emit: function (text) { window.dispatchEvent(new CustomEvent('quillet:event', { detail: text })); }
  }) });
})();)JS";
  return script;
}

}  // namespace quillet::platform
