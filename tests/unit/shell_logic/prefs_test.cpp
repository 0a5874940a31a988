/*
 * Tests the shell preferences. parse_prefs_text reads a region from JSON text, read_prefs_file
 * falls back to no region for any unusable file, write_prefs_json appends compact JSON, and
 * store_region keeps a ShellState's memory and its file in step. The reader table fixes which
 * texts are read and which are refused as a whole. File tests run inside a TempDir and check both
 * the value read and the directory listing, so a temporary file left by a write is caught. Tests
 * that change process-wide settings (umask, file-size limit, the SIGXFSZ handler) restore them
 * right after the call under test, before any assertion can end the test.
 */
#include "shell/prefs.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "shell/regions.h"
#include "support/temp_dir.h"

namespace quillet::shell {
namespace {

using quillet::testing::TempDir;

// One row of the reader table. region is compared only when reads is true, so refused rows leave
// it empty.
struct ReadCase {
  const char* name;
  std::string text;
  bool reads;                         // false: the text is refused as a whole
  std::optional<std::string> region;  // when it reads
};

// Rows establish several rules. region is taken only from the top-level object or from an array of
// exactly one string or null. A second region member refuses the text even when its value is the
// same or its name is escaped. The whole text must be strict JSON in valid UTF-8, with only white
// space after it. Nesting of 200 levels in another member is read, but 100,000 levels refuse the
// text.
const ReadCase kReadCases[] = {
    {"object with region", R"({"region":"intl"})", true, "intl"},
    {"surrounding white space", " \t\r\n{\"region\":\"intl\"} \t\r\n", true, "intl"},
    {"final line break", "{\"region\":\"intl\"}\n", true, "intl"},
    {"white space between tokens", "{ \"region\" : \"intl\" }", true, "intl"},
    {"region null", R"({"region":null})", true, std::nullopt},
    {"empty object", "{}", true, std::nullopt},
    {"only other members", R"({"theme":"dark","n":[1,2.5e3,{"a":null}],"b":true})", true,
     std::nullopt},
    {"other members around region", R"({"a":{"b":[{}]},"region":"cn","z":-0.5})", true, "cn"},
    {"region inside a nested object is another member's",
     R"({"nested":{"region":1,"region":2},"region":"intl"})", true, "intl"},
    {"name compared after unescaping", R"({"reg\u0069on":"intl"})", true, "intl"},
    {"escaped id", R"({"region":"in\"t\\l\u00e9"})", true, "in\"t\\l\xC3\xA9"},
    {"capitals kept as read", R"({"region":"INTL"})", true, "INTL"},
    {"array of one id", R"(["intl"])", true, "intl"},
    {"array of one null", "[null]", true, std::nullopt},
    {"empty array", "[]", false, {}},
    {"array with a second element", R"(["intl", 1])", false, {}},
    {"array of two ids", R"(["intl","cn"])", false, {}},
    {"array of one number", "[1]", false, {}},
    {"array of one object", "[{}]", false, {}},
    {"region twice", R"({"region":"intl","region":"cn"})", false, {}},
    {"region twice with the same value", R"({"region":"intl","region":"intl"})", false, {}},
    {"region twice, once escaped", R"({"reg\u0069on":"intl","region":"intl"})", false, {}},
    {"region a number", R"({"region":1})", false, {}},
    {"region true", R"({"region":true})", false, {}},
    {"region an object", R"({"region":{}})", false, {}},
    {"region an array", R"({"region":["intl"]})", false, {}},
    {"text after the closing brace", R"({"region":"intl"}x)", false, {}},
    {"second value after the first", R"({"region":"intl"}{})", false, {}},
    {"text after the closing bracket", R"(["intl"],)", false, {}},
    {"empty text", "", false, {}},
    {"only white space", " \n\t ", false, {}},
    {"byte-order mark", "\xEF\xBB\xBF{\"region\":\"intl\"}", false, {}},
    {"not UTF-8 inside the id", "{\"region\":\"\xFF\"}", false, {}},
    {"overlong UTF-8 in another member", "{\"x\":\"\xC0\xAF\",\"region\":\"intl\"}", false, {}},
    {"UTF-8 surrogate", "{\"region\":\"\xED\xA0\x80\"}", false, {}},
    {"lone surrogate escape", R"({"region":"\ud800"})", false, {}},
    {"top-level null", "null", false, {}},
    {"top-level string", R"("intl")", false, {}},
    {"top-level number", "1", false, {}},
    {"top-level true", "true", false, {}},
    {"top-level false", "false", false, {}},
    {"malformed skipped value", R"({"x":[1,2,],"region":"intl"})", false, {}},
    {"number with leading zero in skipped value", R"({"x":01,"region":"intl"})", false, {}},
    {"trailing comma", R"({"region":"intl",})", false, {}},
    {"single quotes", "{'region':'intl'}", false, {}},
    {"comment", "/**/{\"region\":\"intl\"}", false, {}},
    {"unclosed object", R"({"region":"intl")", false, {}},
    {"control character in string", "{\"region\":\"in\ttl\"}", false, {}},
    // Only white space may follow, and a NUL byte is not white space (nor an end of the text).
    {"NUL and text after the closing brace",
     std::string("{\"region\":\"cn\"}\0garbage", 24),
     false,
     {}},
    {"NUL after the closing brace", std::string("{\"region\":\"cn\"}\0", 16), false, {}},
    {"other member nested 200 levels",
     "{\"x\":" + std::string(200, '[') + std::string(200, ']') + ",\"region\":\"intl\"}", true,
     "intl"},
    {"other member nested 100,000 levels",
     "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"region\":\"intl\"}",
     false,
     {}},
};

