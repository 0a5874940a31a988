/*
 * Tests how the single-instance guard chooses a per-user runtime directory. private_runtime_dir
 * creates or accepts "quillet-<uid>" under a base, with mode exactly 0700, and refuses any other
 * kind of entry at that path. usable_runtime_dir accepts an XDG_RUNTIME_DIR value only if it is an
 * absolute, existing directory owned by the user and not writable by group or others. It then
 * returns that directory's canonical path. Tests that need another owner run only as root and are
 * skipped otherwise.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/plugins/single_instance/runtime_dir.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace si = quillet::platform::single_instance;

namespace {

using quillet::testing::TempDir;

// The expected path is the base joined with "quillet-" and the real uid; uid 1000 gives
// "quillet-1000".
fs::path own_dir(const fs::path& base) {
  return base / ("quillet-" + std::to_string(::getuid()));
}

TEST(RuntimeDir, CreatesAPrivateDirectory) {
  TempDir base;
  // A umask of 0277 would strip owner write and search from a plain mkdir. The check below
  // therefore shows that the final mode does not depend on the umask. The old umask is restored
  // right after so that later tests are unaffected.
  const mode_t old_umask = ::umask(0277);
  const auto dir = si::private_runtime_dir(base.path());
  ::umask(old_umask);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, own_dir(base.path()));
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 07777 compares only the permission, setuid, setgid and sticky bits, not the file
  // type.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second call accepts the directory it made.
  EXPECT_TRUE(si::private_runtime_dir(base.path()));
}

TEST(RuntimeDir, RefusesWhatIsNotOurPrivateDirectory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& base, const fs::path& dir)> prepare;
  };
  // Each case puts something else at the expected path. A symlink is refused even when its target
  // is a private directory. A directory with mode 0777 is refused rather than tightened, and a
  // regular file is refused too.
  const Case cases[] = {
      {"symlink to a private directory",
       [](const fs::path& base, const fs::path& dir) {
         fs::create_directory(base / "elsewhere");
         fs::permissions(base / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(base / "elsewhere", dir);
       }},
      {"directory open to others",
       [](const fs::path&, const fs::path& dir) {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
       }},
      {"regular file", [](const fs::path&, const fs::path& dir) { std::ofstream(dir) << "x"; }},
  };
  for (const auto& c : cases) {
    // A fresh base for each case keeps one case's leftovers from affecting the next.
    TempDir base;
    c.prepare(base.path(), own_dir(base.path()));
    EXPECT_FALSE(si::private_runtime_dir(base.path())) << c.name;
  }
}

TEST(RuntimeDir, RefusesADirectoryOwnedByAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to create a directory for another user";
  TempDir base;
  fs::create_directory(own_dir(base.path()));
  fs::permissions(own_dir(base.path()), fs::perms::owner_all, fs::perm_options::replace);
  // The mode stays 0700, so only the changed owner can cause the refusal.
  ASSERT_EQ(::chown(own_dir(base.path()).c_str(), 65534, 65534), 0);
  EXPECT_FALSE(si::private_runtime_dir(base.path()));
}

TEST(RuntimeDir, XdgRuntimeDirIsUsedOnlyWhenItIsOursAndClosedToOthers) {
  TempDir base;
  // Read and search bits for others are allowed. Any group or other write bit leads to refusal,
  // even with the sticky bit set.
  const struct {
    const char* name;
    fs::perms mode;
    bool used;
  } cases[] = {
      {"private", fs::perms::owner_all, true},
      {"readable by others",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
           fs::perms::group_exec | fs::perms::others_exec,
       true},
      {"open to everyone, sticky", fs::perms::all | fs::perms::sticky_bit, false},
      {"writable by the group", fs::perms::owner_all | fs::perms::group_all, false},
      {"writable by others",
       fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec, false},
  };
  for (const auto& c : cases) {
    const auto dir = base.path() / c.name;
    fs::create_directory(dir);
    fs::permissions(dir, c.mode, fs::perm_options::replace);
    const auto used = si::usable_runtime_dir(dir.c_str());
    EXPECT_EQ(used.has_value(), c.used) << c.name;
    if (used) {
      // The result is the canonical path, not the text that was passed in.
      EXPECT_EQ(*used, fs::canonical(dir)) << c.name;
    }
  }
  std::ofstream(base.path() / "file") << "x";
  fs::create_directory_symlink(base.path() / "private", base.path() / "link");
  const std::string relative = "relative/dir";
  EXPECT_FALSE(si::usable_runtime_dir((base.path() / "file").c_str())) << "a file";
  EXPECT_FALSE(si::usable_runtime_dir((base.path() / "missing").c_str())) << "missing";
  // Relative, empty and unset (null) values are all refused.
  EXPECT_FALSE(si::usable_runtime_dir(relative.c_str())) << "a relative path";
  EXPECT_FALSE(si::usable_runtime_dir("")) << "empty";
  EXPECT_FALSE(si::usable_runtime_dir(nullptr)) << "unset";
  // Unlike private_runtime_dir, a symlink here is followed, and the result is the canonical path
  // of its target.
  EXPECT_EQ(si::usable_runtime_dir((base.path() / "link").c_str()),
            fs::canonical(base.path() / "private"))
      << "a link to our private folder: the folder itself";
}

TEST(RuntimeDir, XdgRuntimeDirOfAnotherUserIsNotUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to create a directory for another user";
  TempDir base;
  // Mode 0700 as in the "private" case above, so only the owner differs.
  fs::permissions(base.path(), fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(::chown(base.path().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(si::usable_runtime_dir(base.path().c_str()));
}

}  // namespace
