// HTTP GET over libcurl for the updater: https only (redirects included), system trust store, the
// http_proxy/https_proxy/no_proxy environment, bounded bodies and time-outs, the body gathered in
// memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

inline constexpr std::string_view kUserAgent = "quillet-updater/1.0.0";

// How much a request may receive, and how long it may take, before it is given up.
struct HttpLimits {
  // The most body bytes accepted: a longer body, or a longer announced length, fails the request.
  std::uint64_t max_body = 1 << 20;
  std::chrono::seconds connect{30};  // name lookup, TCP and TLS handshake
  // The transfer is given up when fewer than `low_speed_bytes` per second arrive for `stall`.
  std::chrono::seconds stall{60};
  long low_speed_bytes = 1;
  std::chrono::seconds total{0};  // 0: no overall limit
};

struct HttpRequest {
  std::string url;
  std::string accept;                  // value of the Accept header
  std::optional<std::string> ca_file;  // trusted in place of the system store when set
  // Called for each piece of the body: its size and the announced total length, if any.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_chunk;
  // Called with the announced length of a successful response before its body is read; a
  // failure ends the transfer with that failure's text.
  std::function<Result<void>(std::uint64_t)> check_length;
  HttpLimits limits;
  std::stop_token stop;  // a stop request ends the transfer with an error
};

struct HttpResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
};

// A transport failure (no connection, TLS, protocol, a URL or redirect that is not https, a body
// over its limit or longer than announced, an announced length that `check_length` refuses, a
// time-out, a stop request) is an error; any HTTP status
// is a response.
Result<HttpResponse> http_get(const HttpRequest& request);

// Reads a Content-Length value: decimal digits with an optional leading "+"; anything else (or
// a number too large) is no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace quillet::platform::updater
