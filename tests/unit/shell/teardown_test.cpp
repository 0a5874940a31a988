// An application that ran and returned leaves nothing behind once its App is gone: no cycle of
// callbacks keeps its state, services or runtime threads alive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "context/app_context.h"
#include "context/build_settings.h"
#include "context/page_manifest.h"
#include "platform/plugins/single_instance/single_instance.h"
#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Fresh home, configuration and runtime folders for the application, and where its
// single-instance socket is.
struct AppFolders {
  AppFolders() {
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    env.set("HOME", (dir.path() / "home").string());
    env.set("XDG_RUNTIME_DIR", (dir.path() / "run").string());
    std::filesystem::create_directory(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
  }
  TempDir dir;
  ScopedEnv env;
  const std::string identifier{context::build_settings().identifier};
  const std::filesystem::path socket = dir.path() / "run" / (identifier + ".sock");
};

// The shell's own builder with all eight services, set up and run on the headless backend, ended
// through the tray's Quit.
TEST(Teardown, AnApplicationThatRanIsFreedWithItsServicesAndThreads) {
  AppFolders folders;
  const auto& socket = folders.socket;

  const std::size_t threads_before = thread_count();
  platform::WeakAppHandle core;
  auto record = std::make_shared<platform::fake::FakeRecord>();
  {
    platform::AppBuilder builder = shell_app_builder(platform::fake::fake_backend_factory(record));
    builder.args({"quillet-desktop"});
    auto app = builder.build(context::generated_context(context::assemble_page_manifest()));
    ASSERT_TRUE(app.ok()) << app.error();
    core = app->handle().weak();
    EXPECT_GT(thread_count(), threads_before) << "the runtime's threads run";
    bool listening = false;
    int code = app->run_and_return([&](platform::AppHandle&, platform::RunEvent event) {
      if (event != platform::RunEvent::Ready) return;
      listening = std::filesystem::exists(socket);
      auto tray = record->trays.find(std::string(kMainTray));
      ASSERT_NE(tray, record->trays.end());
      tray->second.spec.on_menu_event(platform::MenuEvent{"quit"});
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(listening);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the orderly exit removes the socket";
    EXPECT_TRUE(core.lock().has_value()) << "the App keeps the application";
  }
  EXPECT_FALSE(core.lock().has_value()) << "nothing keeps the application once its App is gone";
  EXPECT_EQ(thread_count(), threads_before) << "the runtime's threads have ended";
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the single-instance service is freed";
  // The tray's callbacks outlive the application in the record: they no longer reach it.
  record->trays.at(std::string(kMainTray)).spec.on_menu_event(platform::MenuEvent{"quit"});
}

// The program's entry acquires the socket before the application is built; the single-instance
// service takes it over: later starts reach the running application through it, and it is removed
// when the build fails as when the application quits.
TEST(Teardown, TheSocketThatTheEntryAcquiredIsTakenOverAndRemoved) {
  namespace si = platform::single_instance;
  AppFolders folders;
  const auto& socket = folders.socket;
  const auto& identifier = folders.identifier;
  const std::vector<std::string> args{"quillet-desktop"};

  auto acquire = [&] {
    auto acquired = si::acquire_socket(identifier, args, "/");
    EXPECT_TRUE(acquired && std::holds_alternative<si::ListeningSocket>(*acquired));
    return std::move(std::get<si::ListeningSocket>(*acquired));
  };

  {
    auto failing = [](const platform::BackendInit&) -> Result<std::unique_ptr<platform::Backend>> {
      return make_error("cannot open display");
    };
    platform::AppBuilder builder = shell_app_builder(failing, acquire());
    ASSERT_TRUE(std::filesystem::exists(socket));
    EXPECT_FALSE(builder.build(context::generated_context(context::assemble_page_manifest())));
    EXPECT_FALSE(std::filesystem::exists(socket)) << "a failed build removes the socket";
  }

  auto record = std::make_shared<platform::fake::FakeRecord>();
  platform::AppBuilder builder =
      shell_app_builder(platform::fake::fake_backend_factory(record), acquire());
  builder.args(args);
  auto app = builder.build(context::generated_context(context::assemble_page_manifest()));
  ASSERT_TRUE(app.ok()) << app.error();
  bool handed_over = false;
  int code = app->run_and_return([&](platform::AppHandle&, platform::RunEvent event) {
    if (event != platform::RunEvent::Ready) return;
    // A later start, as a second copy makes it, reaches this application through the socket.
    auto later = si::acquire_socket(identifier, std::vector<std::string>{"later"}, "/");
    handed_over = later && std::holds_alternative<si::HandedOver>(*later);
    record->trays.at(std::string(kMainTray)).spec.on_menu_event(platform::MenuEvent{"quit"});
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(handed_over);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace quillet::shell::testing
