// Loads the local page in a real WebKitGTK view with a scripted bridge, plays a list of user
// actions and prints what the page shows after the load and after each action, as JSON:
//
//   quillet_page_harness ROOT SCENARIO.json
//
// The scenario is an object:
//   "query":   text appended to app://localhost/index.html, e.g. "?pick=1" (optional)
//   "bridge":  { command: [ {"ok": value} | {"err": text}, ... ] } answers in order (optional)
//   "steps":   [ {"click": selector} | {"online": true} | {"screenshot": file.png} ] (optional)
//   "dark":    true to ask GTK for the dark variant, which WebKit reports as a dark colour
//              scheme (optional)
//   "width", "height": window size, 1280 x 820 by default (optional)
//
// Output: {"policy": text, "snapshots": [after load, after step 1, ...]}.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "fake_bridge.h"
#include "gobject_ptr.h"
#include "page_probe.h"
#include "page_server.h"

namespace quillet::page_test {
namespace {

constexpr guint kGiveUpSeconds = 60;

// Runs the default main context until `done` holds.
void iterate_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void pause_briefly() {
  bool fired = false;
  g_timeout_add(
      5,
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  iterate_until([&] { return fired; });
}

struct Pending {
  bool done = false;
  std::string value;
  std::string error;
};

Result<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  Pending pending;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Pending*>(data);
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (error) {
          out->error = error->message;
        } else if (value) {
          GCharPtr text(jsc_value_to_string(value.get()));
          out->value = text ? text.get() : "";
        }
        out->done = true;
      },
      &pending);
  iterate_until([&] { return pending.done; });
  if (!pending.error.empty()) return make_error("script failed: " + pending.error);
  return pending.value;
}

// Waits until every answered bridge call has reached the page and its handlers have run.
Result<void> settle(WebKitWebView* view) {
  for (;;) {
    auto in_flight = evaluate(view, kInFlightScript);
    if (!in_flight) return make_error(in_flight.error());
    if (*in_flight == "0") return {};
    pause_briefly();
  }
}

Result<void> screenshot(WebKitWebView* view, const std::string& file) {
  Pending pending;
  pending.value = file;  // where the callback writes the picture
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Pending*>(data);
        GError* raw = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error(raw);
        if (error) {
          out->error = error->message;
        } else {
          if (cairo_surface_write_to_png(surface, out->value.c_str()) != CAIRO_STATUS_SUCCESS)
            out->error = "cannot write " + out->value;
          cairo_surface_destroy(surface);
        }
        out->done = true;
      },
      &pending);
  iterate_until([&] { return pending.done; });
  if (!pending.error.empty()) return make_error("snapshot failed: " + pending.error);
  return {};
}

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

Result<void> play(WebKitWebView* view, const nlohmann::json& step) {
  if (step.contains("click")) {
    const auto selector = js_string(step["click"].get<std::string>());
    auto clicked = evaluate(view, "(function () { var e = document.querySelector(" + selector +
                                      "); if (!e) return 'missing'; e.click(); return 'ok'; })()");
    if (!clicked) return make_error(clicked.error());
    if (*clicked != "ok") return make_error("no element matches " + selector);
    return {};
  }
  if (step.contains("online")) {
    auto fired = evaluate(view, "window.dispatchEvent(new Event('online')); 'ok'");
    if (!fired) return make_error(fired.error());
    return {};
  }
  if (step.contains("screenshot")) return screenshot(view, step["screenshot"].get<std::string>());
  return make_error("unknown step " + step.dump());
}

Result<nlohmann::json> snapshot(WebKitWebView* view) {
  if (auto settled = settle(view); !settled) return make_error(settled.error());
  auto state = evaluate(view, kPageProbeScript);
  if (!state) return make_error(state.error());
  try {
    return nlohmann::json::parse(*state);
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("unreadable page state: ") + e.what());
  }
}

Result<nlohmann::json> read_scenario(const char* file) {
  std::ifstream in(file);
  if (!in) return make_error(std::string("cannot read ") + file);
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("bad scenario: ") + e.what());
  }
}

struct LoadState {
  bool finished = false;
  std::string failure;
};

Result<nlohmann::json> run(const char* root, const nlohmann::json& scenario) {
  if (scenario.value("dark", false))
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  PageServer server(root);
  server.install(webkit_web_context_get_default());

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const auto bridge = fake_bridge_script(scenario.value("bridge", nlohmann::json::object()));
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), scenario.value("width", 1280),
                              scenario.value("height", 820));
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content.get()));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  LoadState load;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<LoadState*>(data)->finished = true;
                   }),
                   &load);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) {
                     static_cast<LoadState*>(data)->failure =
                         std::string(uri) + ": " + error->message;
                     return FALSE;
                   }),
                   &load);
  const auto uri = "app://localhost/index.html" + scenario.value("query", std::string());
  webkit_web_view_load_uri(view, uri.c_str());
  iterate_until([&] { return load.finished; });
  if (!load.failure.empty()) return make_error("load failed: " + load.failure);

  nlohmann::json snapshots = nlohmann::json::array();
  auto first = snapshot(view);
  if (!first) return make_error(first.error());
  snapshots.push_back(std::move(*first));
  for (const auto& step : scenario.value("steps", nlohmann::json::array())) {
    if (auto played = play(view, step); !played) return make_error(played.error());
    auto next = snapshot(view);
    if (!next) return make_error(next.error());
    snapshots.push_back(std::move(*next));
  }
  gtk_widget_destroy(window);
  return nlohmann::json{{"policy", server.policy()}, {"snapshots", std::move(snapshots)}};
}

}  // namespace
}  // namespace quillet::page_test

int main(int argc, char** argv) {
  using namespace quillet::page_test;
  if (argc != 3) {
    std::cerr << "usage: quillet_page_harness ROOT SCENARIO.json\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  g_timeout_add_seconds(
      kGiveUpSeconds,
      +[](gpointer) -> gboolean {
        std::cerr << "page harness: gave up waiting for the page\n";
        std::_Exit(3);
      },
      nullptr);

  auto scenario = read_scenario(argv[2]);
  if (!scenario) {
    std::cerr << scenario.error() << "\n";
    return 2;
  }
  try {
    auto result = run(argv[1], *scenario);
    if (!result) {
      std::cerr << result.error() << "\n";
      return 1;
    }
    std::cout << result->dump() << std::endl;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "bad scenario: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
