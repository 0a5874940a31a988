// The reference for the bridge figure: a bare WebKitGTK window whose page times the same loop over
// a raw echo, a script message handler with reply that returns the posted text at once. The page
// posts "done?<figures>" at the end; the figures are printed and the program ends. Besides the
// round trips it prints the median time the handler took to hand its reply back (reply_p50).
//
//   bench_bridge_reference
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_texts.h"
#include "intervals.h"

namespace {

constexpr char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>QUILLET</title></head>"
    "<body><script src=\"./bench.js\"></script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer data_in) {
  const std::string_view bench_script = *static_cast<const std::string_view*>(data_in);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool script = path == "/bench.js";
  const char* data = script ? bench_script.data() : kPage;
  const gsize size = script ? bench_script.size() : sizeof kPage - 1;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   script ? "text/javascript" : "text/html; charset=utf-8");
  g_object_unref(stream);
}

using Arrivals = std::vector<quillet::bench::Arrival>;
constexpr int kEcho = 1;

struct Run {
  Arrivals arrivals;
};

// Microseconds each reply took to hand back (main thread only).
std::vector<double>& reply_times() {
  static std::vector<double> times;
  return times;
}

// Replies with `text` (taken) at once.
gboolean answer_with(JSCValue* value, WebKitScriptMessageReply* reply, char* text) {
  auto t0 = quillet::bench::Clock::now();
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  reply_times().push_back(
      std::chrono::duration<double, std::micro>(quillet::bench::Clock::now() - t0).count());
  return TRUE;
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  using namespace quillet::bench;
  auto* run = static_cast<Run*>(data);
  char* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "done?")) {
    std::string page(text + 5);
    std::string figures = quillet::bench::figures(round_trips(run->arrivals, kEcho), BENCH_COUNT);
    if (auto at = page.find("mean="); at != std::string::npos) {
      figures += "&page_" + page.substr(at, page.find('&', at) - at);
    }
    std::vector<double> replies = reply_times();
    std::sort(replies.begin(), replies.end());
    if (!replies.empty()) figures += "&reply_p50=" + std::to_string(replies[replies.size() / 2]);
    if (page.rfind("error=", 0) == 0) figures = page;
    std::printf("reference echo %s\n", figures.c_str());
    std::fflush(stdout);
    gtk_main_quit();
  } else {
    run->arrivals.push_back({kEcho, quillet::bench::Clock::now()});
  }
  return answer_with(value, reply, text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Run run;
  run.arrivals.reserve(BENCH_COUNT + 200);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  static std::string_view script = kReferenceScript;
  webkit_web_context_register_uri_scheme(ctx, "app", serve, &script, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(ctx), "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), &run);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "QUILLET");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
