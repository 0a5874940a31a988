/*
 * Reads a file system's free space with statvfs and compares it with what an update needs, failing
 * with a message that names the folder and both amounts. require_room calls free_room itself, so a
 * caller that first reads the block size through free_room to build a NeededRoom reads the file
 * system twice.
 */
#include "platform/plugins/updater/disk_space.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/statvfs.h>

#include "base/os_error.h"

namespace quillet::platform::updater {

namespace {

// Formats with one decimal in units of 1024 * 1024: 1572864 bytes reads as "1.5 MiB"; 32
// characters hold even the largest 64-bit count at this precision.
std::string mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Result<FreeRoom> free_room(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) {
    return make_error("the free space in " + folder.string() +
                      " could not be read: " + os_error_message(errno));
  }
  FreeRoom room;
  // f_bavail is counted in fragments of f_frsize, so that is the multiplier and f_bsize is used
  // only when it is zero. Example: 1000 available blocks of 4096 bytes give 4096000 bytes.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  room.bytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
  // The block for room_for_archive is f_bsize, or the fragment unit when the file system reports
  // no block size.
  room.block = info.f_bsize != 0 ? info.f_bsize : unit;
  // A file system without an inode table of fixed size reports none in total.
  if (info.f_files != 0) room.inodes = info.f_favail;
  return room;
}

// Each entry is charged one whole block. Example: 5000 file bytes, 12 entries and 4096-byte blocks
// need 5000 + 12 * 4096 = 54152 bytes and 12 inodes.
NeededRoom room_for_archive(std::uint64_t file_bytes, std::uint64_t entries, std::uint64_t block) {
  return {file_bytes + entries * block, entries};
}

Result<void> require_room(const std::filesystem::path& folder, const NeededRoom& needed) {
  auto room = free_room(folder);
  if (!room) return make_error(room.error());
  if (room->bytes < needed.bytes) {
    return make_error("there is not room enough in " + folder.string() + ": the update needs " +
                      mebibytes(needed.bytes) + ", and only " + mebibytes(room->bytes) +
                      " are free");
  }
  // Inodes are compared only when free_room found a fixed inode table; otherwise bytes alone
  // decide.
  if (room->inodes && *room->inodes < needed.inodes) {
    return make_error("there is not room enough in " + folder.string() + ": the update needs " +
                      std::to_string(needed.inodes) + " file entries (inodes), and only " +
                      std::to_string(*room->inodes) + " are free");
  }
  return {};
}

}  // namespace quillet::platform::updater