TEST(PrefsReader, TableOfTexts) {
  for (const auto& c : kReadCases) {
    auto prefs = parse_prefs_text(c.text);
    // ASSERT ends the test at the first row whose readability differs, so region is compared only
    // on rows that parsed as expected.
    ASSERT_EQ(prefs.has_value(), c.reads) << c.name;
    if (prefs) {
      EXPECT_EQ(prefs->region, c.region) << c.name;
    }
  }
}

// Binary mode writes the bytes exactly as given, including NUL and non-UTF-8 bytes such as \xE9.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes, for comparing on-disk content exactly.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// directory_iterator gives no fixed order, so callers that expect more than one name sort the
// result first.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(PrefsFile, ReadsAValidFile) {
  TempDir dir;
  write_file(dir.path() / "shell.json", "{\"region\":\"intl\"}\n");
  EXPECT_EQ(read_prefs_file(dir.path() / "shell.json").region, "intl");
}

TEST(PrefsFile, StatesThatGiveTheDefault) {
  TempDir dir;
  write_file(dir.path() / "latin1.json", "{\"region\":\"caf\xE9\"}");
  write_file(dir.path() / "bom.json", "\xEF\xBB\xBF{\"region\":\"intl\"}");
  write_file(dir.path() / "empty.json", "");
  std::filesystem::create_directory(dir.path() / "a-directory.json");
  // A missing path, a directory, Latin-1 bytes, a byte-order mark and an empty file each give no
  // region rather than an error.
  for (const char* name :
       {"missing.json", "a-directory.json", "latin1.json", "bom.json", "empty.json"}) {
    EXPECT_EQ(read_prefs_file(dir.path() / name).region, std::nullopt) << name;
  }
  // Refusing a file does not rewrite or delete it.
  EXPECT_EQ(read_file(dir.path() / "latin1.json"), "{\"region\":\"caf\xE9\"}")
      << "a refused file is left as it was";
}

// Nothing in place of shell.json but a small regular file is read; the start never waits on it.
TEST(PrefsFile, AnythingButASmallRegularFileGivesTheDefault) {
  TempDir dir;
  const std::string good = R"({"region":"intl"})";
  // A FIFO would block an open for reading until a writer appears; the expected default shows that
  // it is not read.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
  write_file(dir.path() / "target.json", good);
  std::filesystem::create_symlink(dir.path() / "target.json", dir.path() / "link.json");
  write_file(dir.path() / "huge.json", good);
  // Extends the file to one byte over 1 MiB; the valid JSON at its start does not save it from
  // being refused.
  std::filesystem::resize_file(dir.path() / "huge.json", 1024 * 1024 + 1);
  // good is 17 bytes, so 1048576 - 17 spaces of padding make exactly 1 MiB, which is still
  // accepted.
  write_file(dir.path() / "padded.json", good + std::string(1024 * 1024 - good.size(), ' '));
  for (const char* name : {"pipe.json", "link.json", "huge.json"}) {
    EXPECT_EQ(read_prefs_file(dir.path() / name).region, std::nullopt) << name;
  }
  EXPECT_EQ(read_prefs_file(dir.path() / "padded.json").region, "intl") << "1 MiB is still read";
}

