// Unpacking update packages: the application tree arrives whole, nothing lands outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "fixture.h"
#include "platform/plugins/updater/unpack.h"

namespace quillet::platform::updater {
namespace {

using Kind = test::Entry::Kind;
namespace fs = std::filesystem;

// Adds a hard link to new.txt and a relative symlink. Taken from quillet-desktop, the symlink's
// target "share/../bin" climbs out of share and back into bin, so it stays inside the tree and
// must be allowed.
TEST(Unpack, UnpacksTheApplicationTree) {
  test::TempDir tree;
  auto entries = test::app_package("new");
  entries.push_back(
      {Kind::hardlink, "quillet-desktop/share/again.txt", "quillet-desktop/share/new.txt"});
  entries.push_back({Kind::symlink, "quillet-desktop/lib", "share/../bin"});
  const auto unpacked = unpack_archive(test::make_tar_gz(entries), tree.path());
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  const fs::path app = tree.path() / "quillet-desktop";
  EXPECT_EQ(test::read_file(app / "bin/quillet-desktop"), test::program("new"));
  // access with X_OK returns 0 only when the program arrived with its execute bit.
  EXPECT_EQ(access((app / "bin/quillet-desktop").c_str(), X_OK), 0);
  EXPECT_EQ(test::read_file(app / "share/current.txt"), "new");
  EXPECT_EQ(test::read_file(app / "share/again.txt"), "new");
  // In the app package current.txt is a symlink to new.txt. It must arrive as a link and not as a
  // copied regular file.
  EXPECT_EQ(fs::read_symlink(app / "share/current.txt"), "new.txt");
  EXPECT_TRUE(fs::is_symlink(app / "lib"));
}

struct EscapeCase {
  const char* name;
  std::vector<test::Entry> entries;
};

// outside_abs is a path in the system temporary directory, named with the pid. The check at the
// end of each case makes sure no entry created it.
TEST(Unpack, RefusesEntriesThatLeaveTheDirectory) {
  const std::string outside_abs =
      (fs::temp_directory_path() / ("quillet-abs-evil-" + std::to_string(getpid()))).string();
  // Every case holds an entry that would write or point outside the destination. They are relative
  // climbs, absolute paths, symlinks pointing out or with absolute targets, and a write through a
  // symlink placed by an earlier entry. The rest are a file replacing a symlink, a chain of
  // symlinks, hard links to outside targets, and a fifo, which is refused as well.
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
    // The destination sits three levels below the temporary directory, so "../evil" and
    // "../../evil" would land in directories the scan below still covers.
    const fs::path destination = tree.path() / "a" / "b" / "dest";
    fs::create_directories(destination);
    const auto unpacked = unpack_archive(test::make_tar_gz(c.entries), destination);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_NE(unpacked.error().find("unsafe entry"), std::string::npos) << unpacked.error();
    // Outside the destination only directories may exist, which here means the a and b parents.
    // Any other item outside means an entry escaped.
    for (const auto& item : fs::recursive_directory_iterator(tree.path())) {
      const bool inside = item.path().string().starts_with(destination.string() + "/");
      EXPECT_TRUE(inside || item.is_directory()) << item.path();
    }
    EXPECT_FALSE(fs::exists(outside_abs));
  }
}

TEST(Unpack, RefusesWhatIsNoTarGz) {
  test::TempDir tree;
  // Plain text must be refused, and so must a real package cut in half.
  EXPECT_FALSE(unpack_archive("plain text, not an archive", tree.path()).ok());
  const std::string package = test::make_tar_gz(test::app_package("new"));
  EXPECT_FALSE(unpack_archive(package.substr(0, package.size() / 2), tree.path()).ok());
}

// The unpacking lists each regular file it wrote with the size that the archive gave it, and
// the measure of the archive (read without writing) counts the same bytes and every entry.
TEST(Unpack, ListsWhatItWroteAndMeasuresTheSame) {
  test::TempDir tree;
  auto entries = test::app_package("new");
  // Adds a large incompressible file, a hard link and an empty file. The listing must keep the
  // sizes 100000 and 0.
  entries.push_back({Kind::file, "quillet-desktop/share/big", test::incompressible(100000)});
  entries.push_back(
      {Kind::hardlink, "quillet-desktop/share/again.txt", "quillet-desktop/share/new.txt"});
  entries.push_back({Kind::file, "quillet-desktop/share/empty", ""});
  const std::string package = test::make_tar_gz(entries);
  const auto unpacked = unpack_archive(package, tree.path());
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  std::map<std::string, std::uint64_t> listed;
  std::uint64_t bytes = 0;
  for (const auto& file : *unpacked) {
    // Paths are keyed relative to the tree, so the expected map can be written without the
    // temporary path.
    listed[file.path.lexically_relative(tree.path()).string()] = file.size;
    bytes += file.size;
  }
  const std::string app = "quillet-desktop/";
  // Only regular files are listed. The hard link again.txt and the symlink current.txt are absent,
  // and the release-archive marker is 16 bytes.
  EXPECT_EQ(listed, (std::map<std::string, std::uint64_t>{
                        {app + "bin/quillet-desktop", test::program("new").size()},
                        {app + "share/new.txt", 3},
                        {app + "share/quillet-desktop/release-archive", 16},
                        {app + "share/big", 100000},
                        {app + "share/empty", 0},
                    }));
  const auto measured = measure_archive(package);
  ASSERT_TRUE(measured.ok()) << measured.error();
  // measure_archive must reach the same byte total as the listing. Its entry count must equal the
  // number of entries put into the archive, links included.
  EXPECT_EQ(measured->file_bytes, bytes);
  EXPECT_EQ(measured->entries, entries.size());
  // A truncated package also fails to be measured, not only to be unpacked.
  EXPECT_FALSE(measure_archive(package.substr(0, package.size() / 2)).ok());
}

// The archive library reports a failed write of file data only as a warning, and would leave a
// file of the right size with a hole in place of the data: every failed write fails the
// unpacking. Here a write fails past the process's file size limit.
TEST(Unpack, AFailedWriteFailsTheUnpacking) {
  test::TempDir tree;
  auto entries = test::app_package("new");
  // 256 << 10 is 262144 bytes of incompressible data, four times the 64 << 10 = 65536 bytes
  // allowed below.
  entries.push_back({Kind::file, "quillet-desktop/share/big", test::incompressible(256 << 10)});
  const std::string package = test::make_tar_gz(entries);
  // The limit is set only after the package has been built in memory, so it is the unpacking that
  // meets it.
  const test::FileSizeLimit limit(64 << 10);
  const auto unpacked = unpack_archive(package, tree.path());
  ASSERT_FALSE(unpacked.ok());
  // The error names the entry whose write failed, followed by the library's text.
  EXPECT_EQ(unpacked.error(),
            "the update archive could not be unpacked (quillet-desktop/share/big): Write failed");
}

// The same on a real file system that fills up: a tmpfs of 1 MiB and a file of 2 MiB.
TEST(Unpack, AFullFileSystemFailsTheUnpacking) {
  test::TempDir tree;
  // A 1 MiB tmpfs is mounted on the test's directory. Where it cannot be mounted the test is
  // skipped, and the reason is given.
  const test::SmallFileSystem small(tree.path(), "size=1m");
  if (!small.mounted()) GTEST_SKIP() << small.why_not;
  auto entries = test::app_package("new");
  // 2 << 20 bytes of 'x' compress well, so the package stays small while its content is twice the
  // size of the file system.
  entries.push_back({Kind::file, "quillet-desktop/share/big", std::string(2 << 20, 'x')});
  const auto unpacked = unpack_archive(test::make_tar_gz(entries), tree.path());
  ASSERT_FALSE(unpacked.ok());
  // Only the failed entry's name in parentheses is required in the message.
  EXPECT_NE(unpacked.error().find("(quillet-desktop/share/big)"), std::string::npos)
      << unpacked.error();
}

}  // namespace
}  // namespace quillet::platform::updater
