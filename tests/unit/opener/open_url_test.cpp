// open_url against a fake default handler: a desktop entry in a private XDG_DATA_HOME, made the
// default for https and mailto links by a mimeapps.list in a private XDG_CONFIG_HOME.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/plugins/opener/open_url.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace opener = quillet::platform::opener;

namespace {

class OpenUrl : public ::testing::Test {
 protected:
  // GLib reads the XDG variables once, so they are set before anything touches GIO.
  static void SetUpTestSuite() {
    temp_ = std::make_unique<quillet::testing::TempDir>();
    env_ = std::make_unique<quillet::testing::ScopedEnv>();
    root_ = temp_->path();
    const fs::path& root = root_;
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "received");

    const fs::path handler = root / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\n"
                              "n=$(date +%s%N)\n"
                              "printf '%s' \"$1\" > \""
                           << (root / "received").string()
                           << "/.$n\"\n"
                              "mv \""
                           << (root / "received").string() << "/.$n\" \""
                           << (root / "received").string() << "/$n\"\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(root / "data" / "applications" / "quillet-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n"
        << "Exec=" << handler.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/https=quillet-test-opener.desktop\n"
        << "x-scheme-handler/mailto=quillet-test-opener.desktop\n";
    env_->set("XDG_DATA_HOME", (root / "data").string());
    env_->set("XDG_CONFIG_HOME", (root / "config").string());
    env_->set("XDG_CURRENT_DESKTOP", std::nullopt);
  }
  static void TearDownTestSuite() {
    env_.reset();
    temp_.reset();
  }

  // Waits (bounded) for the handler to report one URL, and takes it.
  static std::string take_received() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      for (const auto& entry : fs::directory_iterator(root_ / "received")) {
        if (entry.path().filename().string().starts_with(".")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        fs::remove(entry.path());
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "<handler never ran>";
  }

  static inline std::unique_ptr<quillet::testing::TempDir> temp_;
  static inline std::unique_ptr<quillet::testing::ScopedEnv> env_;
  static inline fs::path root_;
};

TEST_F(OpenUrl, DefaultHandlerReceivesTheUrl) {
  for (const std::string url :
       {"https://example.com/path?q=a%20b&x=1#frag", "mailto:someone@example.com?subject=Hi"}) {
    const auto opened = opener::open_url(url);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(take_received(), url);
  }
}

TEST_F(OpenUrl, SchemeWithoutHandlerFails) {
  const auto opened = opener::open_url("quillet-no-handler-scheme://nothing");
  EXPECT_FALSE(opened);
}

}  // namespace
