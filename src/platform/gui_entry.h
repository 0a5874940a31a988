// The interface between the program's entry (the executable, which links no GUI library) and its
// GUI module (the shell on the GTK backend). The module exports two names, nothing else.
#pragma once

#include <cstdint>

extern "C" {

// What the entry hands to the module: the process's arguments and the single-instance socket
// that the entry acquired (its descriptor and the identity of its file).
struct QuilletGuiStart {
  int argc;
  const char* const* argv;
  int listen_fd;
  const char* socket_path;
  std::uint64_t socket_dev;
  std::uint64_t socket_ino;
};

// Runs the program; ends the process and does not return. It owns the socket from the call on.
__attribute__((visibility("default"))) int quillet_gui_main(const QuilletGuiStart* start);

// The layout of QuilletGuiStart that the module was built with.
__attribute__((visibility("default"))) extern const std::uint32_t quillet_gui_abi;
}

namespace quillet::platform {

inline constexpr std::uint32_t kGuiAbi = 1;
inline constexpr const char* kGuiMainSymbol = "quillet_gui_main";
inline constexpr const char* kGuiAbiSymbol = "quillet_gui_abi";

}  // namespace quillet::platform
