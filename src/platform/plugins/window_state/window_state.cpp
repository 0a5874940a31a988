#include "platform/plugins/window_state/window_state.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace quillet::platform::window_state {

namespace {

using nlohmann::json;

template <class Int>
bool read_int(const json& object, const char* key, Int& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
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

std::string errno_text(int err) {
  return std::system_category().message(err);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

WindowStates load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return {};
  WindowStates states;
  for (const auto& [label, value] : document.items()) {
    if (auto state = read_state(value)) states.emplace(label, *state);
  }
  return states;
}

Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  json document = json::object();
  for (const auto& [label, state] : states) document[label] = write_state(state);
  std::string text;
  try {
    text = document.dump(2);
  } catch (const json::exception& e) {
    return make_error(std::string("cannot write the window state: ") + e.what());
  }
  text += '\n';

  const auto parent = file.parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return make_error("cannot create " + parent.string() + ": " + ec.message());

  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return make_error("cannot write " + file.string() + ": " + errno_text(errno));
  auto written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = make_error(errno_text(errno));
  if (::close(fd) != 0 && written) written = make_error(errno_text(errno));
  if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = make_error(errno_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return make_error("cannot write " + file.string() + ": " + written.error());
  }
  return {};
}

}  // namespace quillet::platform::window_state
