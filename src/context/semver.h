// Semantic Versioning 2.0.0: strict parsing, precedence and printing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build-metadata identifiers, in order
};

// Parses a version in the exact grammar of SemVer 2.0.0 ("1.2.3-rc.1+build.5"). No leading "v",
// no surrounding white space, no leading zeros in numeric parts, no empty identifiers.
std::optional<Version> parse(std::string_view text);

// Negative, zero or positive as `a` orders before, equal to or after `b`. Major, minor, patch and
// the pre-release identifiers follow SemVer precedence; versions of equal precedence are then
// ordered by build metadata (none before some, identifiers compared like pre-release ones), so
// that 0 means the two versions are identical.
int compare(const Version& a, const Version& b);

std::string to_string(const Version& version);

}  // namespace quillet::semver
