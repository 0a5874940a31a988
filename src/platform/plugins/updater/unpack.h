// Safe unpacking of an update package (gzip-compressed tar) into a fresh directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet::platform::updater {

// What unpacking an archive puts on disk.
struct ArchiveSize {
  std::uint64_t file_bytes = 0;  // the sizes of its regular files (hard links not counted again)
  std::uint64_t entries = 0;     // every entry: files, directories, links
};

// Reads every entry header of `archive` (tar.gz bytes) without writing anything. Fails where the
// archive cannot be read, as unpacking it would.
Result<ArchiveSize> measure_archive(std::string_view archive);

// A regular file as unpacked, with the size that the archive gave it.
struct UnpackedFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// Unpacks `archive` (tar.gz bytes) into the existing, empty directory `destination`, which must be
// a canonical path, and lists the regular files it wrote (hard links not listed again). Only
// directories, regular files, hard links and symbolic links are accepted; no entry may be absolute
// or hold "..", no link may point outside `destination` (also not through another link), and
// nothing is written through a link. Every failed or short write, and every warning of the archive
// library while writing (it reports a failed write of file data as one), fails the unpacking. A
// stop request ends the unpacking between two entries. On failure the partly unpacked contents
// stay for the caller to remove.
Result<std::vector<UnpackedFile>> unpack_archive(std::string_view archive,
                                                 const std::filesystem::path& destination,
                                                 std::stop_token stop = {});

}  // namespace quillet::platform::updater
