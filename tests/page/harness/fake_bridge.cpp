#include "fake_bridge.h"

namespace quillet::page_test {
namespace {

constexpr const char* kBridgeBody = R"JS(
  var calls = [];
  var violations = [];
  var inFlight = 0;
  var copy = function (value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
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
        setTimeout(function () {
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
      globalsBefore: Object.getOwnPropertyNames(window).concat(["__pageHarness"])
    }
  });
)JS";

}  // namespace

std::string fake_bridge_script(const nlohmann::json& answers) {
  return "(function () {\n  \"use strict\";\n  var answers = " + answers.dump() + ";" +
         kBridgeBody + "})();\n";
}

}  // namespace quillet::page_test
