// The program: the shell on the GTK backend, whose display and web engine start while the
// application's context is built.
#include "platform/gtk/gtk_backend.h"
#include "shell/lib.h"

int main() {
  using namespace quillet::platform;
  quillet::shell::run([](std::string_view identifier) -> BackendFactory {
    auto begun = gtk::begin_gtk_start(identifier);
    return [begun](const BackendInit& init) mutable {
      return gtk::finish_gtk_start(init, std::move(begun));
    };
  });
}
