/*
 * Gives pages the open_url command, checked against the call's global URL scope, and injects the
 * opener's page script; the static open_url skips that check.
 */
#include "platform/plugins/opener/opener_plugin.h"

#include "acl/scope_url.h"
#include "platform/plugins/opener/open_url.h"
#include "platform/plugins/opener/opener_script.h"

namespace quillet::platform {

std::string OpenerPlugin::page_script() const {
  return std::string(opener::opener_script());
}

Result<void> OpenerPlugin::open_url(const std::string& url) {
  return opener::open_url(url);
}

bool OpenerPlugin::handle_command(AppHandle&, std::string_view command, Invoke& call) {
  if (command != "open_url") return false;
  auto url = string_arg(call, "url");
  if (!url) {
    call.responder.reject(url.error());
    return true;
  }
  // A call that carries no global scope is refused outright, as is any URL that the scope does not
  // allow.
  if (!call.grant.global_scope || !acl::scope_url_allowed(*call.grant.global_scope, *url)) {
    call.responder.reject("Not allowed to open url " + *url);
    return true;
  }
  auto opened = opener::open_url(*url);
  if (opened) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(opened.error());
  }
  return true;
}

}  // namespace quillet::platform
