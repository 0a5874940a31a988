// The command bridge against the headless backend: the access check comes first, then the
// routing, with the exact refusal texts.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/bridge_scripts.h"
#include "support/bridge_call.h"
#include "support/fake_app.h"

namespace quillet::platform {
namespace {

using quillet::testing::BridgeCall;

class CommandBridge : public ::testing::Test, protected quillet::testing::FakeApp {
 protected:
  void SetUp() override {
    AppBuilder builder;
    builder.invoke_handler([this](AppHandle&, Invoke& call) {
      if (call.command != "choose_region" && call.command != "set_badge") return false;
      if (answer_with) {
        answer_with(call);
        return true;
      }
      handled.push_back(call.command + " " + call.args.dump());
      call.responder.resolve("done");
      return true;
    });
    ASSERT_TRUE(build(builder).ok());
    ASSERT_TRUE(create_window("main").ok());
  }

  // What the page receives for one call, as the web-process extension would send it.
  Json call(const std::string& window, const BridgeCall& message) {
    auto reply = quillet::testing::send_page_call(*record->host, message, window);
    backend().run_pending();
    return reply->empty() ? Json() : Json::parse(*reply);
  }

  static BridgeCall from(const std::string& url, const std::string& origin, const std::string& cmd,
                         Json args = Json::object()) {
    return {cmd, args.dump(), origin, url};
  }

  static Json refused(const std::string& cmd) {
    return Json{{"ok", false}, {"error", "Command " + cmd + " not allowed by ACL"}};
  }

  std::function<void(Invoke&)> answer_with;  // when set, how the handler treats its calls
  std::vector<std::string> handled;
};

constexpr const char* kLocal = "app://localhost/index.html";
constexpr const char* kLocalOrigin = "app://localhost";
constexpr const char* kRemote = "https://app.example.com/chat?x=1#y";
constexpr const char* kRemoteOrigin = "https://app.example.com";

TEST_F(CommandBridge, EachPageReachesExactlyItsOwnCommands) {
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "choose_region", {{"region", "intl"}})),
            (Json{{"ok", true}, {"value", "done"}}));
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "set_badge", {{"count", 1}})),
            refused("set_badge"));
  EXPECT_EQ(call("main", from(kRemote, kRemoteOrigin, "set_badge", {{"count", 1}})),
            (Json{{"ok", true}, {"value", "done"}}));
  EXPECT_EQ(call("main", from(kRemote, kRemoteOrigin, "choose_region")), refused("choose_region"));
  EXPECT_EQ(handled, (std::vector<std::string>{R"(choose_region {"region":"intl"})",
                                               R"(set_badge {"count":1})"}));
}

TEST_F(CommandBridge, NoPageGainsRightsByWhatItClaims) {
  // The embedded-page scheme with a foreign origin, another window, another origin.
  EXPECT_EQ(call("main", from(kLocal, kRemoteOrigin, "choose_region")), refused("choose_region"));
  EXPECT_EQ(call("main", from("https://evil.example/", "https://evil.example", "set_badge")),
            refused("set_badge"));
  EXPECT_EQ(call("main", from("http://app.example.com/", "http://app.example.com", "set_badge")),
            refused("set_badge"));
  WindowSpec other;
  other.label = "other";
  ASSERT_TRUE(handle().create_window(other).ok());
  EXPECT_EQ(call("other", from(kLocal, kLocalOrigin, "choose_region")), refused("choose_region"));
  EXPECT_TRUE(handled.empty());
}

