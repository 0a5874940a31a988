// The main window's lifecycle: bringing it forward, hiding it on close, reopen, second launch
// and the end of the process.
#include <gtest/gtest.h>

#include <thread>

#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

// Sets the main window's three flags directly in the shared record, under its mutex, so a test can
// start from a chosen state without going through the shell.
void set_window_state(ShellApp& shell, bool visible, bool minimized, bool focused) {
  std::lock_guard lock(shell.record().mutex);
  // at() throws when no "main" entry exists, so call this only after set-up has created the
  // window.
  auto& w = shell.record().windows.at("main");
  w.visible = visible;
  w.minimized = minimized;
  w.focused = focused;
}

// The window is forced hidden, minimised and unfocused first, so the reveal has to change all
// three flags and record exactly the kReveal calls.
TEST(RevealMainWindow, ShowsUnminimisesAndFocusesInThatOrder) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  set_window_state(shell, false, true, false);
  // Throws away the calls that set-up recorded, so the next take_calls returns only the reveal's
  // calls.
  shell.take_calls();
  reveal_main_window(shell.handle());
  EXPECT_EQ(shell.take_calls(), kReveal);
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
}

// Without set-up there is no main window, so neither a direct reveal nor a second launch may
// record any call, even once posted work has run.
TEST(RevealMainWindow, DoesNothingWithoutTheMainWindow) {
  ShellApp shell;
  reveal_main_window(shell.handle());
  platform::AppHandle app = shell.handle();
  on_second_instance(app, {"quillet-desktop"}, "/");
  // Runs the work that was posted to the main thread, so a reveal queued by on_second_instance
  // would appear in the calls checked next.
  shell.backend().run_pending();
  EXPECT_TRUE(shell.take_calls().empty());
}

// A second launch reported from a worker thread only posts the reveal; the window changes when the
// main thread runs its pending work.
TEST(RevealMainWindow, FromAnotherThreadRunsOnTheMainThread) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  set_window_state(shell, false, true, false);
  shell.take_calls();
  // The handle is captured by copy, so the worker uses its own handle rather than the test's.
  std::thread worker([app = shell.handle()]() mutable {
    on_second_instance(app, {"quillet-desktop", "--autostart", "quillet://ignored"}, "/tmp");
  });
  worker.join();
  EXPECT_TRUE(shell.take_calls().empty());  // posted, not yet run
  // Running the pending queue is the step that performs the posted reveal, so the calls appear
  // only after this line.
  shell.backend().run_pending();
  EXPECT_EQ(shell.take_calls(), kReveal);
  EXPECT_TRUE(shell.window("main")->visible);
  // A second launch's arguments are not read: its link is not taken.
  EXPECT_EQ(shell.peek_pending_link(), std::nullopt);
}

// Each case pairs a RunEvent with whether it should reveal; calls are collected after every event,
// so a stray reveal is tied to the event that caused it.
TEST(RevealOnReopen, OnlyTheReopenEventRevealsTheWindow) {
  const std::vector<std::pair<platform::RunEvent, bool>> cases{
      {platform::RunEvent::Reopen, true},
      {platform::RunEvent::Ready, false},
      {platform::RunEvent::ExitRequested, false},
      {platform::RunEvent::Exit, false},
  };
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  platform::AppHandle app = shell.handle();
  for (const auto& [event, reveals] : cases) {
    reveal_on_reopen(app, event);
    // The event is printed as its integer value, so a failing check names the case.
    EXPECT_EQ(shell.take_calls(), reveals ? kReveal : Strings{}) << static_cast<int>(event);
  }
}

// A close request for "main" is turned into a hide: the window record stays, so a later reveal
// shows the same page.
TEST(HideMainOnClose, TheMainWindowIsHiddenInsteadOfClosed) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  bool prevent = false;
  // prevent is an out-parameter that the host's handler sets to stop the real close.
  shell.record().host->on_close_requested("main", prevent);
  EXPECT_TRUE(prevent);
  EXPECT_EQ(shell.take_calls(), Strings{"hide main"});
  ASSERT_TRUE(shell.window("main"));
  EXPECT_FALSE(shell.window("main")->visible);

  // A left click brings back the same page: no navigation, no new window.
  shell.icon_event({});
  // The reveal shows the existing window again, and its URL is still the page that set-up loaded,
  // so nothing navigated.
  EXPECT_EQ(shell.take_calls(), kReveal);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_EQ(shell.window("main")->url, "app://localhost/index.html");
}

// Sets whether the record reports a tray host; the close handler reads this flag to decide between
// hiding the window and ending the program.
void set_tray_host(ShellApp& shell, bool present) {
  std::lock_guard lock(shell.record().mutex);
  shell.record().tray_host = present;
}

