// The release manifest that an update endpoint answers with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "context/semver.h"

namespace quillet::platform::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Reads a manifest body: a JSON object (a key given twice keeps its last value) with `version`
// (or `name`, not both), `notes`, `pub_date`, `platforms`, `url`, `signature`, or a JSON array of
// those six values in that order. Without `platforms`, top-level `url` and `signature` are
// required.
Result<Manifest> parse_manifest(std::string_view body);

// True when the two texts name the same version: equal as semantic versions, or byte for byte
// when either reads as none.
bool same_version(std::string_view a, std::string_view b);

// True when `text` is an RFC 3339 date-time ("2024-05-01T12:30:00Z", "...+02:00").
bool is_rfc3339(std::string_view text);

}  // namespace quillet::platform::updater
