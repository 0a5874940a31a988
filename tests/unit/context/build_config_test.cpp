// The configuration record and package information of this build.
#include "context/build_config.h"

#include <gtest/gtest.h>

#include "context/package_info.h"

namespace quillet::context {
namespace {

const RegionSetting kRegions[] = {{"intl", "https://app.example.com"}};
// The endpoint and key given here appear verbatim in the updater plugin entry checked below.
const BuildSettings kSettings{"org.example.desktop", kRegions,
                              "https://example.org/downloads/desktop/latest.json", "S0VZ"};

TEST(BuildConfig, Identity) {
  const BuildConfig config = make_build_config(kSettings);
  EXPECT_EQ(config.product_name, "QUILLET");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "org.example.desktop");
  EXPECT_EQ(config.capabilities, (std::vector<std::string>{"local", "remote"}));
  EXPECT_EQ(config.page_dir, "../fallback");
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.macos.minimum_system_version, "10.13");
}

TEST(BuildConfig, PolicyHasFiveDirectivesAndNoTrailingSemicolon) {
  const std::string policy = make_build_config(kSettings).content_security_policy;
  // 146 is the five directives below, 138 characters, plus four "; " separators.
  EXPECT_EQ(policy.size(), 146u);
  EXPECT_NE(policy.back(), ';');
  std::vector<std::string> directives;
  // find returns npos after the last directive, and substr with a count past the end takes the
  // rest, so the last directive is added before the loop breaks.
  for (std::size_t start = 0;;) {
    const std::size_t sep = policy.find("; ", start);
    directives.push_back(policy.substr(start, sep - start));
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  EXPECT_EQ(directives, (std::vector<std::string>{
                            "default-src 'self'",
                            "script-src 'self'",
                            "style-src 'self' 'unsafe-inline'",
                            "img-src 'self' data:",
                            "connect-src 'self' ipc: http://ipc.localhost https:",
                        }));
}

TEST(BuildConfig, PluginMapHoldsExactlyDeepLinkAndUpdater) {
  const BuildConfig config = make_build_config(kSettings);
  ASSERT_TRUE(config.plugins.is_object());
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so this checks their order as well as the set.
  for (const auto& [key, value] : config.plugins.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"deep-link", "updater"}));
  for (const char* absent :
       {"opener", "os", "notification", "window-state", "autostart", "single-instance"})
    EXPECT_FALSE(config.plugins.contains(absent)) << absent;
  // Key order inside the values is part of the record.
  EXPECT_EQ(config.plugins.dump(),
            R"({"deep-link":{"desktop":{"schemes":["quillet"]}},)"
            R"("updater":{"endpoints":["https://example.org/downloads/desktop/latest.json"],)"
            R"("pubkey":"S0VZ"}})");
}

// kVersion is parsed into semver parts, and printing those parts gives back 1.0.0.
TEST(PackageInfo, VersionIsParsedAndPrintedFromTheParse) {
  const auto info = make_package_info(kVersion);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->version.major, 1u);
  EXPECT_EQ(info->version.minor, 0u);
  EXPECT_EQ(info->version.patch, 0u);
  EXPECT_TRUE(info->version.pre.empty());
  EXPECT_TRUE(info->version.build.empty());
  EXPECT_EQ(semver::to_string(info->version), "1.0.0");
  EXPECT_EQ(info->name, "QUILLET");
  EXPECT_EQ(info->authors, "QUILLET");
  EXPECT_EQ(info->description, "QUILLET agent desktop app");
  EXPECT_EQ(info->package_name, "quillet-desktop");
}

TEST(PackageInfo, UnparsableVersionIsAnError) {
  // A v prefix, a missing patch number, empty text and an empty pre-release after - are each
  // refused.
  for (const char* text : {"v1.0.0", "1.0", "", "1.0.0-"})
    EXPECT_FALSE(make_package_info(text).ok()) << text;
}

}  // namespace
}  // namespace quillet::context
