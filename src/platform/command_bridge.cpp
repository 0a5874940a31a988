// The command bridge: every call from a page passes the access check before anything runs, then
// goes to the event bus, a service, or the application's command handler.
#include "base/json_input.h"
#include "platform/app_core.h"
#include "platform/bridge_scripts.h"
#include "platform/trace.h"

namespace quillet::platform {

namespace {

Json reply_json(Result<Json>&& outcome) {
  if (outcome.ok()) return Json{{"ok", true}, {"value", std::move(outcome.value())}};
  return Json{{"ok", false}, {"error", outcome.error()}};
}

std::string dump_safely(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pages of the application's own embedded-page scheme. Both texts come from the engine's URL
// parser through the web-process extension (scheme and host already lower case); the address
// must be of the scheme itself, not an about: or blob: document that inherited its origin.
bool is_local_page(std::string_view url, std::string_view origin) {
  constexpr std::string_view kLocal = "app://localhost";
  if (origin != kLocal || !url.starts_with(kLocal)) return false;
  return url.size() == kLocal.size() || url[kLocal.size()] == '/' || url[kLocal.size()] == '?' ||
         url[kLocal.size()] == '#';
}

// "plugin:<name>|<command>" split into its two names.
bool split_plugin_command(std::string_view full, std::string_view& plugin,
                          std::string_view& command) {
  constexpr std::string_view prefix = "plugin:";
  if (full.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = full.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return true;
}

void handle_event_command(AppCore& core, std::string_view command, Invoke& call) {
  if (command == "listen") {
    auto event = string_arg(call, "event");
    if (!event) return call.responder.reject(event.error());
    if (auto ok = check_event_name(*event); !ok) return call.responder.reject(ok.error());
    auto handler = u64_arg(call, "handler");
    if (!handler) return call.responder.reject(handler.error());
    core.events.listen_page(call.caller.webview, *event, *handler);
    return call.responder.resolve(*handler);
  }
  if (command == "unlisten") {
    auto event = string_arg(call, "event");
    if (!event) return call.responder.reject(event.error());
    auto id = u64_arg(call, "eventId");
    if (!id) return call.responder.reject(id.error());
    core.events.unlisten_page(call.caller.webview, *event, *id);
    return call.responder.resolve(nullptr);
  }
  call.responder.reject(not_found_message(call.command));
}

}  // namespace

void AppCore::on_page_call(PageCall page_call) {
  auto core = self.lock();
  auto reply = std::make_shared<std::function<void(std::string)>>(std::move(page_call.reply));
  // Called once. The reply (and the engine's reply object it owns) is moved out, so that it is
  // released on the main thread, whichever thread answers or drops the responder.
  Responder responder([core, reply](Result<Json> outcome) mutable {
    if (!core->backend) return;  // the application has ended: no page is left to answer
    std::string text = dump_safely(reply_json(std::move(outcome)));
    if (core->backend->on_main_thread()) {
      trace_mark("bridge reply");
      auto deliver = std::move(reply);
      (*deliver)(std::move(text));
    } else {
      trace_mark("bridge reply posted to the main thread");
      core->backend->post([deliver = std::move(reply), text = std::move(text)]() mutable {
        trace_mark("bridge reply");
        (*deliver)(std::move(text));
      });
    }
  });

  // Nothing of the call is read before its size is known, and its arguments are parsed only
  // once the caller may make it.
  if (page_call.command.empty()) return responder.reject(std::string(kInvalidBridgeMessage));
  if (page_call.command.size() + page_call.args.size() > kMaxCallText) {
    return responder.reject(std::string(kCallTooLargeMessage));
  }
  Invoke call;
  call.command = std::string(page_call.command);
  trace_mark("bridge call", call.command);
  call.responder = responder;
  call.caller.window = std::move(page_call.window);
  call.caller.webview = std::move(page_call.webview);
  call.caller.url = std::string(page_call.url);
  call.caller.origin = std::string(page_call.origin);
  call.caller.top_frame = page_call.top_frame;
  call.caller.local = is_local_page(call.caller.url, call.caller.origin);

  acl::AccessAuthority::Caller who{call.caller.window, call.caller.webview, call.caller.local,
                                   call.caller.url, call.caller.origin};
  std::optional<acl::Grant> grant;
  {
    std::shared_lock lock(authority_lock);
    grant = context.authority.check(call.command, who);
  }
  if (!grant) return responder.reject(acl::not_allowed_message(call.command));
  // Bounded: arguments nested deeper than the reading limit are refused before they are built.
  if (!page_call.args.empty()) {
    auto parsed = json_input::parse<Json>(page_call.args);
    if (!parsed) return responder.reject(std::string(kInvalidBridgeMessage));
    if (!parsed->is_null()) call.args = std::move(*parsed);
  }
  call.grant = std::move(*grant);
  if (!call.args.is_object()) {
    return responder.reject("invalid args for command `" + call.command + "`: expected an object");
  }
  dispatch(call);
}

void AppCore::dispatch(Invoke& call) {
  AppHandle app = handle();
  std::string_view plugin_name, command;
  if (split_plugin_command(call.command, plugin_name, command)) {
    if (plugin_name == "event") return handle_event_command(*this, command, call);
    for (auto& p : plugins) {
      if (!p->command_prefix().empty() && p->command_prefix() == plugin_name) {
        if (p->handle_command(app, command, call)) return;
        break;
      }
    }
    return call.responder.reject(not_found_message(call.command));
  }
  if (command_handler && command_handler(app, call)) return;
  call.responder.reject(not_found_message(call.command));
}

}  // namespace quillet::platform
