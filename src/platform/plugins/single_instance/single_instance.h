// Single-instance guard: the first copy of the program listens on a Unix-domain socket
// `<identifier>.sock` in the runtime directory; a later copy hands its arguments and working
// directory to it and then ends (the caller exits with status 0 before creating any window).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/plugins/single_instance/launch_message.h"
#include "platform/plugins/single_instance/primary.h"

namespace quillet::platform::single_instance {

// The running copy took this launch: the caller should exit with status 0.
struct HandedOver {};

using Acquired = std::variant<Primary, HandedOver>;

// Uses the socket in runtime_dir().
Result<Acquired> acquire(std::string_view identifier, std::span<const std::string> args,
                         const std::string& cwd);

// Same, with the directory given.
Result<Acquired> acquire_in(const std::filesystem::path& dir, std::string_view identifier,
                            std::span<const std::string> args, const std::string& cwd);

}  // namespace quillet::platform::single_instance
