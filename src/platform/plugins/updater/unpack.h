// Safe unpacking of an update package (gzip-compressed tar) into a fresh directory.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

// Unpacks `archive` (tar.gz bytes) into the existing, empty directory `destination`, which must be
// a canonical path. Only directories, regular files, hard links and symbolic links are accepted;
// no entry may be absolute or hold "..", no link may point outside `destination` (also not
// through another link), and nothing is written through a link. A stop request ends the unpacking
// between two entries. On failure the partly unpacked contents stay for the caller to remove.
Result<void> unpack_archive(std::string_view archive, const std::filesystem::path& destination,
                            std::stop_token stop = {});

}  // namespace quillet::platform::updater
