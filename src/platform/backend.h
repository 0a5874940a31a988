// What a windowing backend (GTK here, a headless recorder in tests) provides to the platform core.
// Everything here runs on the backend's main thread unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/image.h"
#include "platform/tray_spec.h"

namespace quillet::platform {

struct WindowSpec {
  std::string label;
  std::string url;  // the first page
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  std::optional<Image> icon;
  // Asked before every navigation of the webview (main frame and sub-frames): true lets it load.
  std::function<bool(const std::string& url)> on_navigation;
  // Asked for every new-window request; the window is refused whatever it does.
  std::function<void(const std::string& url)> on_new_window;
  // Where the first page is expected to send the window next, when that is known before it
  // loads: the backend opens a connection to that server ahead, sending no request, so that the
  // navigation finds the connection (and its TLS session) ready.
  std::optional<std::string> preconnect_url;
};

struct WindowGeometry {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool minimized = false;
};

// A rectangle of the screen, in the screen's coordinates.
struct ScreenArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The frame that the window manager draws around a window (borders and title bar), in pixels on
// each side.
struct FrameExtents {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

// What a saved placement of a window has to fit: the work areas of the monitors connected now
// (without panels and docks), the window's minimum size and the frame around it as the window
// manager announces it (none where it announces none).
struct PlacementLimits {
  std::vector<ScreenArea> monitors;
  uint32_t min_width = 0;
  uint32_t min_height = 0;
  FrameExtents frame;
};

// A call that a page made through the bridge, as the backend received it. The texts are views
// into the engine's message, valid only while on_page_call runs: the core copies what it keeps,
// and reads none of them before the call's size is known to be within kMaxCallText.
struct PageCall {
  std::string window;   // label of the window whose webview received it
  std::string webview;  // label of that webview
  std::string_view command;
  std::string_view args;  // the arguments' JSON text; empty when the page passed none
  // What the web-process extension read from the calling document itself.
  std::string_view origin;  // self.origin ("null" when opaque)
  std::string_view url;     // location.href
  bool top_frame = false;
  // Delivers the reply (a JSON text {"ok":…}) to the page; called once, on the main thread.
  std::function<void(std::string reply_json)> reply;
};

// The core's side, called by the backend on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void on_page_call(PageCall call) = 0;
  // The user asked to close a window; set prevent to keep it.
  virtual void on_close_requested(const std::string& label, bool& prevent) = 0;
  // A webview started showing a new document: its page listeners are gone.
  virtual void on_page_replaced(const std::string& label) = 0;
  // The system asked the program to end (SIGTERM, SIGINT).
  virtual void on_terminate_requested() = 0;
  // The user asked the program to quit with the platform's own quit command (Ctrl+Q).
  virtual void on_quit_requested() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the main loop until quit(); returns at once if quit() came first.
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual bool on_main_thread() const = 0;
  // Runs fn on the main thread, later; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;

  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> unminimize(const std::string& label) = 0;
  virtual Result<void> focus(const std::string& label) = 0;
  virtual Result<void> navigate(const std::string& label, const std::string& url) = 0;
  virtual Result<std::string> current_url(const std::string& label) const = 0;
  virtual Result<WindowGeometry> geometry(const std::string& label) const = 0;
  virtual Result<void> apply_geometry(const std::string& label, const WindowGeometry& g) = 0;
  virtual Result<PlacementLimits> placement_limits(const std::string& label) const = 0;
  // Runs a script in the bridge's own script world of the window's page.
  virtual void eval_bridge_script(const std::string& label, const std::string& script) = 0;

  virtual Result<void> create_tray(TraySpec spec) = 0;
  virtual bool has_tray(const std::string& id) const = 0;
  virtual Result<void> set_tray_tooltip(const std::string& id, const std::string& text) = 0;
  virtual Result<void> set_tray_title(const std::string& id, std::optional<std::string> title) = 0;
  virtual Result<void> set_badge_count(std::optional<int64_t> count) = 0;
  // Whether a tray host (a panel that shows StatusNotifier items) is there now. Follows hosts
  // coming and going while the program runs.
  virtual bool tray_host_present() const = 0;
};

}  // namespace quillet::platform
