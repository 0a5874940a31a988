// The application context of the default build variant.
#include "context/app_context.h"

#include <gtest/gtest.h>

namespace quillet::context {
namespace {

// Builds the context from the compiled page manifest and checks each part against the build
// settings and the QUILLET_TEST_* macros.
TEST(GeneratedContext, HoldsEveryPartOfThisBuild) {
  const AppContext context = generated_context(assemble_page_manifest());
  const BuildSettings& settings = build_settings();

  EXPECT_EQ(context.config.identifier, settings.identifier);
  EXPECT_EQ(context.config.identifier, QUILLET_TEST_IDENTIFIER);
  EXPECT_EQ(context.config.plugins["updater"]["endpoints"],
            nlohmann::ordered_json::array({QUILLET_TEST_ENDPOINT}));
  EXPECT_EQ(context.config.plugins["updater"]["pubkey"], QUILLET_TEST_PUBKEY);
  EXPECT_EQ(std::string(QUILLET_TEST_PUBKEY).size(), 152u);

  EXPECT_EQ(semver::to_string(context.package.version), "1.0.0");
  EXPECT_EQ(context.package.package_name, "quillet-desktop");

  // The access policy holds exactly the capabilities that the configuration names.
  EXPECT_EQ(context.authority.capabilities(), context.config.capabilities);

  EXPECT_EQ(context.pages.pages.size(), 2u);
  EXPECT_TRUE(lookup_page(context.pages, "/index.html").has_value());

  ASSERT_TRUE(context.default_window_icon.has_value());
  // 4096 bytes are 32 by 32 pixels of four RGBA bytes each.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
}

// The default variant's first region is intl at the https URL that the variant test expects to see
// replaced by a loopback address.
TEST(GeneratedContext, DefaultVariantSettings) {
  const BuildSettings& settings = build_settings();
  ASSERT_FALSE(settings.regions.empty());
  EXPECT_EQ(settings.regions[0].id, "intl");
  EXPECT_EQ(settings.regions[0].url, "https://app.example.com");
  EXPECT_EQ(settings.update_endpoint, QUILLET_TEST_ENDPOINT);
}

}  // namespace
}  // namespace quillet::context
