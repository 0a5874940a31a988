#include "shell/launch_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::shell {
namespace {

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  bool hidden;
};

TEST(LaunchArgs, AutostartFlagMustMatchExactly) {
  const ArgsCase cases[] = {
      {"flag after program name", {"quillet-desktop", "--autostart"}, true},
      {"program name alone", {"quillet-desktop"}, false},
      {"no arguments at all", {}, false},
      {"different case", {"quillet-desktop", "--Autostart"}, false},
      {"value after equals sign", {"quillet-desktop", "--autostart=1"}, false},
      {"surrounding space", {"quillet-desktop", " --autostart"}, false},
      {"single dash", {"quillet-desktop", "-autostart"}, false},
      {"program name itself", {"--autostart"}, true},
      {"non-UTF-8 argument before the flag", {"quillet-desktop", "\xff\xfe", "--autostart"}, true},
      {"non-UTF-8 bytes around the flag", {"quillet-desktop", "\xff--autostart\xc0"}, false},
      {"flag among links", {"quillet-desktop", "quillet://x", "--autostart", "y"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_autostart_flag(c.args), c.hidden) << c.name;
  }
}

}  // namespace
}  // namespace quillet::shell
