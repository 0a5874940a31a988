/*
 * Checks how the user's config, data and cache folders are found, and how the application's
 * private folder is made beneath one. resolve_user_dir reads its inputs from a UserDirSources
 * value holding the three XDG variables, HOME and a callback into the password database, so each
 * rule can be tried without the real environment; user_dir answers from the real process instead.
 * private_app_dir creates or takes over <base>/<identifier>, narrows its mode and refuses anything
 * that is not this user's folder. mode_of and getent_home give the tests independent readings to
 * compare against.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using quillet::testing::ScopedEnv;
using quillet::testing::TempDir;

constexpr const char* kIdentifier = "com.example.test";

// The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type, so
// results compare with plain modes such as 0700.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 01000000;  // no such entry: matches no mode
  return st.st_mode & 07777;
}

// The home directory `getent` reads from the password database for this user.
std::string getent_home() {
  // getent runs as a separate program, so password_home is checked against a reading of the
  // database it did not make.
  const std::string command = "getent passwd " + std::to_string(::getuid());
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return {};
  std::string line;
  char buffer[512];
  while (::fgets(buffer, sizeof buffer, out) != nullptr) line += buffer;
  ::pclose(out);
  // name:password:uid:gid:gecos:home:shell
  size_t start = 0;
  // Skips past five colons to reach the home field; for example "u:x:1:1::/h:/sh" gives "/h".
  for (int field = 0; field < 5 && start != std::string::npos; ++field) {
    start = line.find(':', start);
    if (start != std::string::npos) ++start;
  }
  // With fewer than five colons, for example when getent prints nothing, the result is an empty
  // string, which the test treats as failure.
  if (start == std::string::npos) return {};
  return line.substr(start, line.find(':', start) - start);
}

TEST(UserDirs, FoundFromXdgThenHomeThenThePasswordDatabase) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    UserDir which;
    Opt xdg;   // the variable of `which`; the other two point where no answer may come from
    Opt home;  // $HOME
    std::optional<std::string> password;  // the database's home; nullopt: no entry
    std::optional<fs::path> expected;     // nullopt: an error
  };
  // Order of choice: an absolute variable as it is; else an absolute HOME plus the folder's fixed
  // suffix; else the database's home if absolute; else an error. For example, "relative variable
  // and HOME" has "c" and "h" both rejected, so the result is /pw/.cache.
  const Case cases[] = {
      {"absolute config variable", UserDir::config, "/x/config", "/h", "/pw", "/x/config"},
      {"absolute data variable", UserDir::data, "/x/data", "/h", "/pw", "/x/data"},
      {"absolute cache variable", UserDir::cache, "/x/cache", "/h", "/pw", "/x/cache"},
      {"relative variable", UserDir::data, "x/data", "/h", "/pw", "/h/.local/share"},
      {"empty variable", UserDir::cache, "", "/h", "/pw", "/h/.cache"},
      {"unset variable", UserDir::config, {}, "/h", "/pw", "/h/.config"},
      {"relative HOME", UserDir::data, {}, "h", "/pw", "/pw/.local/share"},
      {"dot HOME", UserDir::config, "", ".", "/pw", "/pw/.config"},
      {"empty HOME", UserDir::config, {}, "", "/pw", "/pw/.config"},
      {"unset HOME", UserDir::cache, {}, {}, "/pw", "/pw/.cache"},
      {"relative variable and HOME", UserDir::cache, "c", "h", "/pw", "/pw/.cache"},
      {"no entry in the database", UserDir::config, "c", {}, {}, {}},
      {"relative home in the database", UserDir::data, {}, "", "pw", {}},
      {"empty home in the database", UserDir::data, {}, {}, "", {}},
  };
  for (const Case& c : cases) {
    // asked counts the calls to the database callback, checked after each successful case.
    int asked = 0;
    UserDirSources sources{"/wrong/config", "/wrong/data", "/wrong/cache", c.home,
                           [&]() -> Result<std::string> {
                             ++asked;
                             if (!c.password) return make_error("no entry for this user");
                             return *c.password;
                           }};
    switch (c.which) {
      case UserDir::config:
        sources.xdg_config_home = c.xdg;
        break;
      case UserDir::data:
        sources.xdg_data_home = c.xdg;
        break;
      case UserDir::cache:
        sources.xdg_cache_home = c.xdg;
        break;
    }
    const auto found = resolve_user_dir(c.which, sources);
    if (c.expected) {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      EXPECT_EQ(*found, *c.expected) << c.name;
      // The database is asked only when neither variable answers.
      const bool from_database = c.expected->string().starts_with("/pw/");
      EXPECT_EQ(asked, from_database ? 1 : 0) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name << ": " << *found;
      // The error cases use only config and data, and the error must name the variable of `which`.
      const char* variable = c.which == UserDir::config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
      EXPECT_NE(found.error().find(variable), std::string::npos) << found.error();
      if (!c.password) {
        EXPECT_NE(found.error().find("no entry"), std::string::npos) << found.error();
      }
    }
  }
}

TEST(UserDirs, WithoutAnEnvironmentTheFoldersAreInThePasswordDatabasesHome) {
  const std::string home = getent_home();
  ASSERT_FALSE(home.empty()) << "getent has no home for this user";
  // password_home must read the same home that getent printed.
  const auto from_database = password_home();
  ASSERT_TRUE(from_database) << from_database.error();
  EXPECT_EQ(*from_database, home);

  // With all four variables unset, each folder is the database home plus its fixed suffix.
  ScopedEnv env;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    env.set(name, std::nullopt);
  }
  struct Case {
    UserDir which;
    const char* below_home;
  };
  for (const Case& c : {Case{UserDir::config, ".config"}, Case{UserDir::data, ".local/share"},
                        Case{UserDir::cache, ".cache"}}) {
    const auto dir = user_dir(c.which);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, fs::path(home) / c.below_home);
  }
  // A relative HOME counts as unset, so the data folder still comes from the database.
  env.set("HOME", "relative/home");
  const auto dir = user_dir(UserDir::data);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, fs::path(home) / ".local/share");
}

TEST(UserDirs, CreatedFoldersArePrivateWhateverTheUmask) {
  // The masks run from none to 0277, which would even take away the owner's write bit; every
  // folder made must still end up exactly 0700.
  for (const mode_t mask : {0000, 0022, 0077, 0277}) {
    TempDir root;
    ::chmod(root.path().c_str(), 0755);
    const fs::path base = root.path() / "home" / ".local" / "share";
    // The umask applies to the whole process, so it is put back right after the call.
    const mode_t old_mask = ::umask(mask);
    const auto made = private_app_dir(base, kIdentifier);
    ::umask(old_mask);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, base / kIdentifier);
    for (const fs::path& dir :
         {root.path() / "home", root.path() / "home" / ".local", base, base / kIdentifier}) {
      EXPECT_EQ(mode_of(dir), 0700u) << dir << " umask " << mask;
    }
    EXPECT_EQ(mode_of(root.path()), 0755u) << "a folder that was there is left as it is";
    // A second call takes the folder it made.
    const auto again = private_app_dir(base, kIdentifier);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(mode_of(base / kIdentifier), 0700u);
  }
}

TEST(UserDirs, ExistingFolders) {
  struct Case {
    const char* name;
    // Sets the scene in `base` (which exists, mode 0755); false when it cannot be set here.
    std::function<bool(const fs::path& base)> prepare;
    bool ok;
    mode_t app_mode;  // the application folder's mode afterwards, when ok
  };
  // Trace of the accepted cases: 0755 becomes 0700 and the file inside is kept. 0575 becomes 0500
  // because group and other bits are cleared but the owner's r-x is not raised. A link is
  // followed, so its 0777 target ends at 0700.
  const Case cases[] = {
      {"open to others: made private",
       [](const fs::path& base) {
         fs::create_directory(base / kIdentifier);
         std::ofstream(base / kIdentifier / "cookies.sqlite") << "kept";
         return ::chmod((base / kIdentifier).c_str(), 0755) == 0;
       },
       true, 0700},
      {"private to the owner's reading: group and others lose access, the owner keeps his",
       [](const fs::path& base) {
         fs::create_directory(base / kIdentifier);
         return ::chmod((base / kIdentifier).c_str(), 0575) == 0;
       },
       true, 0500},
      {"a link to a folder of this user: the folder is made private",
       [](const fs::path& base) {
         fs::create_directory(base / "elsewhere");
         ::chmod((base / "elsewhere").c_str(), 0777);
         fs::create_directory_symlink(base / "elsewhere", base / kIdentifier);
         return true;
       },
       true, 0700},
      {"a file in its place",
       [](const fs::path& base) {
         return static_cast<bool>(std::ofstream(base / kIdentifier) << "x");
       },
       false, 0},
      {"a dangling link in its place",
       [](const fs::path& base) {
         fs::create_symlink(base / "nowhere", base / kIdentifier);
         return true;
       },
       false, 0},
      {"a folder of another user",
       [](const fs::path& base) {
         fs::create_directory(base / kIdentifier);
         const passwd* nobody = ::getpwnam("nobody");
         // Giving the folder away needs root; elsewhere chown fails, prepare returns false and the
         // case is skipped.
         return nobody != nullptr &&
                ::chown((base / kIdentifier).c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       },
       false, 0},
  };
  for (const Case& c : cases) {
    TempDir root;
    const fs::path base = root.path() / "share";
    fs::create_directory(base);
    ::chmod(base.c_str(), 0755);
    // A case whose scene cannot be set up is reported and skipped, not failed.
    if (!c.prepare(base)) {
      std::printf("not tried here: %s\n", c.name);
      continue;
    }
    const auto made = private_app_dir(base, kIdentifier);
    // Whether private_app_dir succeeds or refuses, the base folder keeps its 0755.
    EXPECT_EQ(mode_of(base), 0755u) << c.name << ": the base folder is not ours to change";
    if (!c.ok) {
      ASSERT_FALSE(made) << c.name;
      // Every refusal must name the application folder's full path.
      EXPECT_NE(made.error().find((base / kIdentifier).string()), std::string::npos)
          << c.name << ": " << made.error();
      continue;
    }
    ASSERT_TRUE(made) << c.name << ": " << made.error();
    EXPECT_EQ(mode_of(base / kIdentifier), c.app_mode) << c.name;
  }
}

TEST(UserDirs, WhatCannotBeAFolderIsRefused) {
  TempDir root;
  std::ofstream(root.path() / "file") << "x";
  struct Case {
    fs::path base;
    std::string identifier;
  };
  // Refused: a file on the way to base, a relative base, and identifiers that are empty, "." or
  // "..", or that hold a slash or a NUL byte.
  const Case cases[] = {
      {root.path() / "file" / "share", kIdentifier},  // a file on the way
      {"relative/share", kIdentifier},
      {root.path() / "share", ""},
      {root.path() / "share", "."},
      {root.path() / "share", ".."},
      {root.path() / "share", "a/b"},
      {root.path() / "share", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    const auto made = private_app_dir(c.base, c.identifier);
    EXPECT_FALSE(made) << c.base << " " << c.identifier;
  }
  // No "share" folder exists afterwards, so the bad identifiers were refused before anything was
  // created; "relative" checks the same in the current directory.
  EXPECT_FALSE(fs::exists(root.path() / "share")) << "nothing is made for a refused identifier";
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace quillet::platform