TEST(PrefsFile, LeftoversOfAnInterruptedWriteAreRemoved) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  write_file(path, R"({"region":"intl"})");
  write_file(dir.path() / "shell.json.tmp-4242", "{\"reg");
  write_file(dir.path() / "shell.json.tmp-Ab12Cd", "");
  write_file(dir.path() / ".window-state.json", "{}");
  // Only the shell.json.tmp-* siblings are removed; the suffix may be digits or letters, and other
  // files in the folder stay.
  remove_interrupted_prefs_writes(path);
  auto names = names_in(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", "shell.json"}));
  EXPECT_EQ(read_prefs_file(path).region, "intl");
}

TEST(PrefsFile, UnreadableFileGivesTheDefault) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  write_file(path, R"({"region":"intl"})");
  ASSERT_EQ(read_prefs_file(path).region, "intl") << "readable, the file is taken";
  // The folder may be searched by anyone, the file read by no one.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  // With the folder searchable but the file mode set to none, only a read of the file itself can
  // fail.
  std::filesystem::permissions(path, std::filesystem::perms::none);

  // Root reads a file whatever its permission bits, so the read happens in a child that gives
  // root up for the unprivileged user first. The child reports by its exit status.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Privileges are dropped only when running as root. Supplementary groups go first, then the
    // group ids, then the user ids, because after setresuid the process could no longer change
    // groups. 65534 is used when the password database has no "nobody" entry.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const uid_t uid = nobody ? nobody->pw_uid : 65534;
      const gid_t gid = nobody ? nobody->pw_gid : 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(uid, uid, uid) != 0) {
        ::_exit(10);
      }
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    // Exit code 11 catches a setup in which the file can still be opened, for example because
    // permissions are not enforced, so a pass at exit code 0 really tests the unreadable case.
    if (fd >= 0 || errno != EACCES) ::_exit(11);  // the file must really be unreadable
    ::_exit(read_prefs_file(path).region == std::nullopt ? 0 : 1);
  }
  // _exit in the child skips atexit handlers, so only the exit status carries the result: 10 means
  // root could not be dropped, 11 means the file was openable, 1 means a region was read.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the reading child died";
  EXPECT_NE(WEXITSTATUS(status), 10) << "the child could not give up root";
  EXPECT_NE(WEXITSTATUS(status), 11) << "the file could still be opened";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable file gives the default";
}

TEST(PrefsWriter, CompactForm) {
  struct WriteCase {
    std::optional<std::string> region;
    const char* written;
  };
  const WriteCase cases[] = {
      {"intl", R"({"region":"intl"})"},
      {std::nullopt, R"({"region":null})"},
      {"", R"({"region":""})"},
      {"a\"b\\c\n\x01", R"({"region":"a\"b\\c\n\u0001"})"},
      {"\xE5\x8C\xBA", "{\"region\":\"\xE5\x8C\xBA\"}"},
  };
  for (const auto& c : cases) {
    // The buffer starts with "kept:" to prove that write_prefs_json appends to out rather than
    // replacing it; substr(5) strips those five characters before reading the result back.
    std::string out = "kept:";
    write_prefs_json(Prefs{c.region}, out);
    EXPECT_EQ(out, std::string("kept:") + c.written);
    EXPECT_EQ(parse_prefs_text(out.substr(5))->region, c.region) << "reads back";
  }
}

TEST(StoreRegion, WithoutPathKeepsTheChoiceInMemoryOnly) {
  // A default-constructed ShellState has no file path, so store_region succeeds by changing memory
  // only.
  ShellState state;
  ASSERT_TRUE(store_region(state, "intl").ok());
  EXPECT_EQ(copy_prefs(state).region, "intl");
}

