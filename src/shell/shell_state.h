// The shell's one piece of shared, changeable state: where the preferences live, the preferences
// themselves and the deep link that waits for the hosted page to collect it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quillet::shell {

// The user's preferences, stored in shell.json.
struct Prefs {
  std::optional<std::string> region;  // id of the chosen region
};

// One instance for the life of the process. Each lock guards the field below it and is held for
// one short step only; no code ever holds both at once.
struct ShellState {
  std::optional<std::filesystem::path> prefs_path;  // full path of shell.json; set once

  std::mutex pending_deep_link_lock;
  std::optional<std::string> pending_deep_link;

  std::mutex prefs_lock;
  Prefs prefs;

  ShellState() = default;
  ShellState(std::optional<std::filesystem::path> path, Prefs loaded)
      : prefs_path(std::move(path)), prefs(std::move(loaded)) {}
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;
};

// A copy of the current preferences, taken under the preferences lock.
inline Prefs copy_prefs(ShellState& state) {
  std::lock_guard lock(state.prefs_lock);
  return state.prefs;
}

// Replaces the pending deep link; an earlier one is dropped.
inline void store_pending_deep_link(ShellState& state, std::string link) {
  std::lock_guard lock(state.pending_deep_link_lock);
  state.pending_deep_link = std::move(link);
}

// Takes the pending deep link out, leaving none behind.
inline std::optional<std::string> take_pending_deep_link(ShellState& state) {
  std::lock_guard lock(state.pending_deep_link_lock);
  return std::exchange(state.pending_deep_link, std::nullopt);
}

}  // namespace quillet::shell
