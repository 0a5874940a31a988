// The start-up update check as the shell wires it, against a loopback update service (the updater
// tests' HTTPS server, whose CA only this test trusts). The check only asks when the program runs
// from an application directory it can replace, so the test program copies itself into one and
// runs the check there (--update-check-child); the test reads what the copy asked and what became
// of its application directory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "context/semver.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "shell/lib.h"
#include "support/fake_app.h"
#include "unit/updater/fixture.h"

extern char** environ;

namespace quillet::shell {
namespace {

namespace fs = std::filesystem;
namespace test = platform::updater::test;

constexpr std::string_view kChildFlag = "--update-check-child";

// The copy: the shell's update check in an application on the headless backend, with the
// service's endpoint, key and CA from the environment. It answers "asking" once the check is on
// its way, and ends when its input says so, once the check's job has ended.
int run_update_check_child() {
  auto context = quillet::testing::FakeApp::default_context();
  context.config.plugins["updater"]["endpoints"] =
      nlohmann::ordered_json::array({std::getenv("QUILLET_TEST_UPDATE_ENDPOINT")});
  platform::AppBuilder builder;
  builder.plugin(std::make_unique<platform::UpdaterPlugin>(std::getenv("QUILLET_TEST_UPDATE_KEY"),
                                                           std::getenv("QUILLET_TEST_UPDATE_CA")));
  quillet::testing::FakeApp fake;
  if (auto built = fake.build(builder, std::move(context)); !built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 2;
  }
  update_check_task(fake.handle());
  std::string line;
  std::getline(std::cin, line);
  // Stopping the runtime waits for the blocking job under way: the check, and the download and
  // install that follow it.
  fake.handle().runtime().stop();
  return 0;
}

struct Case {
  const char* name;
  std::string endpoint_path;       // what the program asks
  std::string manifest;            // served as /latest.json ("" none)
  bool installed;                  // the package replaced the application directory
  std::vector<std::string> asked;  // the paths the service was asked for, in order
};

class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = std::make_unique<test::TempDir>();
    key_ = std::make_unique<test::KeyPair>(test::make_key_pair(keys_->path(), "release"));
    other_ = std::make_unique<test::KeyPair>(test::make_key_pair(keys_->path(), "other"));
  }
  static void TearDownTestSuite() {
    other_.reset();
    key_.reset();
    keys_.reset();
  }

  void SetUp() override {
    package_ = test::make_tar_gz(test::app_package("new", "99.0.0"));
    test::write_file(server_.root() / "pkg.tar.gz", package_);
  }

  // Only a fresh copy of this program in its application directory, as the release archive lays
  // it out.
  void fresh_copy() const {
    for (const auto& item : fs::directory_iterator(apps_.path())) fs::remove_all(item.path());
    test::write_installed_app(app_, "");
    fs::copy_file("/proc/self/exe", app_ / "bin/quillet-desktop",
                  fs::copy_options::overwrite_existing);
  }

  std::string manifest(const std::string& version, const test::KeyPair& signer) const {
    const std::string signature =
        test::sign(signer, package_, "timestamp:1\tversion:" + version, false);
    return R"({"version":")" + version + R"(","url":")" + server_.url("/pkg.tar.gz") +
           R"(","signature":")" + signature + R"("})";
  }

  // The paths of the requests the service has had.
  std::vector<std::string> asked() const {
    std::vector<std::string> paths;
    for (const auto& line : server_.log_lines()) paths.push_back(line.substr(0, line.find('\t')));
    return paths;
  }

  // Runs the copy until the service has had a request beyond the `before` it had and the
  // check's job has ended; the copy's status.
  int run_check(const std::string& endpoint, std::size_t before) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return -1;
    UniqueFd write_end(input[1]);
    UniqueFd read_end(input[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
    std::vector<std::string> env_text{"QUILLET_TEST_UPDATE_ENDPOINT=" + endpoint,
                                      "QUILLET_TEST_UPDATE_KEY=" + key_->pubkey,
                                      "QUILLET_TEST_UPDATE_CA=" + server_.ca_file()};
    std::vector<char*> env;
    for (auto& item : env_text) env.push_back(item.data());
    for (char** item = environ; *item; ++item) env.push_back(*item);
    env.push_back(nullptr);
    std::string program = (app_ / "bin/quillet-desktop").string();
    std::string flag(kChildFlag);
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    read_end.reset();
    if (spawned != 0) return -1;
    // The copy has asked once the service has logged its request (or it has ended).
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (asked().size() == before && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    write_end.reset();  // the copy's input ends: it stops once the job has ended
    ::waitpid(pid, &status, 0);
    return status;
  }

  // The application directory holds the package's files, or the copy alone; nothing else is left
  // beside it.
  void expect_app(bool installed, const char* name) const {
    if (installed) {
      EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), test::program("new", "99.0.0"))
          << name;
      EXPECT_EQ(test::read_file(app_ / "share/new.txt"), "new") << name;
    } else {
      EXPECT_EQ(fs::file_size(app_ / "bin/quillet-desktop"), fs::file_size("/proc/self/exe"))
          << name;
      EXPECT_FALSE(fs::exists(app_ / "share/new.txt")) << name;
    }
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(apps_.path())) {
      beside.push_back(item.path().filename().string());
    }
    EXPECT_EQ(beside, (std::vector<std::string>{"quillet-desktop"})) << name;
  }

  static inline std::unique_ptr<test::TempDir> keys_;
  static inline std::unique_ptr<test::KeyPair> key_;
  static inline std::unique_ptr<test::KeyPair> other_;
  test::HttpsServer server_;
  test::TempDir apps_;
  fs::path app_ = apps_.path() / "quillet-desktop";
  std::string package_;
};

TEST_F(UpdateCheck, AnOfferedUpdateIsInstalledAndAnythingElseLeavesTheProgramAsItIs) {
  const std::string current =
      semver::to_string(quillet::testing::FakeApp::default_context().package.version);
  const Case cases[] = {
      {"a newer version, signed with the build's key",
       "/latest.json",
       manifest("99.0.0", *key_),
       true,
       {"/latest.json", "/pkg.tar.gz"}},
      {"the running version", "/latest.json", manifest(current, *key_), false, {"/latest.json"}},
      {"no update (204)", "/status/204", "", false, {"/status/204"}},
      {"a newer version signed with another key",
       "/latest.json",
       manifest("99.0.0", *other_),
       false,
       {"/latest.json", "/pkg.tar.gz"}},
  };
  for (const auto& c : cases) {
    fresh_copy();
    fs::remove(server_.root() / "latest.json");
    if (!c.manifest.empty()) test::write_file(server_.root() / "latest.json", c.manifest);
    const std::size_t before = asked().size();
    const int status = run_check(server_.url(c.endpoint_path), before);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    auto paths = asked();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
              c.asked)
        << c.name;
    expect_app(c.installed, c.name);
  }
}

}  // namespace
}  // namespace quillet::shell

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == quillet::shell::kChildFlag) {
    return quillet::shell::run_update_check_child();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