TEST_F(CommandBridge, OnlyDocumentsOfTheEmbeddedSchemeAreTheLocalPage) {
  // Documents that inherit the embedded pages' origin without being one of them.
  for (const char* url :
       {"about:blank", "about:srcdoc", "blob:app://localhost/5f0c", "app://localhostx/",
        "app://localhost.evil.example/", "app:/localhost/", ""}) {
    EXPECT_EQ(call("main", from(url, kLocalOrigin, "choose_region", {{"region", "intl"}})),
              refused("choose_region"))
        << url;
  }
  for (const char* url : {"app://localhost/index.html?pick=1", "app://localhost",
                          "app://localhost?pick=1", "app://localhost#top"}) {
    EXPECT_EQ(call("main", from(url, kLocalOrigin, "choose_region", {{"region", "intl"}})),
              (Json{{"ok", true}, {"value", "done"}}))
        << url;
  }
}

TEST_F(CommandBridge, LookAlikeAddressesAreOtherOrigins) {
  for (const char* url :
       {"https://app.example.com.evil.example/", "https://app.example.com@evil.example/",
        "https://evil.example/#https://app.example.com",
        "https://evil.example/?https://app.example.com/", "https://APP.example.com:444/",
        "wss://app.example.com/", "https://app.example.co/", "https://xapp.example.com/",
        "https://app.example.com:443@evil.example/"}) {
    EXPECT_EQ(call("main", from(url, "https://evil.example", "set_badge", {{"count", 1}})),
              refused("set_badge"))
        << url;
  }
  EXPECT_EQ(call("main", from("https://app.example.com:443/deep/page?q=1#frag", kRemoteOrigin,
                              "set_badge", {{"count", 1}})),
            (Json{{"ok", true}, {"value", "done"}}));
}

TEST_F(CommandBridge, AllowedButUnhandledCommandsAreNotFound) {
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "get_shell_config")),
            (Json{{"ok", false}, {"error", "Command get_shell_config not found"}}));
  EXPECT_EQ(call("main", from(kRemote, kRemoteOrigin, "plugin:os|arch")),
            (Json{{"ok", false}, {"error", "Command plugin:os|arch not found"}}));
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "")),
            (Json{{"ok", false}, {"error", "invalid bridge message"}}));
}

// Arguments, when given, are one JSON object; anything else is refused before any handler runs,
// and only after the access check.
TEST_F(CommandBridge, ArgumentsThatAreNoObjectAreRefused) {
  const Json invalid = {{"ok", false},
                        {"error", "invalid args for command `choose_region`: expected an object"}};
  for (const Json& args : {Json::array({"intl"}), Json("intl"), Json(7), Json(true)}) {
    EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "choose_region", args)), invalid) << args;
  }
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "set_badge", Json::array())),
            refused("set_badge"))
      << "a page that may not call the command learns nothing about its arguments";
  EXPECT_TRUE(handled.empty());
  for (const char* none : {"", "null"}) {
    BridgeCall no_args = from(kLocal, kLocalOrigin, "choose_region");
    no_args.args = none;
    EXPECT_EQ(call("main", no_args), (Json{{"ok", true}, {"value", "done"}}))
        << "missing arguments are an empty object: " << none;
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"choose_region {}", "choose_region {}"}));
}

// A setup hook that fails ends the program at once with the reason on standard error.
TEST(AppSetupDeathTest, AFailingSetupHookEndsTheProgram) {
  EXPECT_DEATH(
      {
        quillet::testing::FakeApp fake;
        AppBuilder builder;
        builder.setup([](AppHandle&) -> Result<void> { return make_error("no settings folder"); });
        if (fake.build(builder).ok()) fake.app->run_and_return(nullptr);
      },
      "^Failed to setup app: error encountered during setup hook: no settings folder\n");
}

