// Bridge harness: the program's own application (services, command dispatch, set-up, GTK
// backend) built around the local page with its script replaced by a timing loop. The harness
// also registers a raw echo (a script message handler with reply that returns the posted text at
// once) in the same webview; the loop alternates blocks of get_shell_config through the page
// bridge with blocks of echo calls, then opens <region>/result?<figures>; the region is a loopback
// listener here that prints the figures and ends the program. Besides both round trips it prints
// the median time spent in the command handler (dispatch_command running get_shell_config, which
// also sends the reply), of the access check the bridge makes for that call, and of
// get_shell_config alone.
//
//   bench_bridge_program
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "bench_texts.h"
#include "context/app_context.h"
#include "context/build_settings.h"
#include "intervals.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "platform/plugins/notification/notification_plugin.h"
#include "platform/plugins/opener/opener_plugin.h"
#include "platform/plugins/os/os_plugin.h"
#include "platform/plugins/single_instance/single_instance_plugin.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "platform/plugins/window_state/window_state_plugin.h"
#include "shell/lib.h"
#include "shell/probe_connect.h"

namespace {

using namespace quillet;

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

std::string script_hash(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// The build's pages with app.js (the local page's only script) replaced by the timing loop.
context::PageManifest bench_pages() {
  context::PageManifest pages = context::assemble_page_manifest();
  pages.pages["/app.js"] = brotli(kProgramScript);
  pages.global_script_hashes = {script_hash(kProgramScript)};
  return pages;
}

using Arrivals = std::shared_ptr<std::vector<bench::Arrival>>;
constexpr int kBridge = 0, kEcho = 1;
using Durations = std::shared_ptr<std::vector<double>>;

double median_us(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The access check alone, as the bridge makes it for the local page's call: median microseconds.
double access_check_us(const platform::AppHandle& app) {
  acl::AccessAuthority::Caller who{"main", "main", true, "app://localhost/index.html",
                                   "app://localhost"};
  std::vector<double> us;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = bench::Clock::now();
    bool allowed = app.check_access("get_shell_config", who).has_value();
    us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - t0).count());
    if (!allowed) return -1;
  }
  return median_us(std::move(us));
}

// get_shell_config alone, called directly: median microseconds.
double config_us(platform::AppHandle& app) {
  std::vector<double> us;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = bench::Clock::now();
    auto config = shell::get_shell_config(app);
    us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - t0).count());
    if (!config) return -1;
  }
  return median_us(std::move(us));
}

// Waits for GET /result?<page figures> on the region's port, prints the native figures (with the
// page's mean as page_mean) and ends the program.
void serve_result(int listener, platform::AppHandle app, Arrivals arrivals, Durations handler) {
  for (;;) {
    UniqueFd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn.valid()) continue;
    char buffer[4096];
    ssize_t n = ::recv(conn.get(), buffer, sizeof buffer - 1, 0);
    if (n <= 0) continue;
    std::string request(buffer, static_cast<size_t>(n));
    static constexpr std::string_view kNoContent =
        "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(conn.get(), kNoContent.data(), kNoContent.size(), MSG_NOSIGNAL);
    const std::string prefix = "GET /result?";
    if (request.rfind(prefix, 0) != 0) continue;
    std::string query =
        request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
    app.run_on_main([app, arrivals, handler, query]() mutable {
      std::string figures =
          bench::figures(bench::round_trips(*arrivals, kBridge), BENCH_COUNT) + "&" +
          bench::figures(bench::round_trips(*arrivals, kEcho), BENCH_COUNT, "echo_");
      char extra[128];
      std::snprintf(extra, sizeof extra, "&handler_p50=%.1f&acl_p50=%.1f&config_p50=%.1f",
                    median_us(*handler), access_check_us(app), config_us(app));
      figures += extra;
      if (query.rfind("error=", 0) == 0)
        figures = query;
      else
        figures += "&" + query;
      std::printf("program get_shell_config %s\n", figures.c_str());
      std::fflush(stdout);
      app.exit(0);
    });
    return;
  }
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  static_cast<std::vector<bench::Arrival>*>(data)->push_back({kEcho, bench::Clock::now()});
  char* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

// Registers the echo in the main window's webview once the window exists.
gboolean add_echo(gpointer data) {
  GList* windows = gtk_window_list_toplevels();
  bool added = false;
  for (GList* w = windows; w && !added; w = w->next) {
    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo),
                     data);
    added = true;
  }
  g_list_free(windows);
  return added ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  auto target = shell::probe_target(context::build_settings().regions[0].url);
  if (!target) return 1;
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(target->second);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    std::perror("bench listener");
    return 1;
  }

  auto arrivals = std::make_shared<std::vector<bench::Arrival>>();
  arrivals->reserve(2 * BENCH_COUNT + 400);
  auto handler = std::make_shared<std::vector<double>>();
  handler->reserve(BENCH_COUNT + 200);
  platform::AppBuilder builder = shell::shell_app_builder(platform::gtk::make_gtk_backend);
  builder
      .invoke_handler([arrivals, handler](platform::AppHandle& handle, platform::Invoke& call) {
        if (call.command != "get_shell_config") return shell::dispatch_command(handle, call);
        auto t0 = bench::Clock::now();
        arrivals->push_back({kBridge, t0});
        bool handled = shell::dispatch_command(handle, call);
        handler->push_back(
            std::chrono::duration<double, std::micro>(bench::Clock::now() - t0).count());
        return handled;
      })
      .args({"bench_bridge_program"});
  auto app = builder.build(context::generated_context(bench_pages()));
  if (!app) {
    std::fprintf(stderr, "bench: %s\n", app.error().c_str());
    return 1;
  }
  std::thread(serve_result, listener.get(), app->handle(), arrivals, handler).detach();
  g_timeout_add(5, add_echo, arrivals.get());
  app->run(shell::reveal_on_reopen);
}
