// The update archive unpacker: whatever the archive holds, nothing is written outside the
// destination. Each input is unpacked into a fresh directory `dest` of a fresh sandbox that also
// holds a directory `outside` with one file; afterwards everything outside `dest` (the sandbox
// and the temporary directory around it) must be as before, no file outside may have gained a
// hard link, and every link of an unpacked tree must resolve inside it. The files that the unpacker
// lists have their sizes, and the archive's measure covers them.
//
// Since a mutated tar header rarely keeps its checksum, an input that starts with "entries\n" is
// instead a list of entries, one a line, made into a tar archive here: "d <name>", "f <name>
// <content>", "l <name> <link target>" (symbolic link) or "h <name> <target>" (hard link).
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "fuzz_support.h"
#include "platform/plugins/updater/unpack.h"

using namespace quillet;
namespace fs = std::filesystem;

namespace {

struct Entry {
  fs::file_type type;
  std::uintmax_t size;
  nlink_t links;
  std::string target;
  bool operator==(const Entry&) const = default;
};

using Snapshot = std::map<fs::path, Entry>;

Entry entry_of(const fs::path& path) {
  struct stat st {};
  fuzz::require(::lstat(path.c_str(), &st) == 0, "a listed entry can be examined");
  std::error_code error;
  const auto type = fs::symlink_status(path, error).type();
  return Entry{type, S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0,
               S_ISDIR(st.st_mode) ? 1 : st.st_nlink,
               type == fs::file_type::symlink ? fs::read_symlink(path, error).string() : ""};
}

// Every entry under `root` (links not followed), leaving out `skip` and what lies under it.
Snapshot snapshot(const fs::path& root, const fs::path& skip, bool recursive) {
  Snapshot out;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (!recursive) it.disable_recursion_pending();
    out.emplace(it->path(), entry_of(it->path()));
  }
  fuzz::require(!error, "the sandbox can be listed");
  return out;
}

struct ArchiveWriter {
  archive* handle = archive_write_new();
  ~ArchiveWriter() { archive_write_free(handle); }
};
struct EntryOwner {
  archive_entry* handle = archive_entry_new();
  ~EntryOwner() { archive_entry_free(handle); }
};

// The tar archive of an entry list (see above); lines of another form are skipped.
std::string tar_of_entries(std::string_view list) {
  std::string out(64 * 1024 + list.size() * 4, '\0');
  ArchiveWriter writer;
  archive_write_set_format_pax_restricted(writer.handle);
  archive_write_set_bytes_in_last_block(writer.handle, 1);
  std::size_t used = 0;
  fuzz::require(
      archive_write_open_memory(writer.handle, out.data(), out.size(), &used) == ARCHIVE_OK,
      "an archive can be written in memory");
  for (const auto line : fuzz::split(list, "\n")) {
    if (line.size() < 3 || line[1] != ' ') continue;
    const auto fields = fuzz::split(line.substr(2), " ");
    const std::string name(fields[0]);
    const std::string rest = fields.size() > 1 ? std::string(line.substr(3 + name.size())) : "";
    EntryOwner entry;
    archive_entry_set_pathname(entry.handle, name.c_str());
    archive_entry_set_perm(entry.handle, 0755);
    switch (line[0]) {
      case 'd':
        archive_entry_set_filetype(entry.handle, AE_IFDIR);
        break;
      case 'f':
        archive_entry_set_filetype(entry.handle, AE_IFREG);
        archive_entry_set_size(entry.handle, static_cast<la_int64_t>(rest.size()));
        break;
      case 'l':
        archive_entry_set_filetype(entry.handle, AE_IFLNK);
        archive_entry_set_symlink(entry.handle, rest.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry.handle, AE_IFREG);
        archive_entry_set_hardlink(entry.handle, rest.c_str());
        break;
      default:
        continue;
    }
    if (archive_write_header(writer.handle, entry.handle) != ARCHIVE_OK) continue;
    if (line[0] == 'f') archive_write_data(writer.handle, rest.data(), rest.size());
  }
  archive_write_close(writer.handle);
  out.resize(used);
  return out;
}

bool inside(const fs::path& path, const fs::path& root) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TempDir sandbox;
  const fs::path root = fs::canonical(sandbox.path());
  const fs::path dest = root / "dest";
  const fs::path outside = root / "outside";
  fs::create_directory(dest);
  fs::create_directory(outside);
  { std::ofstream(outside / "keep") << "kept"; }
  const fs::path temp = root.parent_path();
  const Snapshot sandbox_before = snapshot(root, dest, true);
  const Snapshot temp_before = snapshot(temp, root, false);

  std::string_view input = fuzz::as_text(data, size);
  std::string made;
  if (input.starts_with("entries\n")) {
    made = tar_of_entries(input.substr(8));
    input = made;
  }
  const auto unpacked = platform::updater::unpack_archive(input, dest);

  fuzz::require(snapshot(root, dest, true) == sandbox_before,
                "nothing beside the destination was added, removed or changed");
  fuzz::require(snapshot(temp, root, false) == temp_before,
                "nothing appeared in the temporary directory");
  if (!unpacked) return 0;
  // What the measure says the archive needs covers what was written, and each written file is
  // whole.
  const auto measured = platform::updater::measure_archive(input);
  fuzz::require(measured.ok(), "an archive that unpacks can be measured");
  std::uint64_t written = 0;
  for (const auto& file : *unpacked) {
    fuzz::require(inside(file.path, dest), "every listed file is inside the destination");
    std::error_code size_error;
    fuzz::require(fs::file_size(file.path, size_error) == file.size && !size_error,
                  "every listed file has the size that the archive gave it");
    written += file.size;
  }
  fuzz::require(written <= measured->file_bytes && unpacked->size() <= measured->entries,
                "the measure covers every written file");
  std::error_code error;
  for (fs::recursive_directory_iterator it(dest, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    std::error_code loop;  // a link that leads round in a circle resolves nowhere
    const fs::path resolved = fs::weakly_canonical(it->path(), loop);
    fuzz::require(loop || inside(resolved, dest) || resolved == dest,
                  "every unpacked link resolves inside the destination");
  }
  return 0;
}