// Arguments are read within the JSON reading limits: nesting beyond them, or a NUL byte after the
// value, is refused before anything of them is built.
TEST_F(CommandBridge, ArgumentsBeyondTheReadingLimitsAreInvalid) {
  const auto with_args = [&](const std::string& value) {
    BridgeCall message = from(kLocal, kLocalOrigin, "choose_region");
    message.args = R"({"id":)" + value + "}";
    return message;
  };
  const Json invalid{{"ok", false}, {"error", "invalid bridge message"}};
  EXPECT_EQ(call("main", with_args(std::string(100000, '[') + std::string(100000, ']'))), invalid);
  EXPECT_EQ(call("main", with_args(std::string("1") + '\0' + "x")), invalid);
  EXPECT_EQ(call("main", with_args("")), invalid);
  EXPECT_TRUE(handled.empty());
  // Deep, but within the limit: the call goes through.
  EXPECT_EQ(call("main", with_args(std::string(200, '[') + std::string(200, ']'))),
            (Json{{"ok", true}, {"value", "done"}}));
  EXPECT_EQ(handled.size(), 1u);
}

// A caller that may not make the call learns the refusal and nothing else: its arguments are not
// read at all.
TEST_F(CommandBridge, ArgumentsOfARefusedCallAreNotRead) {
  BridgeCall message = from(kRemote, kRemoteOrigin, "choose_region");
  for (const std::string& args :
       {std::string(100000, '['), std::string("{\"x\":"), std::string("\0")}) {
    message.args = args;
    EXPECT_EQ(call("main", message), refused("choose_region"));
  }
  EXPECT_TRUE(handled.empty());
}

// A call's command and arguments together take at most kMaxCallText bytes: a larger one is refused
// with its own text before its caller or its arguments are looked at.
TEST_F(CommandBridge, CallsBeyondTheSizeLimitAreRefusedUnread) {
  const Json too_large{{"ok", false}, {"error", std::string(kCallTooLargeMessage)}};
  EXPECT_EQ(too_large["error"],
            "call too large: a command and its arguments may take at most 4 MiB as JSON text");
  // {"region":"…"} around a region name, the whole call exactly `size` bytes.
  const auto of_size = [](const std::string& cmd, std::size_t size, const std::string& origin) {
    BridgeCall message = from(origin == kLocalOrigin ? kLocal : kRemote, origin, cmd);
    const std::string head = R"({"region":")", tail = R"("})";
    message.args = head + std::string(size - cmd.size() - head.size() - tail.size(), 'x') + tail;
    return message;
  };
  EXPECT_EQ(call("main", of_size("choose_region", kMaxCallText + 1, kLocalOrigin)), too_large);
  EXPECT_EQ(call("main", of_size("choose_region", kMaxCallText + 1, kRemoteOrigin)), too_large);
  BridgeCall unreadable = from(kLocal, kLocalOrigin, "choose_region");
  unreadable.args = std::string(kMaxCallText, '[');
  EXPECT_EQ(call("main", unreadable), too_large);
  BridgeCall long_name = from(kLocal, kLocalOrigin, std::string(kMaxCallText + 1, 'c'));
  long_name.args.clear();
  EXPECT_EQ(call("main", long_name), too_large);
  EXPECT_TRUE(handled.empty());
  // At the limit exactly: the call goes through.
  EXPECT_EQ(call("main", of_size("choose_region", kMaxCallText, kLocalOrigin)),
            (Json{{"ok", true}, {"value", "done"}}));
  EXPECT_EQ(handled.size(), 1u);
}

// A document's rights come from its address only when its origin is that address's: a frame of
// the workbench's own address sandboxed without allow-same-origin (origin "null") has none, one
// sandboxed with allow-same-origin keeps its origin and its rights.
TEST_F(CommandBridge, ACallerWhoseOriginIsNotItsAddressesGetsNoCommand) {
  for (const char* origin : {"null", "", "https://evil.example", "https://app.example.com:8443",
                             "http://app.example.com", "https://app.example.com/"}) {
    EXPECT_EQ(call("main", from(kRemote, origin, "set_badge", {{"count", 1}})),
              refused("set_badge"))
        << origin;
  }
  EXPECT_EQ(call("main", from("app://localhost/index.html", "null", "choose_region")),
            refused("choose_region"));
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(call("main", from(kRemote, kRemoteOrigin, "set_badge", {{"count", 1}})),
            (Json{{"ok", true}, {"value", "done"}}));
}

