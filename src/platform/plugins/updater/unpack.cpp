#include "platform/plugins/updater/unpack.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace quillet::platform::updater {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriteDeleter>;

using Components = std::vector<std::string>;

// Splits an entry name into its components, dropping "." and empty ones. Absolute names and
// names with ".." are refused.
std::optional<Components> entry_components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  Components parts;
  while (!name.empty()) {
    const auto end = name.find('/');
    const std::string_view part = name.substr(0, end);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return parts;
}

fs::path join(const fs::path& root, const Components& parts) {
  fs::path path = root;
  for (const auto& part : parts) path /= part;
  return path;
}

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// Follows a relative link target from the link's directory inside the tree, by name only: it
// must stay inside `root`, and it must not pass through another link (whose own target would
// move it elsewhere). With `check_links` false only the names are checked.
bool target_stays_inside(const fs::path& root, Components directory, std::string_view target,
                         bool check_links) {
  if (target.empty() || target.front() == '/') return false;
  while (!target.empty()) {
    const auto end = target.find('/');
    const std::string_view part = target.substr(0, end);
    const bool last = end == std::string_view::npos || end + 1 == target.size();
    if (part == "..") {
      if (directory.empty()) return false;
      directory.pop_back();
    } else if (!part.empty() && part != ".") {
      directory.emplace_back(part);
      if (check_links && !last && is_link(join(root, directory))) return false;
    }
    if (end == std::string_view::npos) break;
    target.remove_prefix(end + 1);
  }
  return true;
}

Error archive_failure(archive* handle, std::string_view what) {
  const char* reason = archive_error_string(handle);
  return make_error("the update archive could not be unpacked (" + std::string(what) +
                    "): " + (reason ? reason : "unknown error"));
}

Error unsafe(std::string_view name) {
  return make_error("the update archive holds an unsafe entry: " + std::string(name));
}

// After unpacking, every link must still resolve inside the tree.
Result<void> check_links(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    const fs::path relative = it->path().lexically_relative(root);
    Components directory;
    for (const auto& part : relative.parent_path()) directory.push_back(part.string());
    const fs::path target = fs::read_symlink(it->path(), error);
    if (error || !target_stays_inside(root, directory, target.string(), true)) {
      return unsafe(relative.string());
    }
  }
  if (error) return make_error("the unpacked update could not be read: " + error.message());
  return {};
}

}  // namespace

Result<void> unpack_archive(std::string_view bytes, const fs::path& destination,
                            std::stop_token stop) {
  ArchiveReader reader(archive_read_new());
  ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) return make_error("the update archive could not be opened");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Entry names are made absolute below (after the checks), so the absolute-path guard of the
  // writer cannot be used; the other two guard every write.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return archive_failure(reader.get(), "open");
  }

  while (true) {
    if (stop.stop_requested()) return make_error("the update was stopped");
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return archive_failure(reader.get(), "read");

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto parts = entry_components(name);
    if (!parts) return unsafe(name);
    if (parts->empty()) continue;  // the archive's own root "./"

    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink != nullptr) {
      const auto target = entry_components(hardlink);
      if (!target || target->empty()) return unsafe(name);
      archive_entry_set_hardlink(entry, join(destination, *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      Components directory(parts->begin(), parts->end() - 1);
      if (target == nullptr || !target_stays_inside(destination, directory, target, false)) {
        return unsafe(name);
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return unsafe(name);
    }

    // Nothing is written through a link, and no link is replaced.
    for (std::size_t depth = 1; depth <= parts->size(); ++depth) {
      const Components prefix(parts->begin(), parts->begin() + static_cast<long>(depth));
      if (is_link(join(destination, prefix))) return unsafe(name);
    }
    const fs::path path = join(destination, *parts);
    archive_entry_set_pathname(entry, path.c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return archive_failure(writer.get(), name);
    }
    if (archive_entry_size(entry) > 0 && hardlink == nullptr) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int data = ARCHIVE_OK;
      while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return archive_failure(writer.get(), name);
        }
      }
      if (data != ARCHIVE_EOF) return archive_failure(reader.get(), name);
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return archive_failure(writer.get(), name);
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return archive_failure(writer.get(), "finish");
  }
  return check_links(destination);
}

}  // namespace quillet::platform::updater
