// The GUI module's entry: the shell on the GTK backend, whose display and web engine start while
// the application's context is built. The program's entry (main.cpp) loads this module in the
// copy that runs and calls quillet_gui_main with its arguments and the single-instance socket.
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/gui_entry.h"
#include "shell/lib.h"

extern "C" {

const std::uint32_t quillet_gui_abi = quillet::platform::kGuiAbi;

int quillet_gui_main(const QuilletGuiStart* start) {
  using namespace quillet::platform;
  std::vector<std::string> args(start->argv, start->argv + start->argc);
  single_instance::ListeningSocket socket(single_instance::ListeningSocket::Parts{
      start->listen_fd, start->socket_path, start->socket_dev, start->socket_ino});
  quillet::shell::run(std::move(args), std::move(socket), [](std::string_view identifier) {
    auto begun = gtk::begin_gtk_start(identifier);
    return BackendFactory([begun](const BackendInit& init) mutable {
      return gtk::finish_gtk_start(init, std::move(begun));
    });
  });
}
}
