/*
 * Loads the GUI shared library from the private library directory, but only after checked_library
 * accepts it. It checks that the library's ABI number matches this build, then hands over the
 * arguments and the single-instance socket.
 */
#include "platform/gui_module.h"

#include <dlfcn.h>

#include <vector>

#include "platform/gui_entry.h"
#include "platform/private_libs.h"

namespace quillet::platform {

Error run_gui_module(std::string_view relative_path, std::span<const std::string> args,
                     single_instance::ListeningSocket socket) {
  auto dir = private_lib_dir();
  if (!dir) return Error{dir.error()};
  auto library = checked_library(*dir, std::string(relative_path));
  if (!library) return make_error("refusing to load the program's GUI: " + library.error());
  // Never unloaded: the module runs until the process ends.
  void* handle = ::dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return make_error(::dlerror());
  const auto* abi = static_cast<const std::uint32_t*>(::dlsym(handle, kGuiAbiSymbol));
  auto* entry = reinterpret_cast<int (*)(const QuilletGuiStart*)>(::dlsym(handle, kGuiMainSymbol));
  // Both symbols must exist, and the layout number must equal kGuiAbi.
  if (abi == nullptr || entry == nullptr || *abi != kGuiAbi) {
    return make_error(library->string() + " belongs to another build of the program");
  }

  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  // argv ends in a null like a C argv, and argc does not count that null.
  argv.push_back(nullptr);
  // Released before the call because the module owns the socket from then on. parts outlives the
  // call, so path stays valid.
  const auto parts = socket.release();
  const QuilletGuiStart start{static_cast<int>(args.size()),
                              argv.data(),
                              parts.fd,
                              parts.path.c_str(),
                              parts.dev,
                              parts.ino};
  const int code = entry(&start);
  // Reached only if the entry returns, which its contract says it does not.
  return make_error("the program's GUI ended with status " + std::to_string(code));
}

}  // namespace quillet::platform
