// Who is at the other end of a connected Unix-domain socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace quillet::platform::single_instance {

// Whether the peer of the connected socket `fd` runs as `uid` (its credentials from the kernel,
// taken when the connection was made).
inline bool peer_is_user(int fd, uid_t uid) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         length == sizeof(credentials) && credentials.uid == uid;
}

}  // namespace quillet::platform::single_instance
