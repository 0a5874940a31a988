// Window-state persistence: restores a window's saved placement when it is created and saves
// the state of every window at an orderly exit, in ".window-state.json".
#pragma once

#include <filesystem>
#include <optional>

#include "platform/app.h"
#include "platform/plugins/window_state/window_state.h"

namespace quillet::platform {

class WindowStatePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window-state"; }
  Result<void> initialize(AppHandle& app) override;
  void on_window_created(AppHandle& app, const std::string& label) override;
  void on_exit(AppHandle& app) override;

 private:
  std::optional<std::filesystem::path> file_;
  window_state::WindowStates states_;
};

}  // namespace quillet::platform
