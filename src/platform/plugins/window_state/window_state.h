// The saved properties of the application's windows, kept in ".window-state.json" in the
// application's configuration directory, keyed by window label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::window_state {

inline constexpr std::string_view kStateFileName = ".window-state.json";

struct WindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// Which properties are saved and restored. All six by default.
struct StateFlags {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
};

// Reads the text of the file: a JSON object of states by window label. A text that does not read
// (a NUL byte and nesting deeper than the JSON reading limit included) gives an empty map; an
// entry that does not hold a complete, in-range state is left out.
WindowStates parse_window_states(std::string_view text);

// Reads the file. A missing, unreadable or malformed file means nothing was saved: empty map; so
// does anything but a regular file in its place (a named pipe, a symbolic link), a file over
// 1 MiB, and a text with a NUL byte or nested deeper than the JSON reading limit.
// An entry that does not hold a complete, in-range state is left out.
WindowStates load_window_states(const std::filesystem::path& file);

// Writes the file whole: a new temporary file beside it, then a rename, so a reader never sees a
// half-written file; the file keeps its permission bits (a new one is private to the user,
// 0600). Creates the parent directory when missing.
Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states);

// Removes the temporary files (".window-state.json.*") that an interrupted save left beside
// `file`.
void remove_interrupted_writes(const std::filesystem::path& file);

}  // namespace quillet::platform::window_state
