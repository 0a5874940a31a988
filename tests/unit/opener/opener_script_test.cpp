// The opener's page script in JavaScriptCore, against a stand-in for the few DOM pieces it uses:
// window.addEventListener, document.querySelector('base[target]'), anchor elements and click
// events. Each case dispatches one click and reports whether it was taken and what was invoked.
#include <jsc/jsc.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/glib_handles.h"
#include "platform/plugins/opener/opener_script.h"

namespace opener = quillet::platform::opener;

namespace {

template <class T>
using Ref = quillet::platform::GObjectPtr<T>;

constexpr const char* kStandInDom = R"js(
var listeners = [];
var calls = [];
var baseTarget = null;
class HTMLAnchorElement {
  constructor(attrs) { this.attrs = attrs; }
  hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attrs, name); }
  getAttribute(name) { return this.hasAttribute(name) ? this.attrs[name] : null; }
  get href() { return this.attrs.href; }
  get protocol() { return this.attrs.href.slice(0, this.attrs.href.indexOf(':') + 1); }
}
class HTMLAreaElement extends HTMLAnchorElement {}
var window = globalThis;
window.addEventListener = function (type, fn, capture) {
  listeners.push({ type: type, fn: fn, capture: capture });
};
var document = {
  querySelector: function (selector) {
    if (selector !== 'base[target]' || baseTarget === null) return null;
    return { getAttribute: function () { return baseTarget; } };
  }
};
var bridge = {
  invoke: function (cmd, args) { calls.push(cmd + ' ' + args.url); return Promise.resolve(); }
};
window.desktopBridge = bridge;
function click(spec) {
  baseTarget = spec.base === undefined ? null : spec.base;
  window.desktopBridge = spec.noBridge ? undefined : bridge;
  var link = spec.attrs ? new (spec.area ? HTMLAreaElement : HTMLAnchorElement)(spec.attrs) : null;
  var prevented = false;
  var event = {
    type: 'click', button: spec.button || 0, ctrlKey: !!spec.ctrl, shiftKey: !!spec.shift,
    metaKey: !!spec.meta, altKey: !!spec.alt,
    composedPath: function () { return link ? [{ inner: true }, link, { body: true }] : [{}]; },
    preventDefault: function () { prevented = true; }
  };
  listeners.forEach(function (l) { if (l.type === 'click') l.fn(event); });
  return (prevented ? 'taken' : 'left') + (calls.length ? ' ' + calls.splice(0).join(',') : '');
}
)js";

class OpenerScript : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reset(jsc_context_new());
    evaluate(kStandInDom);
    const std::string script(opener::opener_script());
    evaluate(script);
  }

  std::string evaluate(const std::string& code) {
    Ref<JSCValue> value(
        jsc_context_evaluate(context_.get(), code.c_str(), static_cast<gssize>(code.size())));
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << jsc_exception_report(exception);
      jsc_context_clear_exception(context_.get());
      return {};
    }
    const quillet::platform::GCharPtr text(jsc_value_to_string(value.get()));
    return text.get();
  }

  Ref<JSCContext> context_;
};

TEST_F(OpenerScript, InstallsOneCapturingClickListenerOnWindow) {
  EXPECT_EQ(evaluate("listeners.length + ' ' + listeners[0].type + ' ' + listeners[0].capture"),
            "1 click true");
}

TEST_F(OpenerScript, SendsNewWindowClicksOnWebLinksToTheOpener) {
  struct Case {
    const char* click;
    const char* expected;
  };
  const Case cases[] = {
      // target="_blank" with a plain left click, for each admitted scheme
      {"{attrs: {href: 'https://a.example/x?y=1', target: '_blank'}}",
       "taken plugin:opener|open_url https://a.example/x?y=1"},
      {"{attrs: {href: 'http://a.example/', target: '_blank'}}",
       "taken plugin:opener|open_url http://a.example/"},
      {"{attrs: {href: 'mailto:me@a.example', target: '_blank'}}",
       "taken plugin:opener|open_url mailto:me@a.example"},
      {"{attrs: {href: 'tel:+4912345', target: '_blank'}, area: true}",
       "taken plugin:opener|open_url tel:+4912345"},
      // other schemes stay with the webview
      {"{attrs: {href: 'ftp://a.example/', target: '_blank'}}", "left"},
      {"{attrs: {href: 'javascript:void 0', target: '_blank'}}", "left"},
      {"{attrs: {href: 'file:///etc/passwd', target: '_blank'}, ctrl: true}", "left"},
      // the document's base target counts only when the link has none of its own
      {"{attrs: {href: 'https://a.example/'}, base: '_blank'}",
       "taken plugin:opener|open_url https://a.example/"},
      {"{attrs: {href: 'https://a.example/', target: '_self'}, base: '_blank'}", "left"},
      {"{attrs: {href: 'https://a.example/', target: ''}, base: '_blank'}", "left"},
      {"{attrs: {href: 'https://a.example/'}}", "left"},
      {"{attrs: {href: 'https://a.example/', target: 'named'}}", "left"},
      // Meta or Alt turn a _blank click away; another button is not a left click
      {"{attrs: {href: 'https://a.example/', target: '_blank'}, meta: true}", "left"},
      {"{attrs: {href: 'https://a.example/', target: '_blank'}, alt: true}", "left"},
      {"{attrs: {href: 'https://a.example/', target: '_blank'}, button: 1}", "left"},
      // Ctrl or Shift send any link click to the opener
      {"{attrs: {href: 'https://a.example/c'}, ctrl: true}",
       "taken plugin:opener|open_url https://a.example/c"},
      {"{attrs: {href: 'https://a.example/s', target: '_self'}, shift: true}",
       "taken plugin:opener|open_url https://a.example/s"},
      // not a link, a link without href, or no bridge: nothing happens
      {"{}", "left"},
      {"{attrs: {target: '_blank'}, ctrl: true}", "left"},
      {"{attrs: {href: 'https://a.example/', target: '_blank'}, noBridge: true}", "left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate(std::string("click(") + c.click + ")"), c.expected) << c.click;
  }
}

}  // namespace
