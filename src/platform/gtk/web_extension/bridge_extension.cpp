// The command bridge's web-process extension. WebKit loads it into every web process of the
// program, inside the sandbox too. Each frame's fresh main-world global gets the native entry point
// that the page bridge script takes at document start. A call sends the command, its arguments'
// JSON text and the calling document's identity to the UI process as a user message, and hands
// the answer to the page's callback. The identity never comes from the page: the document's
// self.origin, location.href and whether it is the top frame are read in a script world of this
// extension's own, which page scripts can neither see nor alter, and a function left over from an
// earlier document of the frame is refused. A call larger than the bridge takes is refused here,
// before anything is sent.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge_scripts.h"
#include "platform/glib_handles.h"
#include "platform/gtk/web_extension/well_formed_json.h"

namespace {

using quillet::platform::GCharPtr;
using quillet::platform::GErrorPtr;
using quillet::platform::GObjectPtr;

// The number of the frame's current main-world global, kept on the WebKitFrame itself.
constexpr char kGenerationKey[] = "quillet-bridge-generation";

constexpr char kNoAnswer[] = "the command ended without an answer";

// Made once per document in the private world: gives the identity as [origin, url, top].
constexpr char kIdentityScript[] =
    "(function () { return [self.origin, location.href, window.top === window]; })";

std::uintptr_t generation_of(WebKitFrame* frame) {
  return reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(frame), kGenerationKey));
}

struct WeakRef {
  GWeakRef ref;
  explicit WeakRef(gpointer object) { g_weak_ref_init(&ref, object); }
  ~WeakRef() { g_weak_ref_clear(&ref); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  template <class T>
  GObjectPtr<T> get() {
    return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&ref)));
  }
};

// What one document's entry point knows: its frame and page, the frame's global it was made for,
// and the private world.
struct EntryPoint {
  EntryPoint(WebKitFrame* f, WebKitWebPage* p, std::uintptr_t g, GObjectPtr<WebKitScriptWorld> w)
      : frame(f), page(p), generation(g), world(std::move(w)) {}
  WeakRef frame;
  WeakRef page;
  std::uintptr_t generation;
  GObjectPtr<WebKitScriptWorld> world;
  GObjectPtr<JSCValue> identity;  // the private world's function, made at the first call
};

// A call waiting for its answer: the page's callback.
struct PendingCall {
  GObjectPtr<JSCValue> callback;
};

void answer(JSCValue* callback, const char* reply, const char* failure) {
  GObjectPtr<JSCValue> ignored(
      jsc_value_function_call(callback, G_TYPE_STRING, reply, G_TYPE_STRING, failure, G_TYPE_NONE));
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GErrorPtr owned_error(error);
  if (!reply) return answer(pending->callback.get(), nullptr, error ? error->message : kNoAnswer);
  GVariant* params = webkit_user_message_get_parameters(reply);
  const char* text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(params, nullptr)
                         : nullptr;
  answer(pending->callback.get(), text, text ? nullptr : kNoAnswer);
  g_object_unref(reply);
}

// The text of a JS string as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_of(JSCValue* value) {
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return {};
  if (g_utf8_validate(text.get(), -1, nullptr)) return std::string(text.get());
  GCharPtr valid(g_utf8_make_valid(text.get(), -1));
  return std::string(valid.get());
}

struct Identity {
  std::string origin;
  std::string url;
  bool top = false;
};