// Closing the main window hides it when a tray host exists; without one the close records no call
// and the loop goes on to exit.
TEST(HideMainOnClose, ClosingHidesWithATrayHostAndQuitsWithoutOne) {
  using platform::RunEvent;
  // Each case gives the calls the close records, the window's visibility afterwards, and the
  // RunEvents seen when the closure queued after the close runs.
  struct Case {
    bool tray_host;
    Strings calls_of_the_close;
    bool visible_after;
    std::vector<RunEvent> events_after;  // once the work the close queued has run
  };
  // Without a tray host, ExitRequested and Exit are already seen before the queued closure runs,
  // so the close queued the exit ahead of it; the window stays visible.
  const Case cases[] = {
      {true, {"hide main"}, false, {RunEvent::Ready}},
      {false, {}, true, {RunEvent::Ready, RunEvent::ExitRequested, RunEvent::Exit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tray_host ? "with a tray host" : "without a tray host");
    ShellApp shell;
    set_tray_host(shell, c.tray_host);
    std::vector<RunEvent> seen;
    std::vector<RunEvent> seen_after_close;
    Strings calls;
    bool prevent = false;
    // The close is triggered inside the running loop on Ready, because the path without a tray
    // host has to be able to end that loop.
    int code = shell.app().run_and_return([&](platform::AppHandle& app, RunEvent event) {
      seen.push_back(event);
      if (event != RunEvent::Ready) return;
      shell.take_calls();
      shell.record().host->on_close_requested("main", prevent);
      calls = shell.take_calls();
      // This closure is queued after whatever the close queued, so it records the events that the
      // close's own work produced.
      app.run_on_main([&] {
        seen_after_close = seen;
        if (c.tray_host) shell.menu_event("quit");  // the program lives on: end it the usual way
      });
    });
    // Both paths end with exit code 0 and with the close prevented; the window is never destroyed,
    // as the check that follows confirms.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(prevent);
    EXPECT_EQ(calls, c.calls_of_the_close);
    EXPECT_EQ(seen_after_close, c.events_after);
    ASSERT_TRUE(shell.window("main"));
    EXPECT_EQ(shell.window("main")->visible, c.visible_after);
  }
}

// The tray host is read at each close rather than once at set-up, so closing follows the host when
// it appears or disappears.
TEST(HideMainOnClose, FollowsTheTrayHostComingAndGoing) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  platform::AppHandle app = shell.handle();
  // (tray host now, window hidden by the close)
  const std::vector<std::pair<bool, bool>> steps{{true, true}, {false, false}, {true, true}};
  for (const auto& [host, hidden] : steps) {
    set_tray_host(shell, host);
    // Revealing first makes every step start from a visible window, so the visibility check
    // measures only this close.
    reveal_main_window(app);
    shell.take_calls();
    platform::WindowEvent event;
    hide_main_on_close(app, "main", event);
    EXPECT_TRUE(event.prevent_close);
    // Without a host the close is still prevented, but nothing is hidden and no call is recorded.
    EXPECT_EQ(shell.take_calls(), hidden ? Strings{"hide main"} : Strings{}) << host;
    EXPECT_EQ(shell.window("main")->visible, !hidden) << host;
  }
}

// Only the exact label "main" is intercepted: another window, a different case, a trailing space
// or an empty label all close normally.
TEST(HideMainOnClose, OtherWindowsCloseNormally) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  platform::WindowSpec other;
  other.label = "other";
  ASSERT_TRUE(shell.handle().create_window(other).ok());
  shell.take_calls();
  // For each label prevent starts false and must still be false afterwards, and no hide call may
  // be recorded.
  for (const std::string label : {"other", "Main", "main ", ""}) {
    bool prevent = false;
    shell.record().host->on_close_requested(label, prevent);
    EXPECT_FALSE(prevent) << label;
  }
  EXPECT_TRUE(shell.take_calls().empty());
  EXPECT_TRUE(shell.window("main")->visible);
}

// Without set-up there is no window to hide; prevent_close must be set even though the hide has
// nothing to act on.
TEST(HideMainOnClose, TheCloseStaysPreventedWhenHidingFails) {
  ShellApp shell;
  platform::AppHandle app = shell.handle();
  platform::WindowEvent event;
  hide_main_on_close(app, "main", event);  // no window to hide
  EXPECT_TRUE(event.prevent_close);
}

// With --autostart the window is created hidden; each event up to Exit passes through
// reveal_on_reopen without a reveal, so it is still hidden at the end.
TEST(Quit, TheTrayQuitEndsTheLoopWithCodeZero) {
  ShellApp shell({.args = {"quillet-desktop", "--autostart"}});
  std::vector<platform::RunEvent> seen;
  int code = shell.app().run_and_return([&](platform::AppHandle& app, platform::RunEvent event) {
    seen.push_back(event);
    // Every event the loop delivers is passed to reveal_on_reopen, including ExitRequested and
    // Exit.
    reveal_on_reopen(app, event);
    if (event == platform::RunEvent::Ready) shell.menu_event("quit");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, (std::vector<platform::RunEvent>{platform::RunEvent::Ready,
                                                   platform::RunEvent::ExitRequested,
                                                   platform::RunEvent::Exit}));
  // Set-up ran in the loop; the hidden window stayed hidden up to the end.
  ASSERT_TRUE(shell.window("main"));
  EXPECT_FALSE(shell.window("main")->visible);
}

}  // namespace
}  // namespace quillet::shell::testing
