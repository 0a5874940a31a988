// The program's entry. It links no GUI library: --version, --help and a start that hands its
// launch to the running copy end here, before any toolkit, display or web engine is loaded. Only
// the copy that runs loads the GUI module (gui_main.cpp) and goes on there, in this process.
#include "platform/gui_module.h"
#include "shell/launch.h"

// The file name of this build variant's GUI module (quillet_add_app).
#ifndef QUILLET_GUI_MODULE
#error "QUILLET_GUI_MODULE names the GUI module"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return quillet::shell::launch(
      args, [](std::span<const std::string> args,
               quillet::platform::single_instance::ListeningSocket socket) {
        return quillet::platform::run_gui_module(QUILLET_GUI_MODULE, args, std::move(socket));
      });
}
