// The reachability probe's pieces that touch no shell state: where to connect, and the blocking
// connection attempt itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quillet::shell {

// Host and port to probe for a region URL. The host is as the URL parser normalises it (a domain
// in lower case, an IPv6 address without brackets); the port is the explicit one, else the
// scheme's default (http 80, https 443, ws 80, wss 443, ftp 21), else 443.
// Errors: the URL parser's text, "workbench url has no host".
Result<std::pair<std::string, std::uint16_t>> probe_target(std::string_view region_url);

// The probe's text for a failed name resolution: "failed to lookup address information: " and
// the resolver's message for `code` (a getaddrinfo result), or for EAI_SYSTEM the operating-system
// text of `system_error` (the errno it left).
std::string resolver_error_text(int code, int system_error);

// Opens a TCP connection to host:port and closes it at once without sending anything. Every
// address of the host is tried in the resolver's order, each for at most 5 seconds; on failure the
// last address's error is returned ("no address" when the name gave none).
Result<void> probe_connect_blocking(const std::string& host, std::uint16_t port);

}  // namespace quillet::shell
