/*
 * Converts between the window-state file's JSON text and a map of states by label. Parsing goes
 * through json_input::parse and keeps only entries whose eight fields are all present, of the
 * right type and in range. An out-of-memory failure while parsing becomes an empty map. Saving
 * serialises every entry, creates the parent folder through create_private_dirs, then hands the
 * text to replace_file.
 */
#include "platform/plugins/window_state/window_state.h"

#include <limits>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json_input.h"
#include "base/saved_file.h"
#include "platform/user_dirs.h"

namespace quillet::platform::window_state {

namespace {

using nlohmann::json;

// Stores into `out` only when the value fits Int, leaving `out` untouched otherwise; e.g. a width
// of -1 read into uint32_t fails the lower bound of 0, so the whole entry is dropped.
template <class Int>
bool read_int(const json& object, const char* key, Int& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
  // nlohmann keeps non-negative integers as unsigned, and reading one above INT64_MAX as int64
  // would wrap, so these are compared as uint64 against Int's maximum.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(value);
    return true;
  }
  const auto value = it->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
    return false;
  }
  out = static_cast<Int>(value);
  return true;
}

bool read_bool(const json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowState> read_state(const json& object) {
  if (!object.is_object()) return std::nullopt;
  WindowState state;
  // The && chain stops at the first missing or ill-typed field; a field is never filled with a
  // default, so a partial entry is dropped whole.
  const bool complete = read_int(object, "x", state.x) && read_int(object, "y", state.y) &&
                        read_int(object, "width", state.width) &&
                        read_int(object, "height", state.height) &&
                        read_bool(object, "maximized", state.maximized) &&
                        read_bool(object, "visible", state.visible) &&
                        read_bool(object, "decorated", state.decorated) &&
                        read_bool(object, "fullscreen", state.fullscreen);
  if (!complete) return std::nullopt;
  return state;
}

// Writes exactly the eight keys that read_state demands, so a saved entry reads back complete.
json write_state(const WindowState& state) {
  return {{"x", state.x},
          {"y", state.y},
          {"width", state.width},
          {"height", state.height},
          {"maximized", state.maximized},
          {"visible", state.visible},
          {"decorated", state.decorated},
          {"fullscreen", state.fullscreen}};
}

}  // namespace

// Text the parser rejects, or a top-level value that is not an object, gives an empty map; a bad
// entry is skipped while the others stay.
WindowStates parse_window_states(std::string_view text) {
  try {
    const auto document = json_input::parse<json>(text);
    if (!document || !document->is_object()) return {};
    WindowStates states;
    for (const auto& [label, value] : document->items()) {
      if (auto state = read_state(value)) states.emplace(label, *state);
    }
    return states;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

WindowStates load_window_states(const std::filesystem::path& file) {
  const auto text = read_saved_file(file);
  // When read_saved_file gives no text, this is treated exactly like having no saved states.
  if (!text) return {};
  return parse_window_states(*text);
}

Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  json document = json::object();
  for (const auto& [label, state] : states) document[label] = write_state(state);
  std::string text;
  try {
    // dump throws json::exception, for example when a label is not valid UTF-8; that becomes an
    // error result instead of an escaping exception.
    text = document.dump(2);
  } catch (const json::exception& e) {
    return make_error(std::string("cannot write the window state: ") + e.what());
  }
  text += '\n';

  const auto parent = file.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    // The parent is resolved against the current directory here, so create_private_dirs receives
    // an absolute path.
    const auto dir = std::filesystem::absolute(parent, ec);
    if (ec) return make_error("cannot create " + parent.string() + ": " + ec.message());
    if (auto made = create_private_dirs(dir); !made) return made;
  }

  // The 0600 mode is used only for a newly created file; an existing file keeps its permission
  // bits.
  if (auto written = replace_file(file, text, /*new_file_mode=*/0600); !written) {
    return make_error("cannot write " + file.string() + ": " + written.error());
  }
  return {};
}

void remove_interrupted_writes(const std::filesystem::path& file) {
  // Also the names that earlier versions gave their temporary files (".window-state.json.XXXXXX").
  remove_leftover_files(file.parent_path(), file.filename().string() + ".*");
}

}  // namespace quillet::platform::window_state
