// The bare reference for the start-up and memory figures: one GTK window titled "QUILLET" holding
// one WebKitWebView that shows the local page's bytes from the "app" scheme (registered secure,
// as the program does). When the page has finished loading it opens a TCP connection to
// 127.0.0.1:<port>, the same signal the benchmark reads from the program. A close request hides
// the window, as the program does.
// With --navigate it instead loads http://127.0.0.1:<port>/ (or the URL given as
// --navigate=<url>) in the same view on load-finished, the whole road of the program (local page,
// then the hosted workbench) without its own steps. With --trivial the page is a bare document
// (a title and one line of text) in place of the local page: the engine's floor for that road.
// It writes the same timeline marks as the benchmark's build of the program (trace_marks.cpp).
//
//   bench_startup_reference <port> [--sandbox] [--navigate[=<url>]] [--trivial]
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/trace.h"
#include "reference_pages.h"

using quillet::platform::trace_mark;

namespace {

constexpr std::string_view kTrivialPage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>QUILLET</title></head>"
    "<body><p>QUILLET</p></body></html>";

struct Settings {
  int port = 0;
  bool navigate = false;
  bool navigated = false;
  bool trivial = false;
  std::string url;  // where --navigate goes
};

void serve(WebKitURISchemeRequest* request, gpointer data_) {
  const auto* settings = static_cast<const Settings*>(data_);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  trace_mark("page request", path);
  const unsigned char* data = kIndexHtml;
  unsigned long size = kIndexHtml_size;
  const char* type = "text/html; charset=utf-8";
  if (settings->trivial) {
    data = reinterpret_cast<const unsigned char*>(kTrivialPage.data());
    size = kTrivialPage.size();
  } else if (path == "/app.js") {
    data = kAppJs;
    size = kAppJs_size;
    type = "text/javascript";
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

void signal_loaded(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0) {
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static constexpr std::string_view kLoadEvents[] = {"load started", "load redirected",
                                                     "load committed", "load finished"};
  const char* uri = webkit_web_view_get_uri(view);
  trace_mark(kLoadEvents[event & 3], uri ? uri : "");
  auto* settings = static_cast<Settings*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (!settings->navigate) return signal_loaded(settings->port);
  if (settings->navigated) return;
  settings->navigated = true;
  trace_mark("navigate");
  webkit_web_view_load_uri(view, settings->url.c_str());
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  trace_mark("run");
  gtk_init(&argc, &argv);
  trace_mark("gtk initialised");
  static Settings settings;
  settings.port = argc > 1 ? std::atoi(argv[1]) : 0;
  bool sandbox = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sandbox") == 0) sandbox = true;
    if (std::strcmp(argv[i], "--trivial") == 0) settings.trivial = true;
    if (std::strncmp(argv[i], "--navigate", 10) == 0) {
      settings.navigate = true;
      if (argv[i][10] == '=') settings.url = argv[i] + 11;
    }
  }
  if (settings.url.empty())
    settings.url = "http://127.0.0.1:" + std::to_string(settings.port) + "/";

  WebKitWebContext* ctx = webkit_web_context_get_default();
  if (sandbox) webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_register_uri_scheme(ctx, "app", serve, &settings, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(ctx), "app");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "QUILLET");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &settings);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  trace_mark("page requested", "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
