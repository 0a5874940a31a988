// Room on the file system that receives an update: checked before the package is downloaded (its
// announced length) and before it is unpacked (what its entries need), so that an update that
// cannot be written whole is refused before it writes anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace quillet::platform::updater {

struct FreeRoom {
  std::uint64_t bytes = 0;              // available to this user
  std::uint64_t block = 0;              // the file system's block size
  std::optional<std::uint64_t> inodes;  // available to this user; none when it sets no limit
};

Result<FreeRoom> free_room(const std::filesystem::path& folder);

// What unpacking needs: every file's bytes, plus a block for each entry (a file's last partial
// block, a directory, a link) and an inode for each.
struct NeededRoom {
  std::uint64_t bytes = 0;
  std::uint64_t inodes = 0;
};
NeededRoom room_for_archive(std::uint64_t file_bytes, std::uint64_t entries, std::uint64_t block);

// Fails when `folder`'s file system has less room than `needed`, naming the folder and both
// amounts.
Result<void> require_room(const std::filesystem::path& folder, const NeededRoom& needed);

}  // namespace quillet::platform::updater
