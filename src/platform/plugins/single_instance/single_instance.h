// Single-instance guard: the first copy of the program listens on a Unix-domain socket
// `<identifier>.sock` in the runtime directory; a later copy hands its arguments and working
// directory to it and then ends (the caller exits with status 0 before creating any window).
//
// Each side trusts only its own user: a later copy sends nothing to a socket whose listener
// belongs to another user, and waits on no lock file of another user; it then goes on in the
// private fallback directory (runtime_dir.h). The running copy drops connections of other users.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/plugins/single_instance/launch_message.h"
#include "platform/plugins/single_instance/listening_socket.h"
#include "platform/plugins/single_instance/primary.h"

namespace quillet::platform::single_instance {

// The running copy took this launch: the caller should exit with status 0.
struct HandedOver {};

using Acquired = std::variant<Primary, HandedOver>;
// The same without the listener, for a caller that hands the socket on (the program's entry).
using AcquiredSocket = std::variant<ListeningSocket, HandedOver>;

// Uses the socket in runtime_dir(); when what is there belongs to another user, the one in
// private_runtime_dir() under the temporary directory.
Result<Acquired> acquire(std::string_view identifier, std::span<const std::string> args,
                         const std::string& cwd);
Result<AcquiredSocket> acquire_socket(std::string_view identifier,
                                      std::span<const std::string> args, const std::string& cwd);

// The same with the directory given, and no fallback: a socket or lock file of another user
// there is an error.
Result<Acquired> acquire_in(const std::filesystem::path& dir, std::string_view identifier,
                            std::span<const std::string> args, const std::string& cwd);
Result<AcquiredSocket> acquire_socket_in(const std::filesystem::path& dir,
                                         std::string_view identifier,
                                         std::span<const std::string> args, const std::string& cwd);

}  // namespace quillet::platform::single_instance
