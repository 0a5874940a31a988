/*
 * Tests the command-line helpers: the autostart flag, the --help and --version requests, the
 * reporting of unknown options, and the usage and version texts.
 */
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
  // Any element equal to "--autostart" byte for byte counts, even the first one. Neighbouring
  // non-UTF-8 arguments don't matter, but bytes stuck to the flag do.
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

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  InfoRequest request;
};

TEST(LaunchArgs, VersionAndHelpMustMatchExactlyAfterTheProgramName) {
  // Unlike the autostart check, the program name is skipped here. The first of --help or --version
  // wins, and anything else, including --autostart and links, is ignored.
  const InfoCase cases[] = {
      {"version", {"quillet-desktop", "--version"}, InfoRequest::Version},
      {"help", {"quillet-desktop", "--help"}, InfoRequest::Help},
      {"the first of the two wins", {"quillet-desktop", "--help", "--version"}, InfoRequest::Help},
      {"after a link", {"quillet-desktop", "quillet://x", "--version"}, InfoRequest::Version},
      {"beside --autostart", {"quillet-desktop", "--autostart", "--help"}, InfoRequest::Help},
      {"program name alone", {"quillet-desktop"}, InfoRequest::None},
      {"no arguments at all", {}, InfoRequest::None},
      {"the program name itself", {"--version"}, InfoRequest::None},
      {"short forms are not ours", {"quillet-desktop", "-v", "-h"}, InfoRequest::None},
      {"value after equals sign", {"quillet-desktop", "--version=1"}, InfoRequest::None},
      {"different case", {"quillet-desktop", "--Help"}, InfoRequest::None},
      {"inside a link", {"quillet-desktop", "quillet://--version"}, InfoRequest::None},
      {"autostart only", {"quillet-desktop", "--autostart"}, InfoRequest::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(info_request(c.args), c.request) << c.name;
  }
}

TEST(LaunchArgs, OptionsThatAreNotOursAreNamedInOrder) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> unknown;
  } cases[] = {
      {"none", {"quillet-desktop", "--autostart", "--help", "--version"}, {}},
      {"long and short", {"quillet-desktop", "--bogus", "-x"}, {"--bogus", "-x"}},
      {"between links",
       {"quillet-desktop", "quillet://a", "--new-window", "quillet://b"},
       {"--new-window"}},
      {"a value after equals sign", {"quillet-desktop", "--autostart=1"}, {"--autostart=1"}},
      {"different case", {"quillet-desktop", "--Version"}, {"--Version"}},
      {"links and plain words are no options", {"quillet-desktop", "quillet://--x", "word"}, {}},
      {"a lone dash is no option", {"quillet-desktop", "-", ""}, {}},
      {"the end-of-options mark", {"quillet-desktop", "--"}, {"--"}},
      {"the program name is not looked at", {"--bogus"}, {}},
      {"no arguments at all", {}, {}},
      {"bytes that are not UTF-8", {"quillet-desktop", "-\xff"}, {"-\xff"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unknown_options(c.args), c.unknown) << c.name;
  }
  // The error text names the option, points to --help and ends with a newline.
  EXPECT_EQ(unknown_option_text("--bogus"), "unknown option --bogus; see --help\n");
}

TEST(LaunchArgs, UsageNamesTheProgramAndEveryOption) {
  const std::vector<std::string> installed{"/opt/quillet-desktop/bin/quillet-desktop"};
  const std::string usage = usage_text(installed);
  // rfind(..., 0) == 0 checks that the usage starts with this line. Each option must then appear
  // on its own line, indented by two spaces and followed by a space.
  EXPECT_EQ(usage.rfind("Usage: quillet-desktop [--autostart] [quillet://LINK]\n", 0), 0u) << usage;
  for (const char* option : {"--autostart", "--help", "--version"}) {
    EXPECT_NE(usage.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }
  // The usage names the base name of the first argument and falls back to "quillet-desktop" when
  // there are no arguments.
  EXPECT_EQ(usage_text(std::vector<std::string>{"./dev-build"}).rfind("Usage: dev-build ", 0), 0u);
  EXPECT_EQ(usage_text(std::vector<std::string>{}).rfind("Usage: quillet-desktop ", 0), 0u);
  EXPECT_EQ(version_text("QUILLET", "1.2.3"), "QUILLET 1.2.3\n");
}

}  // namespace
}  // namespace quillet::shell
