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

fs::path own_dir(const fs::path& base) {
  return base / ("quillet-" + std::to_string(::getuid()));
}

TEST(RuntimeDir, CreatesAPrivateDirectory) {
  TempDir base;
  const mode_t old_umask = ::umask(0277);
  const auto dir = si::private_runtime_dir(base.path());
  ::umask(old_umask);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, own_dir(base.path()));
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second call accepts the directory it made.
  EXPECT_TRUE(si::private_runtime_dir(base.path()));
}

TEST(RuntimeDir, RefusesWhatIsNotOurPrivateDirectory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& base, const fs::path& dir)> prepare;
  };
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
  ASSERT_EQ(::chown(own_dir(base.path()).c_str(), 65534, 65534), 0);
  EXPECT_FALSE(si::private_runtime_dir(base.path()));
}

}  // namespace