// The calling document's identity, read in the private world; none when it cannot be read.
std::optional<Identity> identity_of(EntryPoint& entry, WebKitFrame* frame) {
  if (!entry.identity) {
    GObjectPtr<JSCContext> isolated(
        webkit_frame_get_js_context_for_script_world(frame, entry.world.get()));
    entry.identity.reset(jsc_context_evaluate(isolated.get(), kIdentityScript, -1));
  }
  if (!entry.identity) return std::nullopt;
  GObjectPtr<JSCValue> parts(jsc_value_function_call(entry.identity.get(), G_TYPE_NONE));
  if (!parts || !jsc_value_is_array(parts.get())) return std::nullopt;
  GObjectPtr<JSCValue> origin(jsc_value_object_get_property_at_index(parts.get(), 0));
  GObjectPtr<JSCValue> url(jsc_value_object_get_property_at_index(parts.get(), 1));
  GObjectPtr<JSCValue> top(jsc_value_object_get_property_at_index(parts.get(), 2));
  if (!jsc_value_is_string(origin.get()) || !jsc_value_is_string(url.get())) return std::nullopt;
  return Identity{utf8_of(origin.get()), utf8_of(url.get()), jsc_value_to_boolean(top.get()) != 0};
}

// window.__quilletBridgeCall(cmd, argsText, callback): callback(reply, failure) is called once.
// The page script has made the arguments' JSON text within the limit; it is measured again here
// in bytes.
void call(JSCValue* cmd, JSCValue* args, JSCValue* callback, gpointer data) {
  auto* entry = static_cast<EntryPoint*>(data);
  if (!jsc_value_is_function(callback)) return;
  auto frame = entry->frame.get<WebKitFrame>();
  auto page = entry->page.get<WebKitWebPage>();
  if (!frame || !page || generation_of(frame.get()) != entry->generation) {
    return answer(callback, nullptr, kNoAnswer);
  }
  const std::string invalid(quillet::platform::kInvalidBridgeMessage);
  if (!jsc_value_is_string(cmd) || !jsc_value_is_string(args)) {
    return answer(callback, nullptr, invalid.c_str());
  }
  const std::string command = utf8_of(cmd);
  std::string args_json = utf8_of(args);
  if (command.size() + args_json.size() > quillet::platform::kMaxCallText) {
    const std::string too_large(quillet::platform::kCallTooLargeMessage);
    return answer(callback, nullptr, too_large.c_str());
  }
  args_json = quillet::platform::well_formed_json(args_json);
  const auto identity = identity_of(*entry, frame.get());
  if (!identity) return answer(callback, nullptr, kNoAnswer);

  const std::string name(quillet::platform::kBridgeMessage);
  WebKitUserMessage* request = webkit_user_message_new(
      name.c_str(),
      g_variant_new(quillet::platform::kBridgeMessageType, command.c_str(), args_json.c_str(),
                    identity->origin.c_str(), identity->url.c_str(), identity->top));
  auto pending = std::make_unique<PendingCall>(
      PendingCall{GObjectPtr<JSCValue>(static_cast<JSCValue*>(g_object_ref(callback)))});
  webkit_web_page_send_message_to_view(page.get(), request, nullptr, on_reply, pending.release());
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  auto* world = static_cast<WebKitScriptWorld*>(data);
  const std::uintptr_t generation = generation_of(frame) + 1;
  g_object_set_data(G_OBJECT(frame), kGenerationKey, reinterpret_cast<gpointer>(generation));
  auto entry = std::make_unique<EntryPoint>(
      frame, page, generation,
      GObjectPtr<WebKitScriptWorld>(static_cast<WebKitScriptWorld*>(g_object_ref(world))));
  GObjectPtr<JSCContext> js(webkit_frame_get_js_context(frame));
  const std::string name(quillet::platform::kBridgeEntryPoint);
  GObjectPtr<JSCValue> fn(jsc_value_new_function(
      js.get(), name.c_str(), G_CALLBACK(call), entry.release(),
      [](gpointer p) { std::unique_ptr<EntryPoint>(static_cast<EntryPoint*>(p)); }, G_TYPE_NONE, 3,
      JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  jsc_context_set_value(js.get(), name.c_str(), fn.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // The private world lives as long as the extension, which lives as long as the web process.
  auto* world = webkit_script_world_new();
  g_object_set_data_full(G_OBJECT(extension), "quillet-bridge-world", world, g_object_unref);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), world);
}
