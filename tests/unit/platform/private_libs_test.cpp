// Where the program looks for its own libraries, and what it refuses to load from there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/private_libs.h"
#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using quillet::testing::TempDir;

// Each case is laid out under a fresh temporary root. An executable in a bin folder looks in
// ../lib/quillet-desktop, and one anywhere inside the build folder, even under a bin of its own,
// looks in <build>/lib/quillet-desktop. "/work/build2" gets nothing although its text begins with
// the build path, so being inside is decided by whole folder names.
TEST(PrivateLibs, OnlyTheFolderOfTheActualLayoutIsLookedIn) {
  const struct {
    const char* name;
    const char* exe;
    const char* build;
    const char* found;  // nullptr: none
  } cases[] = {
      {"installed", "/opt/quillet-desktop/bin/quillet-desktop", "/work/build",
       "/opt/quillet-desktop/lib/quillet-desktop"},
      {"installed by the package", "/usr/bin/quillet-desktop", "", "/usr/lib/quillet-desktop"},
      // Never <exe dir>/lib, nor ../lib beside a build folder that others may share.
      {"build folder", "/work/build/quillet-desktop", "/work/build",
       "/work/build/lib/quillet-desktop"},
      {"deeper in the build folder", "/work/build/tests/e2e/quillet-desktop-e2e", "/work/build",
       "/work/build/lib/quillet-desktop"},
      {"a bin folder in the build folder", "/work/build/stage/bin/quillet-desktop", "/work/build",
       "/work/build/lib/quillet-desktop"},
      {"a folder whose name begins like the build's", "/work/build2/quillet-desktop", "/work/build",
       nullptr},
      {"a copied build folder", "/elsewhere/quillet-desktop", "/work/build", nullptr},
      {"neither", "/home/user/quillet-desktop", "", nullptr},
  };
  for (const auto& c : cases) {
    TempDir root;  // the build folder must exist: its real path is what counts
    // Drops the leading "/" and places the path under the root, so "/work/build" becomes
    // <root>/work/build; an empty string gives an empty path.
    const auto at = [&](const char* path) {
      return path[0] == '\0' ? fs::path() : root.path() / fs::path(path).relative_path();
    };
    // Only the build folder is created; the executable does not need to exist.
    if (c.build[0] != '\0') fs::create_directories(at(c.build));
    const auto found = private_lib_dir_for(at(c.exe), at(c.build));
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.name;
    } else {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      EXPECT_EQ(*found, at(c.found)) << c.name;
    }
  }
}

// Each case builds top/lib/quillet-desktop/web-extensions/libx.so, gives every folder rwxr-xr-x
// and applies one change. It then asks checked_library for the library by its name relative to
// lib_dir. A refusal is matched by how the message ends, which names the file or folder at fault.
TEST(PrivateLibs, ALibraryThatAnotherUserCanChangeIsRefused) {
  const auto writable = fs::perms::group_write | fs::perms::others_write;
  const struct {
    const char* name;
    std::function<void(const fs::path& top, const fs::path& lib_dir, const fs::path& file)> change;
    const char* refusal;  // nullptr: accepted; else the end of the message
  } cases[] = {
      {"as built", [](auto&, auto&, auto&) {}, nullptr},
      {"library writable by others",
       [&](auto&, auto&, const fs::path& file) {
         fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
       },
       "libx.so can be written by other users"},
      {"its folder writable by others",
       [&](auto&, auto&, const fs::path& file) {
         fs::permissions(file.parent_path(), fs::perms::others_write, fs::perm_options::add);
       },
       "web-extensions can be written by other users"},
      {"writable by our own group",
       [&](auto&, const fs::path& lib_dir, auto&) {
         // Write access for the group alone, on the library folder, is accepted.
         fs::permissions(lib_dir, fs::perms::group_write, fs::perm_options::add);
       },
       nullptr},
      {"the library folder open to everyone, even sticky",
       [&](auto&, const fs::path& lib_dir, auto&) {
         // The sticky bit does not rescue the library's own folder when everyone can write it.
         fs::permissions(lib_dir, writable | fs::perms::sticky_bit, fs::perm_options::add);
       },
       "quillet-desktop can be written by other users"},
      {"a folder above open to everyone",
       [&](const fs::path& top, auto&, auto&) {
         // A folder higher up that anyone can write is refused, and the message names that folder.
         fs::permissions(top, writable, fs::perm_options::add);
       },
       "top can be written by other users"},
      {"a folder above open to everyone with the sticky bit, as /tmp",
       [&](const fs::path& top, auto&, auto&) {
         // The same folder with the sticky bit, as /tmp has, is accepted.
         fs::permissions(top, writable | fs::perms::sticky_bit, fs::perm_options::add);
       },
       nullptr},
      {"a link in place of the library",
       [](auto&, auto&, const fs::path& file) {
         // The link points at the real regular file and is still refused.
         fs::rename(file, file.string() + ".real");
         fs::create_symlink(file.string() + ".real", file);
       },
       "libx.so is a symbolic link"},
      {"a folder in place of the library",
       [](auto&, auto&, const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       "libx.so is not a regular file"},
      {"missing", [](auto&, auto&, const fs::path& file) { fs::remove(file); },
       "libx.so: No such file or directory"},
  };
  for (const auto& c : cases) {
    TempDir root;
    const auto top = root.path() / "top";
    const auto lib_dir = top / "lib" / "quillet-desktop";
    const auto file = lib_dir / "web-extensions" / "libx.so";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    // Setting every folder to an exact mode keeps the temporary folder's mode and the umask from
    // changing the outcome.
    for (const auto& dir : {top, top / "lib", lib_dir, file.parent_path()}) {
      fs::permissions(dir,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::replace);
    }
    c.change(top, lib_dir, file);
    // On success the result is the full path of the library file.
    const auto checked = checked_library(lib_dir, "web-extensions/libx.so");
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
      if (checked) {
        EXPECT_EQ(*checked, file) << c.name;
      }
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_TRUE(checked.error().ends_with(c.refusal)) << c.name << ": " << checked.error();
    }
  }
}

TEST(PrivateLibs, ALibraryOfAnotherUserOrGroupIsRefused) {
  // Only root can give a file to another owner, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // Root is the running user, so uid 0 counts as its own. A file owned by another uid is refused
  // outright, and one of another group is refused only when that group can write it.
  const struct {
    const char* name;
    uid_t uid;
    gid_t gid;
    fs::perms added;
    const char* refusal;
  } cases[] = {
      {"another user's", 65534, 0, fs::perms::none, " belongs to another user"},
      {"writable by a group of others", 0, 65534, fs::perms::group_write,
       " can be written by other users"},
      {"another group's, not writable by it", 0, 65534, fs::perms::none, nullptr},
  };
  for (const auto& c : cases) {
    TempDir root;
    const auto lib_dir = root.path() / "lib";
    fs::create_directory(lib_dir);
    std::ofstream(lib_dir / "libx.so") << "x";
    fs::permissions(lib_dir / "libx.so", c.added, fs::perm_options::add);
    ASSERT_EQ(::chown((lib_dir / "libx.so").c_str(), c.uid, c.gid), 0);
    const auto checked = checked_library(lib_dir, "libx.so");
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      // Here the whole error must equal the file's full path followed by the reason.
      EXPECT_EQ(checked.error(), (lib_dir / "libx.so").string() + c.refusal) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillet::platform
