// The program's entry before any GUI library is loaded: what a start can do without a display.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/plugins/single_instance/listening_socket.h"

namespace quillet::shell {

// Loads the GUI and runs the program with the arguments and the single-instance socket; returns
// only when it cannot, with the reason.
using GuiStarter = std::function<Error(std::span<const std::string> args,
                                       platform::single_instance::ListeningSocket socket)>;

// Answers --version and --help on standard output (status 0), names unknown options on standard
// error and goes on, then takes the single-instance guard: a start while a copy runs hands its
// arguments and working directory to it and ends with status 0. The first copy goes on in
// start_gui. A failure ends with "error while building QUILLET desktop: <reason>" on standard
// error and status 1.
int launch(std::span<const std::string> args, const GuiStarter& start_gui);

}  // namespace quillet::shell
