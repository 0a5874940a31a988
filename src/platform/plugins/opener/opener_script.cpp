#include "platform/plugins/opener/opener_script.h"

namespace quillet::platform::opener {

namespace {

// A capturing listener on window sees every click before the page's own handlers. A click goes
// to the opener when it would open a new window: a plain left click (no Meta, no Alt) on a link
// whose target, or else the document's <base target>, is "_blank", or any click with Ctrl or
// Shift held; and only for http:, https:, mailto: and tel: links.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) &&
          node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }
  function targetOf(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  window.addEventListener('click', function (event) {
    var bridge = window.desktopBridge;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    var link = linkOf(event);
    if (!link) return;
    var blankClick = event.button === 0 && !event.metaKey && !event.altKey &&
        targetOf(link) === '_blank';
    if (!blankClick && !event.ctrlKey && !event.shiftKey) return;
    if (schemes.indexOf(link.protocol) < 0) return;
    event.preventDefault();
    var pending = bridge.invoke('plugin:opener|open_url', { url: link.href });
    if (pending && typeof pending.catch === 'function') {
      pending.catch(function (error) { console.error(error); });
    }
  }, true);
})();
)js";

}  // namespace

std::string_view opener_script() {
  return kScript;
}

}  // namespace quillet::platform::opener
