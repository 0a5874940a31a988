/*
 * Defines two JavaScript expressions that a page test evaluates and reads back as text. Both read
 * `window.__pageHarness`, so the harness must be on the page before either runs. The probe gathers
 * one JSON snapshot: which of the four sections show and which carry the `hidden` attribute, fixed
 * texts by id, one record per region button, the harness's calls, timers and violations, globals
 * added since `globalsBefore`, and computed styles.
 */
#include "page_probe.h"

namespace quillet::page_test {

// `String()` turns whatever the harness returns into text, so the caller always reads a string
// result.
const char* const kInFlightScript = "String(window.__pageHarness.inFlight())";

// `displayed` walks every ancestor element, so a section under a `display: none` parent counts as
// not shown even when its own display is set. `hidden` reports the attribute separately. A
// region's name takes only the button's direct text nodes: "Europe<small>EU</small>" gives name
// "Europe" and description "EU". A missing id makes `byId` return null, which throws and fails the
// whole probe. `css` trims because custom properties such as `--bg` keep the leading space.
const char* const kPageProbeScript = R"JS((function () {
  var h = window.__pageHarness;
  var byId = function (id) { return document.getElementById(id); };
  var displayed = function (element) {
    for (var e = element; e && e.nodeType === 1; e = e.parentElement) {
      if (getComputedStyle(e).display === "none") return false;
    }
    return true;
  };
  var textIds = ["loading-title", "picker-title", "picker-sub", "picker-go", "offline-title",
                 "offline-sub", "retry", "change-region", "damaged-title", "damaged-sub",
                 "damaged-title-zh", "damaged-sub-zh"];
  var texts = {};
  textIds.forEach(function (id) { texts[id] = byId(id).textContent; });
  var regions = Array.prototype.map.call(byId("regions").children, function (button) {
    var name = "";
    button.childNodes.forEach(function (node) { if (node.nodeType === 3) name += node.data; });
    var small = button.querySelector("small");
    return {
      tag: button.tagName.toLowerCase(),
      type: button.getAttribute("type"),
      class: button.className,
      name: name,
      description: small ? small.textContent : null,
      pressed: button.getAttribute("aria-pressed"),
      border: getComputedStyle(button).borderTopColor
    };
  });
  var before = new Set(h.globalsBefore);
  var css = function (element, property) { return getComputedStyle(element).getPropertyValue(property).trim(); };
  var spinner = document.querySelector(".spinner");
  var card = document.querySelector(".card");
  return JSON.stringify({
    sections: ["loading", "picker", "offline", "damaged"].filter(function (id) {
      return displayed(byId(id));
    }),
    hidden: ["loading", "picker", "offline", "damaged"].filter(function (id) { return byId(id).hidden; }),
    lang: document.documentElement.lang,
    title: document.title,
    texts: texts,
    regions: regions,
    continue_disabled: byId("picker-go").disabled,
    change_region_hidden: byId("change-region").hidden,
    change_region_displayed: displayed(byId("change-region")),
    calls: h.calls,
    timers: h.timers(),
    violations: h.violations,
    globals_added: Object.getOwnPropertyNames(window).filter(function (n) { return !before.has(n); }),
    style: {
      bg: css(document.documentElement, "--bg"),
      body_background: css(document.body, "background-color"),
      body_color: css(document.body, "color"),
      font_size: css(document.body, "font-size"),
      card_width: card.getBoundingClientRect().width,
      card_background: css(card, "background-color"),
      logo_background: css(document.querySelector(".logo"), "background-color"),
      spinner_animation: [css(spinner, "animation-duration"), css(spinner, "animation-timing-function"),
                          css(spinner, "animation-iteration-count")],
      continue_opacity: css(byId("picker-go"), "opacity")
    }
  });
})())JS";

}  // namespace quillet::page_test
