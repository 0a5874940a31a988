// Window, tray and badge operations asked from another thread run on the main thread; the
// headless backend refuses to be touched anywhere else.
#include <gtest/gtest.h>

#include <thread>

#include "support/fake_app.h"

namespace quillet::platform {
namespace {

// The fixture builds the app on the fake backend through FakeApp and creates window and tray
// "main". It then clears the recorded calls so each test sees only its own backend calls.
class MainThread : public ::testing::Test, protected quillet::testing::FakeApp {
 protected:
  void SetUp() override {
    AppBuilder builder;
    ASSERT_TRUE(build(builder).ok());
    ASSERT_TRUE(create_window("main", false).ok());
    TraySpec tray;
    tray.id = "main";
    ASSERT_TRUE(handle().create_tray(tray).ok());
    record->calls.clear();
  }
};

TEST_F(MainThread, ChangesFromAWorkerArePostedAndQueriesRefused) {
  std::vector<std::string> errors;
  // The worker gets a copy of the handle. Changes such as show, navigate, tooltip and badge return
  // ok because they are posted. Geometry, url and window creation fail with a message naming the
  // function.
  std::thread worker([app = app->handle(), &errors] {
    auto window = app.window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->show().ok());
    EXPECT_TRUE(window->navigate("app://localhost/other.html").ok());
    EXPECT_TRUE(app.tray_by_id("main")->set_tooltip("Quillet").ok());
    EXPECT_TRUE(app.set_badge_count(3).ok());
    errors.push_back(window->geometry().error());
    errors.push_back(window->url().error());
    WindowSpec other;
    other.label = "other";
    errors.push_back(app.create_window(other).error());
  });
  worker.join();
  EXPECT_EQ(errors, (std::vector<std::string>{"Window::geometry must be called on the main thread",
                                              "Window::url must be called on the main thread",
                                              "create_window must be called on the main thread"}));
  // Nothing has reached the backend yet. run_pending, called on this thread, runs the posted work
  // in the order it was posted.
  EXPECT_TRUE(record->calls.empty());  // posted, not run yet
  backend().run_pending();             // the backend aborts on any other thread
  // calls logs only the window operations; the tooltip and the badge are checked in their own
  // records.
  EXPECT_EQ(record->calls,
            (std::vector<std::string>{"show main", "navigate main app://localhost/other.html"}));
  EXPECT_TRUE(record->windows["main"].visible);
  EXPECT_EQ(record->trays["main"].tooltip, "Quillet");
  EXPECT_EQ(record->badges, (std::vector<std::optional<int64_t>>{3}));
}

TEST_F(MainThread, TheBackendStopsAnOperationFromAnotherThread) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, which
  // suits a statement that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread worker([this] { (void)backend().show("main"); });
        worker.join();
      },
      "fake backend: show called off the main thread");
}

}  // namespace
}  // namespace quillet::platform
