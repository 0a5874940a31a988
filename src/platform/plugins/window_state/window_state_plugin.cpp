/*
 * Ties window-state persistence to the application's lifecycle. initialize fixes the file path in
 * the configuration folder, removes leftovers of interrupted saves and loads states_.
 * on_window_created applies a fitted saved geometry, or records a window seen for the first time.
 * on_exit refreshes states_ from the open windows and writes the whole map. Without a
 * configuration folder file_ stays empty, nothing is loaded and nothing is saved.
 */
#include "platform/plugins/window_state/window_state_plugin.h"

#include "platform/plugins/window_state/placement.h"
#include "platform/plugins/window_state/restore_decision.h"

namespace quillet::platform {

namespace {

WindowGeometry to_geometry(const window_state::WindowState& s) {
  WindowGeometry g;
  g.x = s.x;
  g.y = s.y;
  g.width = s.width;
  g.height = s.height;
  g.maximized = s.maximized;
  g.visible = s.visible;
  g.decorated = s.decorated;
  g.fullscreen = s.fullscreen;
  return g;
}

// The braced list follows WindowState's member order (x, y, width, height, maximized, visible,
// decorated, fullscreen); reordering either side would silently swap fields.
window_state::WindowState to_state(const WindowGeometry& g) {
  return window_state::WindowState{g.x,         g.y,       g.width,     g.height,
                                   g.maximized, g.visible, g.decorated, g.fullscreen};
}

// The saved state brought onto the monitors connected now, within the window's minimum size; a
// decorated window with its frame.
window_state::WindowState fit_to_screen(const Window& window, window_state::WindowState saved) {
  auto limits = window.placement_limits();
  // Without placement limits from the window, the saved state is applied unchanged.
  if (!limits) return saved;
  std::vector<window_state::MonitorArea> monitors;
  for (const ScreenArea& m : limits->monitors) monitors.push_back({m.x, m.y, m.width, m.height});
  window_state::FrameExtents frame;
  // An undecorated window has no frame, so its extents stay zero and only its own size must fit
  // the monitor.
  if (saved.decorated) {
    frame = {limits->frame.left, limits->frame.right, limits->frame.top, limits->frame.bottom};
  }
  return window_state::fit_to_monitors(saved, monitors, limits->min_width, limits->min_height,
                                       frame);
}

}  // namespace

Result<void> WindowStatePlugin::initialize(AppHandle& app) {
  if (auto dir = app.app_config_dir()) {
    file_ = *dir / std::string(window_state::kStateFileName);
    // Leftover temporary files from an earlier interrupted save are cleared before the saved file
    // is read.
    window_state::remove_interrupted_writes(*file_);
    states_ = window_state::load_window_states(*file_);
  }
  return {};
}

void WindowStatePlugin::on_window_created(AppHandle& app, const std::string& label) {
  auto window = app.window(label);
  if (!window) return;
  std::optional<window_state::WindowState> saved;
  if (auto it = states_.find(label); it != states_.end()) saved = it->second;
  auto action = window_state::decide_restore(saved);
  // The result of apply_geometry is discarded; showing and focusing below happen either way.
  if (action.apply_geometry && saved) {
    (void)window->apply_geometry(to_geometry(fit_to_screen(*window, *saved)));
  }
  // A window with no saved entry gets one from its current geometry now, so it is in the map even
  // if it closes before exit.
  if (!saved) {
    if (auto g = window->geometry()) states_[label] = to_state(*g);
  }
  if (action.show_and_focus) {
    (void)window->show();
    (void)window->set_focus();
  }
}

void WindowStatePlugin::on_exit(AppHandle& app) {
  if (!file_) return;
  // Only windows still open are refreshed; entries for other labels, including windows closed
  // earlier, are written back as they stand.
  for (const std::string& label : app.window_labels()) {
    if (auto window = app.window(label)) {
      if (auto g = window->geometry()) states_[label] = to_state(*g);
    }
  }
  (void)window_state::save_window_states(*file_, states_);
}

}  // namespace quillet::platform
