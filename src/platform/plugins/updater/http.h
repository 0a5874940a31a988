// HTTP GET over libcurl for the updater: system trust store, the http_proxy/https_proxy/no_proxy
// environment, no time limit, the body gathered in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::updater {

inline constexpr std::string_view kUserAgent = "quillet-updater/1.0.0";

struct HttpRequest {
  std::string url;
  std::string accept;                  // value of the Accept header
  std::optional<std::string> ca_file;  // trusted in place of the system store when set
  // Called for each piece of the body: its size and the announced total length, if any.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_chunk;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
};

// A transport failure (no connection, TLS, protocol) is an error; any HTTP status is a response.
Result<HttpResponse> http_get(const HttpRequest& request);

// Reads a Content-Length value: decimal digits with an optional leading "+"; anything else (or
// a number too large) is no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace quillet::updater
