// A headless backend that records what the core asks of it, for tests of the platform core and
// the shell's logic.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

namespace quillet::platform::fake {

struct FakeWindow {
  WindowSpec spec;
  std::string url;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  WindowGeometry geometry;
  std::vector<std::string> scripts;  // bridge scripts evaluated in its page
};

struct FakeTray {
  TraySpec spec;
  std::string tooltip;
  std::optional<std::string> title;
};

// Everything the backend did, shared with the test that made it.
struct FakeRecord {
  std::mutex mutex;
  std::map<std::string, FakeWindow> windows;
  std::map<std::string, FakeTray> trays;
  std::vector<std::optional<int64_t>> badges;
  std::vector<std::string> calls;  // "show main", "unminimize main", …
  BackendHost* host = nullptr;
  bool fail_tray = false;
  bool fail_window = false;
  bool quit = false;
  bool tray_host = true;             // what tray_host_present() answers
  std::vector<ScreenArea> monitors;  // what placement_limits() answers, with the window's minimum
  FrameExtents frame;                // and this frame
};

// Every operation but post(), on_main_thread() and quit() must come on the thread that made the
// backend; one from elsewhere ends the test program with a message naming it.
class FakeBackend final : public Backend {
 public:
  FakeBackend(std::shared_ptr<FakeRecord> record, BackendHost& host);

  // Runs queued main-thread work until the queue is empty (or quit() was called).
  void run_pending();

  void run() override;
  void quit() override;
  bool on_main_thread() const override;
  void post(std::function<void()> fn) override;

  Result<void> create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  Result<void> unminimize(const std::string& label) override;
  Result<void> focus(const std::string& label) override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  Result<std::string> current_url(const std::string& label) const override;
  Result<WindowGeometry> geometry(const std::string& label) const override;
  Result<void> apply_geometry(const std::string& label, const WindowGeometry& g) override;
  Result<PlacementLimits> placement_limits(const std::string& label) const override;
  void eval_bridge_script(const std::string& label, const std::string& script) override;

  Result<void> create_tray(TraySpec spec) override;
  bool has_tray(const std::string& id) const override;
  Result<void> set_tray_tooltip(const std::string& id, const std::string& text) override;
  Result<void> set_tray_title(const std::string& id, std::optional<std::string> title) override;
  Result<void> set_badge_count(std::optional<int64_t> count) override;
  bool tray_host_present() const override;

 private:
  void require_main_thread(const char* op) const;
  // Applies change to the window under the record's lock and records "<op> <label>".
  Result<void> change_window(const std::string& op, const std::string& label,
                             const std::function<void(FakeWindow&)>& change);

  std::shared_ptr<FakeRecord> record_;
  std::thread::id main_thread_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
};

// A backend factory for AppBuilder::backend() that fills record.
BackendFactory fake_backend_factory(std::shared_ptr<FakeRecord> record,
                                    std::shared_ptr<FakeBackend*> out = nullptr);

}  // namespace quillet::platform::fake
