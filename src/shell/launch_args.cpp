#include "shell/launch_args.h"

#include <algorithm>

namespace quillet::shell {

bool has_autostart_flag(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kAutostartFlag; });
}

}  // namespace quillet::shell
