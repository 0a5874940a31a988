// Package information: name, version, authors, description and package name.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "context/semver.h"

namespace quillet::context {

struct PackageInfo {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;  // also the executable's name
};

// The package information of this program with `version_text` parsed as a semantic version.
Result<PackageInfo> make_package_info(std::string_view version_text);

}  // namespace quillet::context
