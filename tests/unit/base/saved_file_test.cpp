/*
 * Tests saved-file handling, each test in a fresh temporary folder. read_saved_file returns a
 * file's bytes only for a regular file within a size limit. replace_file swaps in new contents
 * whole and leaves no temporary file, and remove_leftover_files clears matching leftovers. The
 * fixture writes and reads files directly and lists the folder, so each test can check contents,
 * modes and that no stray file remains.
 */
#include "base/saved_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class SavedFile : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return dir_ / name; }

  void write(const fs::path& path, std::string_view bytes) const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // lstat reports a link itself rather than its target, and the mask keeps the permission bits
  // together with setuid, setgid and sticky.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // temp_ is declared before dir_ so that it is built first, and dir_ takes its path once at
  // construction.
  quillet::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(SavedFile, ReadsOnlyASmallRegularFile) {
  write(at("small"), "{\"a\":1}");
  write(at("empty"), "");
  write(at("ten"), "0123456789");
  write(at("eleven"), "0123456789A");
  fs::create_directory(at("directory"));
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  fs::create_symlink(at("small"), at("link"));
  // Sparse files: the size alone decides.
  write(at("cap"), "");
  fs::resize_file(at("cap"), kSavedFileMaxBytes);
  write(at("over-cap"), "");
  fs::resize_file(at("over-cap"), kSavedFileMaxBytes + 1);

  struct Case {
    fs::path path;
    std::size_t max_bytes;
    std::optional<std::string> read;
  };
  // A limit equal to the size is read and one byte more is refused; the link is refused although
  // its target is readable, so links are not followed.
  const Case cases[] = {
      {at("small"), kSavedFileMaxBytes, "{\"a\":1}"},
      {at("empty"), kSavedFileMaxBytes, ""},
      {at("ten"), 10, "0123456789"},
      {at("eleven"), 10, std::nullopt},
      {at("cap"), kSavedFileMaxBytes, std::string(kSavedFileMaxBytes, '\0')},
      {at("over-cap"), kSavedFileMaxBytes, std::nullopt},
      {at("missing"), kSavedFileMaxBytes, std::nullopt},
      {at("directory"), kSavedFileMaxBytes, std::nullopt},
      {at("pipe"), kSavedFileMaxBytes, std::nullopt},  // with no writer: would block for ever
      {at("link"), kSavedFileMaxBytes, std::nullopt},
      {"/dev/zero", kSavedFileMaxBytes, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_saved_file(c.path, c.max_bytes), c.read) << c.path;
  }
}

TEST_F(SavedFile, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const auto file = at("state.json");
  // The longer first text must leave no tail behind the shorter second one.
  ASSERT_TRUE(replace_file(file, "first, and longer than the second"));
  ASSERT_TRUE(replace_file(file, "second"));
  EXPECT_EQ(read(file), "second");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(SavedFile, KeepsTheModeOfTheFileItReplaces) {
  // umask is process-wide, so each mask is set just before the call it affects, and the old mask
  // is put back before any ASSERT can return early.
  const mode_t old_mask = ::umask(022);
  const auto kept = at("kept");
  write(kept, "old");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Under mask 022 a new file would get 0644, so 0640 afterwards shows the old file's mode was
  // carried over.
  const auto replaced = replace_file(kept, "new");
  const auto fresh = at("fresh");
  ::umask(027);
  // Under mask 027 a new file gets 0666 & ~027 = 0640.
  const auto created = replace_file(fresh, "new");
  const auto private_file = at("private");
  // The explicit 0600 is the mode the new file ends up with.
  const auto created_private = replace_file(private_file, "new", 0600);
  ::umask(old_mask);
  ASSERT_TRUE(created_private) << created_private.error();
  EXPECT_EQ(mode_of(private_file), 0600u);
  ASSERT_TRUE(replaced) << replaced.error();
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(mode_of(kept), 0640u) << "not the 0644 that the mask would give";
  EXPECT_EQ(mode_of(fresh), 0640u) << "a new file: 0666 less the mask";
}

// A link in the file's place is replaced, never written through.
TEST_F(SavedFile, ReplacesALinkInsteadOfItsTarget) {
  write(at("elsewhere"), "untouched");
  fs::create_symlink(at("elsewhere"), at("state.json"));
  ASSERT_TRUE(replace_file(at("state.json"), "saved"));
  EXPECT_EQ(read(at("elsewhere")), "untouched");
  EXPECT_FALSE(fs::is_symlink(at("state.json")));
  EXPECT_EQ(read(at("state.json")), "saved");
}

// Writers at once each get a temporary file of their own (created exclusively), so every write
// succeeds and the file holds one of them whole.
TEST_F(SavedFile, WritersAtOnceEachUseTheirOwnTemporaryFile) {
  const auto file = at("state.json");
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so the counts need no locking.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each writer's text is one letter repeated, at a length of its own, so a file of one
      // repeated character can only be one write whole.
      const std::string text(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i) failures[t] += replace_file(file, text).ok() ? 0 : 1;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
  const std::string text = read(file);
  ASSERT_GE(text.size(), 1000u);
  EXPECT_EQ(text, std::string(text.size(), text[0]));
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(SavedFile, FailureReportsTheSystemErrorAndLeavesTheFile) {
  write(at("not-a-dir"), "x");
  // The parent is a regular file, so the write fails before any file is made; the message is the
  // system text followed by its error number.
  auto failed = replace_file(at("not-a-dir") / "state.json", "y");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
  EXPECT_EQ(names(), std::vector<std::string>{"not-a-dir"});
}

TEST_F(SavedFile, RemovesOnlyLeftoverFilesAndLinks) {
  write(at("outside"), "kept");
  for (const char* name : {"shell.json", "shell.json.tmp-4242", "shell.json.tmp-aB3xYz",
                           "shell.json.bak", "other.tmp-1"}) {
    write(at(name), name);
  }
  fs::create_symlink(at("outside"), at("shell.json.tmp-link"));
  fs::create_directory(at("shell.json.tmp-dir"));
  // Matching regular files and the link go, the link without its target; the matching directory
  // and names outside the pattern stay.
  remove_leftover_files(dir_, "shell.json.tmp-*");
  EXPECT_EQ(names(), (std::vector<std::string>{"other.tmp-1", "outside", "shell.json",
                                               "shell.json.bak", "shell.json.tmp-dir"}));
  EXPECT_EQ(read(at("outside")), "kept") << "a link's target stays";
  remove_leftover_files(at("missing"), "*");  // no folder: nothing happens
}

}  // namespace
}  // namespace quillet
