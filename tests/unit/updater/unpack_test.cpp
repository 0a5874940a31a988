// Unpacking update packages: the application tree arrives whole, nothing lands outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"
#include "platform/plugins/updater/unpack.h"

namespace quillet::platform::updater {
namespace {

using Kind = test::Entry::Kind;
namespace fs = std::filesystem;

TEST(Unpack, UnpacksTheApplicationTree) {
  test::TempDir tree;
  auto entries = test::app_package("new");
  entries.push_back(
      {Kind::hardlink, "quillet-desktop/share/again.txt", "quillet-desktop/share/new.txt"});
  entries.push_back({Kind::symlink, "quillet-desktop/lib", "share/../bin"});
  const auto unpacked = unpack_archive(test::make_tar_gz(entries), tree.path());
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  const fs::path app = tree.path() / "quillet-desktop";
  EXPECT_EQ(test::read_file(app / "bin/quillet-desktop"), "new");
  EXPECT_EQ(access((app / "bin/quillet-desktop").c_str(), X_OK), 0);
  EXPECT_EQ(test::read_file(app / "share/current.txt"), "new");
  EXPECT_EQ(test::read_file(app / "share/again.txt"), "new");
  EXPECT_EQ(fs::read_symlink(app / "share/current.txt"), "new.txt");
  EXPECT_TRUE(fs::is_symlink(app / "lib"));
}

struct EscapeCase {
  const char* name;
  std::vector<test::Entry> entries;
};

TEST(Unpack, RefusesEntriesThatLeaveTheDirectory) {
  const std::string outside_abs =
      (fs::temp_directory_path() / ("quillet-abs-evil-" + std::to_string(getpid()))).string();
  const std::vector<EscapeCase> cases = {
      {"dot-dot", {{Kind::file, "../evil", "x"}}},
      {"inner dot-dot",
       {{Kind::directory, "quillet-desktop/", ""},
        {Kind::file, "quillet-desktop/../../evil", "x"}}},
      {"absolute", {{Kind::file, outside_abs, "x"}}},
      {"symlink out",
       {{Kind::directory, "quillet-desktop/", ""},
        {Kind::symlink, "quillet-desktop/out", "../../evil"}}},
      {"absolute symlink", {{Kind::symlink, "etc", "/etc"}}},
      {"write through symlink", {{Kind::symlink, "up", "."}, {Kind::file, "up/evil", "x"}}},
      {"replace symlink", {{Kind::symlink, "link", "inside"}, {Kind::file, "link", "x"}}},
      {"symlink through symlink",
       {{Kind::directory, "s/", ""},
        {Kind::symlink, "s/l", ".."},
        {Kind::symlink, "t", "s/l/../evil"}}},
      {"hardlink out", {{Kind::hardlink, "h", "../evil"}}},
      {"hardlink absolute", {{Kind::hardlink, "h", "/etc/passwd"}}},
      {"fifo", {{Kind::fifo, "pipe", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tree;
    const fs::path destination = tree.path() / "a" / "b" / "dest";
    fs::create_directories(destination);
    const auto unpacked = unpack_archive(test::make_tar_gz(c.entries), destination);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_NE(unpacked.error().find("unsafe entry"), std::string::npos) << unpacked.error();
    for (const auto& item : fs::recursive_directory_iterator(tree.path())) {
      const bool inside = item.path().string().starts_with(destination.string() + "/");
      EXPECT_TRUE(inside || item.is_directory()) << item.path();
    }
    EXPECT_FALSE(fs::exists(outside_abs));
  }
}

TEST(Unpack, RefusesWhatIsNoTarGz) {
  test::TempDir tree;
  EXPECT_FALSE(unpack_archive("plain text, not an archive", tree.path()).ok());
  const std::string package = test::make_tar_gz(test::app_package("new"));
  EXPECT_FALSE(unpack_archive(package.substr(0, package.size() / 2), tree.path()).ok());
}

}  // namespace
}  // namespace quillet::platform::updater
