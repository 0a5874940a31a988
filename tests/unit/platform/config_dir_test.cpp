// Where the application's configuration directory is: $XDG_CONFIG_HOME/<identifier>, else
// $HOME/.config/<identifier>; relative values of either count as unset.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/fake/fake_backend.h"
#include "support/scoped_env.h"

namespace quillet::platform {
namespace {

TEST(AppConfigDir, RelativeValuesCountAsUnset) {
  AppBuilder builder;
  auto record = std::make_shared<fake::FakeRecord>();
  auto backend = std::make_shared<fake::FakeBackend*>();
  builder.backend(fake::fake_backend_factory(record, backend));
  auto app = builder.build(context::generated_context(context::assemble_page_manifest()));
  ASSERT_TRUE(app.ok()) << app.error();
  const std::string id(app->handle().identifier());
  const passwd* pw = ::getpwuid(::getuid());
  const std::optional<std::filesystem::path> account_home =
      pw && pw->pw_dir[0] == '/' ? std::optional(std::filesystem::path(pw->pw_dir) / ".config" / id)
                                 : std::nullopt;

  struct Case {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> dir;
  };
  const Case cases[] = {
      {"/x/config", "/h", "/x/config/" + id},
      {"config", "/h", "/h/.config/" + id},
      {std::nullopt, "/h", "/h/.config/" + id},
      {std::nullopt, "home", account_home},
      {"", "", account_home},
      {std::nullopt, std::nullopt, account_home},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", c.xdg_config_home);
    env.set("HOME", c.home);
    const auto dir = app->handle().app_config_dir();
    EXPECT_EQ(dir ? std::optional(*dir) : std::nullopt, c.dir)
        << c.xdg_config_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quillet::platform