TEST(StoreRegion, CreatesMissingDirectoriesPrivateAndWritesTheFileWhole) {
  TempDir dir;
  auto path = dir.path() / "config" / "com.example.desktop" / "shell.json";
  ShellState state(path, Prefs{});
  ASSERT_TRUE(store_region(state, "intl").ok());
  EXPECT_EQ(read_file(path), R"({"region":"intl"})");
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"shell.json"})
      << "no temporary file is left behind";
  for (const auto& made : {dir.path() / "config", path.parent_path()}) {
    // Both created directory levels must end up with mode 0700, whatever the umask.
    EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all)
        << made << " is private";
  }

  // The previous file is longer and carries another member; the exact comparison after the write
  // shows that the file is replaced whole, with no tail of the old text and no kept members.
  write_file(path, R"({"region":"a much longer id than the next one","x":1})");
  ASSERT_TRUE(store_region(state, "cn").ok());
  EXPECT_EQ(read_file(path), R"({"region":"cn"})");
  EXPECT_EQ(read_prefs_file(path).region, "cn");
}

TEST(StoreRegion, FileModeFollowsTheCreationMask) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  ShellState state(path, Prefs{});
  // With umask 027 a new file gets 0666 & ~027 = 0640.
  mode_t old_mask = ::umask(027);
  auto stored = store_region(state, "intl");
  ::umask(old_mask);
  ASSERT_TRUE(stored.ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// An existing file's mode 0600 survives the rewrite instead of being reset from the umask.
TEST(StoreRegion, TheRewrittenFileKeepsItsMode) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  write_file(path, R"({"region":"intl"})");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ShellState state(path, Prefs{});
  ASSERT_TRUE(store_region(state, "cn").ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(path), R"({"region":"cn"})");
}

TEST(StoreRegion, UnwritableLocationReportsTheSystemErrorAndKeepsTheChoice) {
  TempDir dir;
  write_file(dir.path() / "not-a-dir", "x");
  // The parent is a regular file, so creating the directory fails with ENOTDIR, error 20 on Linux,
  // shown in the "(os error N)" form.
  ShellState state(dir.path() / "not-a-dir" / "shell.json", Prefs{"intl"});
  auto stored = store_region(state, "cn");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
  // The in-memory choice is updated even though the file could not be written.
  EXPECT_EQ(copy_prefs(state).region, "cn");
}

// A write that fails half-way (here the file-size limit, as a full disk would) leaves the old
// file as it was and no temporary file behind.
TEST(StoreRegion, FailedWriteLeavesThePreviousFileIntact) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  const std::string previous = R"({"region":"intl"})";
  write_file(path, previous);
  ShellState state(path, Prefs{"intl"});

  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ is ignored so that passing the limit makes the write fail with EFBIG (27) instead of
  // killing the process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // A 4-byte limit is smaller than any compact prefs text, so every write of the new file fails
  // partway through.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto stored = store_region(state, "cn");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(path), previous);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shell.json"});
  EXPECT_EQ(copy_prefs(state).region, "cn") << "the in-memory choice stays";
}

}  // namespace
}  // namespace quillet::shell

namespace quillet::shell {
namespace {

// Choices and reads from several threads: every read sees a whole choice, and the file ends up
// holding the choice that is in memory.
TEST(StoreRegion, ConcurrentChoicesKeepFileAndMemoryInStep) {
  TempDir dir;
  auto path = dir.path() / "shell.json";
  ShellState state(path, Prefs{});
  const std::vector<Region> table = {{"intl", "https://app.example.com"},
                                     {"cn", "https://app.example.cn"}};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each make 20 alternating choices; (i + t) % 2 offsets the alternation per
    // thread, so the threads store different regions at once.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (!store_region(state, (i + t) % 2 ? "intl" : "cn").ok()) failed = true;
        // Each read must resolve to an entry of the table, which fails if it sees a torn or
        // missing region.
        auto selected = resolve_selected_region(state, table);
        if (!selected) failed = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  // Compared only after every thread has joined, so the last stored choice must be in both the
  // file and memory.
  EXPECT_EQ(read_prefs_file(path).region, copy_prefs(state).region);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shell.json"});
}

}  // namespace
}  // namespace quillet::shell
