/*
 * Builds the test bridge script. The answers JSON is placed in a strict-mode function ahead of a
 * fixed body. The body swaps setTimeout for a manual clock, records calls and policy violations,
 * and answers invoke calls from per-command queues.
 */
#include "fake_bridge.h"

namespace quillet::page_test {
namespace {

// Answers resolve through the real setTimeout saved before the override, so they arrive without
// moving the harness clock; inFlight counts those whose zero-delay timer has not fired. advance
// runs due timers earliest first, also ones added while it runs. For example, with now 0 and
// timers at 100 and 30, advance(50) runs the 30 one and leaves now at 50 with one timer.
constexpr const char* kBridgeBody = R"JS(
  var calls = [];
  var violations = [];
  var inFlight = 0;
  var copy = function (value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  };
  // The page's timers run on a clock of the harness's own, which only the "advance" step moves.
  var realSetTimeout = window.setTimeout.bind(window);
  var clock = { now: 0, next: 1, timers: [] };
  window.setTimeout = function (fn, ms) {
    var id = clock.next++;
    clock.timers.push({ id: id, at: clock.now + (Number(ms) || 0), fn: fn });
    return id;
  };
  window.clearTimeout = function (id) {
    clock.timers = clock.timers.filter(function (timer) { return timer.id !== id; });
  };
  var advance = function (ms) {
    var until = clock.now + ms;
    for (;;) {
      var due = null;
      clock.timers.forEach(function (timer) {
        if (timer.at <= until && (due === null || timer.at < due.at)) due = timer;
      });
      if (due === null) break;
      clock.timers.splice(clock.timers.indexOf(due), 1);
      clock.now = due.at;
      due.fn();
    }
    clock.now = until;
    return clock.timers.length;
  };
  document.addEventListener("securitypolicyviolation", function (event) {
    violations.push(event.violatedDirective + " " + event.blockedURI);
  }, true);
  window.desktopBridge = {
    invoke: function (command, args) {
      calls.push({ command: command, args: copy(args) });
      var queue = Object.prototype.hasOwnProperty.call(answers, command) ? answers[command] : [];
      var answer = queue.shift();
      if (answer === undefined) return new Promise(function () {});
      inFlight++;
      return new Promise(function (resolve, reject) {
        realSetTimeout(function () {
          inFlight--;
          if (Object.prototype.hasOwnProperty.call(answer, "err")) reject(answer.err);
          else resolve(copy(answer.ok));
        }, 0);
      });
    },
    listen: function () {
      return Promise.resolve(function () {});
    }
  };
  Object.defineProperty(window, "__pageHarness", {
    value: {
      calls: calls,
      violations: violations,
      inFlight: function () { return inFlight; },
      advance: advance,
      timers: function () {
        return clock.timers.map(function (timer) { return timer.at - clock.now; });
      },
      globalsBefore: Object.getOwnPropertyNames(window).concat(["__pageHarness"])
    }
  });
)JS";

}  // namespace

// dump() writes answers as a literal that the body reads through the variable answers; the
// trailing "})();" runs the whole function at once.
std::string fake_bridge_script(const nlohmann::json& answers) {
  return "(function () {\n  \"use strict\";\n  var answers = " + answers.dump() + ";" +
         kBridgeBody + "})();\n";
}

}  // namespace quillet::page_test
