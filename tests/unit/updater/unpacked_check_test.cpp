// What an unpacked copy must show before it replaces the installed one: files whole and on disk,
// and a program that answers --version with the offered version in time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "platform/plugins/updater/unpacked_check.h"

namespace quillet::platform::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a shell script with the given body into dir and gives the owner read, write and execute
// rights only. Returns the script's path.
fs::path script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.path() / name;
  test::write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The process is gone (or only a zombie that is not ours to reap), within a few seconds.
bool process_ends(const std::string& pid_text) {
  // Polls every 20 ms for up to 10 s. Failing kill(pid, 0) means no such process can be signalled
  // any more. A zombie also counts as ended: its state letter follows the last ") " in
  // /proc/<pid>/stat, after the command name, which may itself hold parentheses.
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto state = stat.rfind(") ");
    if (kill(pid, 0) != 0 || (state != std::string::npos && stat[state + 2] == 'Z')) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(UnpackedCheck, TheVersionIsTheLastWordOfTheLine) {
  // The expected value is the last word after whitespace. Leading "v"s are dropped ("vv2.0.0"
  // gives 2.0.0), and so are trailing spaces or \r. A single word that is not a version comes back
  // as it is, and a blank line gives an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QUILLET 1.0.1", "1.0.1"},
      {"quillet-desktop v1.0.1-rc.1+b5 ", "1.0.1-rc.1+b5"},
      {"1.0.1", "1.0.1"},
      {"QUILLET\tvv2.0.0\r", "2.0.0"},
      {"QUILLET", "QUILLET"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [line, version] : cases) EXPECT_EQ(named_version(line), version) << line;
}

TEST(UnpackedCheck, RunsTheProgramForItsVersion) {
  test::TempDir dir;
  // The script exits with 9 unless its first argument is --version, so a pass shows the argument
  // is given. Only the first line of output is taken as the answer.
  const fs::path good = script(dir, "good",
                               "[ \"$1\" = --version ] || exit 9\n"
                               "echo 'QUILLET v1.0.1'\necho second line\n");
  auto answer = version_answer(good, 10s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "QUILLET v1.0.1");
  EXPECT_TRUE(check_program_version(good, "1.0.1").ok());
  const auto other = check_program_version(good, "1.0.2");
  ASSERT_FALSE(other.ok());
  // The message names both the version the program printed and the one offered.
  EXPECT_EQ(other.error(), "the new program says it is version 1.0.1, not the offered 1.0.2");

  const fs::path failing = script(dir, "failing", "echo 'QUILLET 1.0.1'\nexit 4\n");
  // A nonzero exit status fails even though a valid version line was printed first.
  EXPECT_NE(version_answer(failing, 10s).error().find("ended with status 4"), std::string::npos);
  EXPECT_NE(version_answer(dir.path() / "missing", 10s).error().find("could not be started"),
            std::string::npos);
}

// A program that does not answer in time is given up, and it and what it started are ended.
TEST(UnpackedCheck, GivesUpOnAProgramThatDoesNotAnswer) {
  test::TempDir dir;
  const fs::path pids = dir.path() / "pids";
  // The script starts a 60 s sleep in the background, writes its own pid and the child's pid to
  // the file, then waits for the child.
  const fs::path hanging =
      script(dir, "hanging", "sleep 60 &\necho $$ $! > '" + pids.string() + "'\nwait\n");
  const auto started = std::chrono::steady_clock::now();
  const auto answer = version_answer(hanging, 1000ms);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "the new program " + hanging.string() + " did not answer --version within 1000 ms");
  // 30 s is far below the child's 60 s sleep, so the call did not wait for the background child to
  // finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  const std::string both = test::read_file(pids);
  const auto space = both.find(' ');
  ASSERT_NE(space, std::string::npos) << both;
  // Both the script and the sleep it started must end. The timeout ends the process's children,
  // not only the program itself.
  EXPECT_TRUE(process_ends(both.substr(0, space)));
  EXPECT_TRUE(process_ends(both.substr(space + 1)));

  std::stop_source stop;
  // A token stopped before the call gives the stop text instead of running or waiting the 10 s.
  stop.request_stop();
  EXPECT_EQ(version_answer(hanging, 10s, stop.get_token()).error(), "the update was stopped");
}

TEST(UnpackedCheck, EveryFileMustHaveItsSize) {
  test::TempDir dir;
  test::write_file(dir.path() / "app/bin/quillet-desktop", "12345");
  const fs::path file = dir.path() / "app/bin/quillet-desktop";
  // The file's size on disk is compared with the listed size. Five bytes were written, so 5 passes
  // and 4096 fails, and a file that does not exist fails as well.
  EXPECT_TRUE(check_written_whole(dir.path(), {{file, 5}}).ok());
  const auto shorter = check_written_whole(dir.path(), {{file, 4096}});
  ASSERT_FALSE(shorter.ok());
  EXPECT_EQ(shorter.error(), "the unpacked file " + file.string() +
                                 " does not have the size that the update package gives it");
  EXPECT_FALSE(check_written_whole(dir.path(), {{dir.path() / "app/missing", 0}}).ok());
}

}  // namespace
}  // namespace quillet::platform::updater
