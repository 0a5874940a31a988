#include "platform/plugins/updater/unpack.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "platform/plugins/updater/stopped.h"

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

Result<ArchiveReader> open_archive(std::string_view bytes) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return make_error("the update archive could not be opened");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return archive_failure(reader.get(), "open");
  }
  return reader;
}

}  // namespace

Result<ArchiveSize> measure_archive(std::string_view bytes) {
  auto reader = open_archive(bytes);
  if (!reader) return make_error(reader.error());
  ArchiveSize size;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader->get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return archive_failure(reader->get(), "read");
    ++size.entries;
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
        archive_entry_size(entry) > 0) {
      size.file_bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    if (archive_read_data_skip(reader->get()) != ARCHIVE_OK) {
      return archive_failure(reader->get(), "read");
    }
  }
  return size;
}

Result<std::vector<UnpackedFile>> unpack_archive(std::string_view bytes,
                                                 const fs::path& destination,
                                                 std::stop_token stop) {
  auto opened = open_archive(bytes);
  if (!opened) return make_error(opened.error());
  ArchiveReader reader = std::move(*opened);
  ArchiveWriter writer(archive_write_disk_new());
  if (!writer) return make_error("the update archive could not be opened");
  // Entry names are made absolute below (after the checks), so the absolute-path guard of the
  // writer cannot be used; the other two guard every write.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // The regular files written, by path, with the size that the archive gave each; an entry
  // written again over a path replaces what was there.
  std::map<fs::path, std::uint64_t> files;

  while (true) {
    if (stop.stop_requested()) return stopped_error();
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
      // A hard link carries no data of its own here: the writer would otherwise truncate the
      // linked file and write the entry's data into it.
      archive_entry_set_size(entry, 0);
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
    // The writer reports a failed write (a full disk, a file size limit) as a warning and goes
    // on, leaving a file of the right size with a hole where the data should be: any status but
    // OK fails the unpacking.
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return archive_failure(writer.get(), name);
    }
    const la_int64_t size = archive_entry_size(entry);
    if (size > 0 && hardlink == nullptr) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      int data = ARCHIVE_OK;
      while ((data = archive_read_data_block(reader.get(), &block, &length, &offset)) ==
             ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK) {
          return archive_failure(writer.get(), name);
        }
      }
      if (data != ARCHIVE_EOF) return archive_failure(reader.get(), name);
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return archive_failure(writer.get(), name);
    }
    if (type == AE_IFREG && hardlink == nullptr) {
      files[path] = static_cast<std::uint64_t>(size > 0 ? size : 0);
    } else {
      files.erase(path);
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return archive_failure(writer.get(), "finish");
  }
  if (auto links = check_links(destination); !links) return make_error(links.error());
  std::vector<UnpackedFile> written;
  written.reserve(files.size());
  for (auto& [path, size] : files) written.push_back({path, size});
  return written;
}

}  // namespace quillet::platform::updater
