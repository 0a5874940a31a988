#include "platform/bridge_scripts.h"

namespace quillet::platform {

// The page script and the isolated world share only the DOM: events reach the page as JSON texts
// in DOM events on window.
const std::string& bridge_page_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  if (window.desktopBridge) return;
  var call = window.__quilletBridgeCall;
  delete window.__quilletBridgeCall;
  var handlers = new Map();
  var seq = 0;
  function send(cmd, args) {
    return new Promise(function (resolve, reject) {
      call(String(cmd), args === undefined ? {} : args, function (text, failure) {
        if (typeof text !== 'string') return reject(String(failure));
        var r;
        try { r = JSON.parse(text); } catch (_) { r = { ok: false, error: 'invalid reply' }; }
        if (r.ok) resolve(r.value); else reject(r.error);
      });
    });
  }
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

// Runs in the isolated world: native code hands events to the page through it.
const std::string& bridge_event_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  Object.defineProperty(window, '__quilletRelay', { value: Object.freeze({
    emit: function (text) { window.dispatchEvent(new CustomEvent('quillet:event', { detail: text })); }
  }) });
})();)JS";
  return script;
}

}  // namespace quillet::platform