TEST_F(CommandBridge, ListeningPagesHearEmittedEvents) {
  BridgeCall listen = from(kRemote, kRemoteOrigin, "plugin:event|listen",
                           {{"event", "desktop://tray-status"}, {"handler", 9}});
  EXPECT_EQ(call("main", listen), (Json{{"ok", true}, {"value", 9}}));
  EXPECT_EQ(call("main", from(kLocal, kLocalOrigin, "plugin:event|listen",
                              {{"event", "desktop://tray-status"}, {"handler", 1}})),
            refused("plugin:event|listen"));
  std::vector<std::string> heard;
  handle().listen("desktop://tray-status", [&](const Event& e) { heard.push_back(e.payload); });
  ASSERT_TRUE(handle().emit("desktop://tray-status", Json("busy")).ok());
  EXPECT_EQ(heard, (std::vector<std::string>{"\"busy\""}));
  ASSERT_EQ(record->windows["main"].scripts.size(), 1u);
  EXPECT_NE(record->windows["main"].scripts[0].find("[9]"), std::string::npos);
  EXPECT_FALSE(handle().emit("bad name", Json("x")).ok());
}

TEST_F(CommandBridge, EveryCallIsAnsweredExactlyOnce) {
  const Json dropped{{"ok", false}, {"error", "the command ended without an answer"}};
  Responder kept;
  std::thread worker;
  struct Case {
    const char* what;
    std::function<void(Invoke&)> handler;
    Json reply;
  };
  const Case cases[] = {
      {"dropped unanswered", [](Invoke&) {}, dropped},
      {"answered, then a kept copy answers again and is dropped",
       [&](Invoke& call) {
         call.responder.resolve(1);
         kept = call.responder;
       },
       Json{{"ok", true}, {"value", 1}}},
      {"handed to another thread that drops it",
       [&](Invoke& call) { worker = std::thread([r = call.responder] { (void)r; }); }, dropped},
  };
  for (const Case& c : cases) {
    answer_with = c.handler;
    const BridgeCall message = from(kRemote, kRemoteOrigin, "set_badge", {{"count", 1}});
    auto got = std::make_shared<std::vector<Json>>();
    record->host->on_page_call(PageCall{"main", "main", message.command, message.args,
                                        message.origin, message.url, message.top,
                                        [got](std::string r) { got->push_back(Json::parse(r)); }});
    answer_with = nullptr;
    if (worker.joinable()) worker.join();
    kept.reject("late");
    kept = Responder();
    backend().run_pending();
    EXPECT_EQ(*got, std::vector<Json>{c.reply}) << c.what;
  }
}

// An event emitted on a worker thread reaches the page only from the main thread.
TEST_F(CommandBridge, EventsFromAWorkerReachThePageOnTheMainThread) {
  EXPECT_EQ(call("main", from(kRemote, kRemoteOrigin, "plugin:event|listen",
                              {{"event", "desktop://tray-status"}, {"handler", 9}})),
            (Json{{"ok", true}, {"value", 9}}));
  Result<void> emitted = make_error("not emitted");
  std::thread worker([&] { emitted = handle().emit("desktop://tray-status", Json("busy")); });
  worker.join();
  ASSERT_TRUE(emitted.ok()) << emitted.error();
  {
    std::lock_guard lock(record->mutex);
    EXPECT_TRUE(record->windows["main"].scripts.empty())
        << "nothing runs in the page off the main thread";
  }
  backend().run_pending();
  std::lock_guard lock(record->mutex);
  ASSERT_EQ(record->windows["main"].scripts.size(), 1u);
  EXPECT_NE(record->windows["main"].scripts[0].find("[9]"), std::string::npos);
  EXPECT_NE(record->windows["main"].scripts[0].find("busy"), std::string::npos);
}

}  // namespace
}  // namespace quillet::platform
