// The window-state file: any content loads (a damaged file means nothing was saved), and what
// loads is saved and loaded back unchanged.
#include <fstream>

#include "fuzz_support.h"
#include "platform/plugins/window_state/window_state.h"

using namespace quillet;
namespace ws = quillet::platform::window_state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::TempDir dir;
  const auto file = dir.path() / ws::kStateFileName;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const ws::WindowStates states = ws::load_window_states(file);
  if (states.empty()) return 0;
  fuzz::require(ws::save_window_states(file, states).ok(), "loaded states can be saved");
  fuzz::require(ws::load_window_states(file) == states, "saved states load back the same");
  return 0;
}
