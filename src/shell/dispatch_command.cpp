/*
 * Routes a page's command call by name to the shell function that handles it and answers through
 * the call's responder; a name it does not know returns false and leaves the call unanswered.
 */
#include "shell/lib.h"

namespace quillet::shell {

namespace {

// Turns a valueless outcome into the page's answer: null on success, the error text as a
// rejection.
void answer(const Invoke& call, Result<void> outcome) {
  if (outcome) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(outcome.error());
  }
}

}  // namespace

bool dispatch_command(AppHandle& app, Invoke& call) {
  const std::string& name = call.command;
  if (name == "probe_workbench") {
    // Answered by the task when the probe ends; other calls go on meanwhile.
    app.runtime().spawn([app, responder = call.responder] { probe_workbench(app, responder); });
    return true;
  }
  if (name == "get_shell_config") {
    call.responder.respond(get_shell_config(app));
    return true;
  }
  if (name == "choose_region") {
    auto region = platform::string_arg(call, "region");
    if (!region) {
      call.responder.reject(region.error());
    } else {
      answer(call, choose_region(app, *region));
    }
    return true;
  }
  if (name == "open_workbench") {
    answer(call, open_workbench(app));
    return true;
  }
  if (name == "set_badge") {
    auto count = platform::u32_arg(call, "count");
    if (!count) {
      call.responder.reject(count.error());
    } else {
      // set_badge returns nothing, so once the count reads the call always resolves.
      set_badge(app, *count);
      call.responder.resolve(nullptr);
    }
    return true;
  }
  if (name == "take_pending_deep_link") {
    auto link = take_pending_deep_link(app);
    call.responder.resolve(link ? platform::Json(*link) : platform::Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace quillet::shell
