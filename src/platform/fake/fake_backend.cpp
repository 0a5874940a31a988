/*
 * An in-memory Backend for tests. Each window, tray and badge operation reads or writes the shared
 * FakeRecord under its mutex, and the changing operations also append a "<op> <label>" line to
 * calls, so a test can check both the state and the order. Work posted from any thread waits in a
 * queue that run_pending or run drains on the thread that built the backend. fake_backend_factory
 * builds one backend per BackendInit and can hand its raw pointer out to the test.
 */
#include "platform/fake/fake_backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace quillet::platform::fake {

FakeBackend::FakeBackend(std::shared_ptr<FakeRecord> record, BackendHost& host)
    : record_(std::move(record)), main_thread_(std::this_thread::get_id()) {
  // Only a raw pointer is kept: the host must outlive any use of record_->host.
  record_->host = &host;
}

void FakeBackend::require_main_thread(const char* op) const {
  if (on_main_thread()) return;
  // The stream is flushed first, since abort does not flush it. Ending the program, rather than
  // throwing, means a call from a worker thread cannot be caught and passed over.
  std::fprintf(stderr, "fake backend: %s called off the main thread\n", op);
  std::fflush(stderr);
  std::abort();
}

void FakeBackend::run_pending() {
  require_main_thread("run_pending");
  for (;;) {
    std::function<void()> fn;
    {
      // Each task is popped under the lock and run after the lock is released, so a task may
      // post() more work without deadlocking. Those new tasks run in the same call, so a task that
      // keeps posting keeps this loop going.
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

void FakeBackend::run() {
  require_main_thread("run");
  using namespace std::chrono_literals;
  while (true) {
    // The queue is drained before the quit flag is checked, so work posted before quit() still
    // runs.
    run_pending();
    {
      std::lock_guard lock(record_->mutex);
      if (record_->quit) return;
    }
    std::unique_lock lock(queue_mutex_);
    // quit() does not notify this variable, so the 20 ms timeout is what lets a quit from another
    // thread be seen. The predicate wakes at once when work is already queued.
    queue_cv_.wait_for(lock, 20ms, [&] { return !queue_.empty(); });
  }
}

void FakeBackend::quit() {
  std::lock_guard lock(record_->mutex);
  // Only sets the flag; run() notices it on its next pass.
  record_->quit = true;
}

bool FakeBackend::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

void FakeBackend::post(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
  }
  // Notifying after the lock is released spares the woken thread an immediate block on the mutex.
  queue_cv_.notify_one();
}

namespace {
Error missing(const std::string& label) {
  return make_error("window not found: " + label);
}
}  // namespace

Result<void> FakeBackend::create_window(const WindowSpec& spec) {
  require_main_thread("create_window");
  std::lock_guard lock(record_->mutex);
  // A forced failure records nothing: no window and no calls line.
  if (record_->fail_window) return make_error("window creation failed");
  FakeWindow w;
  w.spec = spec;
  w.url = spec.url;
  w.visible = spec.visible;
  w.geometry.width = static_cast<uint32_t>(spec.width);
  w.geometry.height = static_cast<uint32_t>(spec.height);
  // A second create with the same label replaces the window, dropping its scripts and its state.
  record_->windows[spec.label] = std::move(w);
  record_->calls.push_back("create " + spec.label);
  return {};
}

bool FakeBackend::has_window(const std::string& label) const {
  require_main_thread("has_window");
  std::lock_guard lock(record_->mutex);
  return record_->windows.count(label) > 0;
}

std::vector<std::string> FakeBackend::window_labels() const {
  require_main_thread("window_labels");
  std::lock_guard lock(record_->mutex);
  std::vector<std::string> out;
  // Labels come out in the map's sorted order, e.g. "main" before "settings".
  for (const auto& [label, _] : record_->windows) out.push_back(label);
  return out;
}

Result<void> FakeBackend::change_window(const std::string& op, const std::string& label,
                                        const std::function<void(FakeWindow&)>& change) {
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  // change runs under the record's lock, which is not recursive, so it must not call a method that
  // takes that lock.
  change(it->second);
  record_->calls.push_back(op + " " + label);
  return {};
}

Result<void> FakeBackend::show(const std::string& label) {
  require_main_thread("show");
  return change_window("show", label, [](FakeWindow& w) { w.visible = true; });
}
Result<void> FakeBackend::hide(const std::string& label) {
  require_main_thread("hide");
  return change_window("hide", label, [](FakeWindow& w) { w.visible = false; });
}
Result<void> FakeBackend::unminimize(const std::string& label) {
  require_main_thread("unminimize");
  return change_window("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
}
Result<void> FakeBackend::focus(const std::string& label) {
  require_main_thread("focus");
  return change_window("focus", label, [](FakeWindow& w) { w.focused = true; });
}

Result<void> FakeBackend::navigate(const std::string& label, const std::string& url) {
  require_main_thread("navigate");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  it->second.url = url;
  record_->calls.push_back("navigate " + label + " " + url);
  return {};
}

Result<std::string> FakeBackend::current_url(const std::string& label) const {
  require_main_thread("current_url");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  return it->second.url;
}

Result<WindowGeometry> FakeBackend::geometry(const std::string& label) const {
  require_main_thread("geometry");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  WindowGeometry g = it->second.geometry;
  // The window's own flags override whatever apply_geometry stored in these two fields, so show,
  // hide and minimising are what geometry() reports.
  g.visible = it->second.visible;
  g.minimized = it->second.minimized;
  return g;
}

Result<void> FakeBackend::apply_geometry(const std::string& label, const WindowGeometry& g) {
  require_main_thread("apply_geometry");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  it->second.geometry = g;
  record_->calls.push_back("apply_geometry " + label);
  return {};
}

Result<PlacementLimits> FakeBackend::placement_limits(const std::string& label) const {
  require_main_thread("placement_limits");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return missing(label);
  // Monitors and frame come from the record and are the same for every window; only the minimum
  // size is per window.
  return PlacementLimits{record_->monitors, static_cast<uint32_t>(it->second.spec.min_width),
                         static_cast<uint32_t>(it->second.spec.min_height), record_->frame};
}

void FakeBackend::eval_bridge_script(const std::string& label, const std::string& script) {
  require_main_thread("eval_bridge_script");
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  // An unknown label drops the script with no error and no calls line.
  if (it != record_->windows.end()) it->second.scripts.push_back(script);
}

Result<void> FakeBackend::create_tray(TraySpec spec) {
  require_main_thread("create_tray");
  std::lock_guard lock(record_->mutex);
  if (record_->fail_tray) return make_error("tray creation failed");
  FakeTray t;
  t.tooltip = spec.tooltip;
  t.title = spec.title;
  // The id is copied before spec is moved from.
  std::string id = spec.id;
  t.spec = std::move(spec);
  record_->trays[id] = std::move(t);
  record_->calls.push_back("create_tray " + id);
  return {};
}

bool FakeBackend::has_tray(const std::string& id) const {
  require_main_thread("has_tray");
  std::lock_guard lock(record_->mutex);
  return record_->trays.count(id) > 0;
}

Result<void> FakeBackend::set_tray_tooltip(const std::string& id, const std::string& text) {
  require_main_thread("set_tray_tooltip");
  std::lock_guard lock(record_->mutex);
  auto it = record_->trays.find(id);
  // Tooltip and title changes update the tray but add no calls line.
  if (it == record_->trays.end()) return make_error("tray not found: " + id);
  it->second.tooltip = text;
  return {};
}

Result<void> FakeBackend::set_tray_title(const std::string& id, std::optional<std::string> title) {
  require_main_thread("set_tray_title");
  std::lock_guard lock(record_->mutex);
  auto it = record_->trays.find(id);
  if (it == record_->trays.end()) return make_error("tray not found: " + id);
  it->second.title = std::move(title);
  return {};
}

Result<void> FakeBackend::set_badge_count(std::optional<int64_t> count) {
  require_main_thread("set_badge_count");
  std::lock_guard lock(record_->mutex);
  // Each call is appended, nullopt included, so the test sees the full history in order.
  record_->badges.push_back(count);
  return {};
}

bool FakeBackend::tray_host_present() const {
  require_main_thread("tray_host_present");
  std::lock_guard lock(record_->mutex);
  return record_->tray_host;
}

BackendFactory fake_backend_factory(std::shared_ptr<FakeRecord> record,
                                    std::shared_ptr<FakeBackend*> out) {
  // Only init.host is used. Each call makes a new backend and overwrites *out, which is valid only
  // while the caller keeps the returned backend.
  return [record, out](const BackendInit& init) -> Result<std::unique_ptr<Backend>> {
    auto backend = std::make_unique<FakeBackend>(record, init.host);
    if (out) *out = backend.get();
    return std::unique_ptr<Backend>(std::move(backend));
  };
}

}  // namespace quillet::platform::fake
