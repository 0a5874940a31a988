// Loads the local page in a real WebKitGTK view with a scripted bridge, plays a list of user
// actions and tells what the page shows after the load and after each action:
//
//   quillet_page_harness ROOT [--dark] [--size WIDTHxHEIGHT]
//
// ROOT is served as app://localhost/. Scenarios come one per line on standard input; for each,
// one line of JSON goes to standard output. A scenario is an object:
//   "query":   text appended to app://localhost/index.html, e.g. "?pick=1" (optional)
//   "bridge":  { command: [ {"ok": value} | {"err": text}, ... ] } answers in order (optional)
//   "steps":   [ {"click": selector} | {"online": true} | {"advance": ms} | {"screenshot":
//   file.png} ]
//              (optional); "advance" moves the page's timer clock, which stands still otherwise
// The answer is {"policy": text, "snapshots": [after load, after step 1, ...]} or {"error": text}.
// --dark asks GTK for its dark variant, which pages see as a dark colour scheme. The window is
// 1280 x 820 unless --size says otherwise.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "fake_bridge.h"
#include "page_probe.h"
#include "page_server.h"
#include "platform/glib_handles.h"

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
        platform::GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        platform::GErrorPtr error(raw);
        if (error) {
          out->error = error->message;
        } else if (value) {
          platform::GCharPtr text(jsc_value_to_string(value.get()));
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
        platform::GErrorPtr error(raw);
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

std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump();
}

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
  if (step.contains("advance")) {
    const auto ms = std::to_string(step["advance"].get<int>());
    auto advanced = evaluate(view, "String(window.__pageHarness.advance(" + ms + "))");
    if (!advanced) return make_error(advanced.error());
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

struct LoadState {
  bool finished = false;
  std::string failure;
};

// One window and web view for the whole run; each scenario loads the page afresh with its own
// bridge answers.
class Session {
 public:
  Session(const char* root, int width, int height) : server_(root) {
    server_.install(webkit_web_context_get_default());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content_.get()));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         static_cast<LoadState*>(data)->finished = true;
                     }),
                     &load_);
    g_signal_connect(
        view_, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
          static_cast<LoadState*>(data)->failure = std::string(uri) + ": " + error->message;
          return FALSE;
        }),
        &load_);
    gtk_widget_show_all(window_);
  }
  ~Session() { gtk_widget_destroy(window_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Result<nlohmann::json> play_scenario(const nlohmann::json& scenario) {
    webkit_user_content_manager_remove_all_scripts(content_.get());
    const auto bridge = fake_bridge_script(scenario.value("bridge", nlohmann::json::object()));
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);

    load_ = LoadState{};
    const auto uri = "app://localhost/index.html" + scenario.value("query", std::string());
    webkit_web_view_load_uri(view_, uri.c_str());
    iterate_until([&] { return load_.finished; });
    if (!load_.failure.empty()) return make_error("load failed: " + load_.failure);

    nlohmann::json snapshots = nlohmann::json::array();
    auto first = snapshot(view_);
    if (!first) return make_error(first.error());
    snapshots.push_back(std::move(*first));
    for (const auto& step : scenario.value("steps", nlohmann::json::array())) {
      if (auto played = play(view_, step); !played) return make_error(played.error());
      auto next = snapshot(view_);
      if (!next) return make_error(next.error());
      snapshots.push_back(std::move(*next));
    }
    return nlohmann::json{{"policy", server_.policy()}, {"snapshots", std::move(snapshots)}};
  }

 private:
  PageServer server_;
  platform::GObjectPtr<WebKitUserContentManager> content_{webkit_user_content_manager_new()};
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  LoadState load_;
};

struct Options {
  const char* root = nullptr;
  bool dark = false;
  int width = 1280;
  int height = 820;
};

std::optional<Options> parse_options(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  options.root = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dark") {
      options.dark = true;
    } else if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace
}  // namespace quillet::page_test

int main(int argc, char** argv) {
  using namespace quillet::page_test;
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: quillet_page_harness ROOT [--dark] [--size WIDTHxHEIGHT] < scenarios\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  // GTK's dark variant is what WebKitGTK reports to pages as prefers-color-scheme: dark.
  if (options->dark)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  Session session(options->root, options->width, options->height);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const guint guard = g_timeout_add_seconds(
        kGiveUpSeconds,
        +[](gpointer) -> gboolean {
          std::cerr << "page harness: gave up waiting for the page\n";
          std::_Exit(3);
        },
        nullptr);
    nlohmann::json answer;
    try {
      auto result = session.play_scenario(nlohmann::json::parse(line));
      answer = result ? std::move(*result) : nlohmann::json{{"error", result.error()}};
    } catch (const nlohmann::json::exception& e) {
      answer = {{"error", std::string("bad scenario: ") + e.what()}};
    }
    g_source_remove(guard);
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
