// Endpoint URLs of the update service: placeholder substitution and the https rule.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

struct EndpointValues {
  std::string current_version;
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Percent-encodes control characters, "+", DEL and every non-ASCII byte as %XX.
std::string encode_version(std::string_view version);

// Replaces the percent-encoded placeholder forms ("%7B%7Bcurrent_version%7D%7D", ...) and then the
// plain ones ("{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}") by their values.
std::string substitute_placeholders(std::string_view endpoint, const EndpointValues& values);

// Substitutes the placeholders and reads the result as an absolute URL; the normalized URL text.
Result<std::string> endpoint_url(std::string_view endpoint, const EndpointValues& values);

// True when `url` reads as an absolute URL.
bool is_url(std::string_view url);

// True when `url` reads as an absolute URL with the https scheme.
bool is_https_url(std::string_view url);

// Fails unless the endpoint, with its placeholders filled in, is an https URL.
Result<void> require_https(std::string_view endpoint, const EndpointValues& values);

}  // namespace quillet::platform::updater
