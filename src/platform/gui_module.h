// Loads the program's GUI module and runs it: only in the copy that runs, after the entry has
// answered what needs no GUI and taken the single-instance socket.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/plugins/single_instance/listening_socket.h"

namespace quillet::platform {

// Loads the module at `relative_path` in private_lib_dir(), once checked_library() accepts it,
// and calls its entry with the arguments and the socket, which it then owns. Returns only when
// the module cannot be loaded or is of another build: with the reason (the socket is then closed
// and its file removed).
Error run_gui_module(std::string_view relative_path, std::span<const std::string> args,
                     single_instance::ListeningSocket socket);

}  // namespace quillet::platform
