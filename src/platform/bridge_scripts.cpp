#include "platform/bridge_scripts.h"

#include <nlohmann/json.hpp>

namespace quillet::platform {

namespace {

// Puts each value in place of its @NAME@ in the script.
std::string fill(std::string script,
                 std::initializer_list<std::pair<std::string, std::string>> values) {
  for (const auto& [name, value] : values) {
    const std::string mark = "@" + name + "@";
    for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at)) {
      script.replace(at, mark.size(), value);
      at += value.size();
    }
  }
  return script;
}

std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

// The page script and the isolated world share only the DOM: events reach the page as JSON texts
// in DOM events on window.
//
// The arguments become JSON text here, with the engine's own serialiser taken before any page
// script ran. Its replacer counts what the text will at least hold (a character for each value,
// each string's and each member name's length) and stops a call that cannot fit before the text
// is made; the text made is measured again, and the extension measures its UTF-8 bytes.
const std::string& bridge_page_script() {
  static const std::string script = fill(R"JS((function () {
  'use strict';
  if (window.desktopBridge) return;
  var call = window.@ENTRY@;
  delete window.@ENTRY@;
  var stringify = JSON.stringify;
  var isArray = Array.isArray;
  var LIMIT = @LIMIT@;
  var TOO_LARGE = @TOO_LARGE@;
  var UNAVAILABLE = @UNAVAILABLE@;
  var tooLarge = {};
  var handlers = new Map();
  var seq = 0;
  function argumentsText(name, args) {
    var left = LIMIT - name.length;
    if (left < 0) throw tooLarge;
    var text = stringify(args, function (key, value) {
      var kind = typeof value;
      if (kind === 'undefined' || kind === 'function' || kind === 'symbol') return value;
      left -= (kind === 'string' ? value.length + 1 : 1) + (isArray(this) ? 0 : key.length);
      if (left < 0) throw tooLarge;
      return value;
    });
    if (text === undefined) return '';
    if (text.length > LIMIT - name.length) throw tooLarge;
    return text;
  }
  function send(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (typeof call !== 'function') return reject(UNAVAILABLE);
      // The name crosses as a C string: a NUL in it would end it early.
      var name = String(cmd);
      if (name.indexOf('\u0000') !== -1) name = name.split('\u0000').join('\ufffd');
      var text;
      try {
        text = argumentsText(name, args === undefined ? {} : args);
      } catch (e) {
        if (e === tooLarge) return reject(TOO_LARGE);
        throw e;
      }
      call(name, text, function (reply, failure) {
        if (typeof reply !== 'string') return reject(String(failure));
        var r;
        try { r = JSON.parse(reply); } catch (_) { r = { ok: false, error: 'invalid reply' }; }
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
})();)JS",
                                         {{"ENTRY", std::string(kBridgeEntryPoint)},
                                          {"LIMIT", std::to_string(kMaxCallText)},
                                          {"TOO_LARGE", js_string(kCallTooLargeMessage)},
                                          {"UNAVAILABLE", js_string(kBridgeUnavailableMessage)}});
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
