/*
 * Checks the os module's answers against what this Linux machine reports directly: fixed values,
 * arch and hostname against uname, and version against /etc/os-release read through the module's
 * own parser. It then feeds fixed inputs to that parser, to the POSIX-locale conversion and to the
 * environment lookup behind `locale()`. Each table-driven test runs every case even after one
 * fails, and prints the failing input.
 */
#include "platform/plugins/os/os_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "support/scoped_env.h"

namespace quillet::platform::os {
namespace {

TEST(OsInfo, FixedValuesDescribeThisLinuxBuild) {
  EXPECT_EQ(exe_extension(), "");
  EXPECT_EQ(family(), "unix");
  EXPECT_EQ(os_type(), "linux");
  EXPECT_EQ(platform(), "linux");
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  const std::string machine = names.machine;
  // `arch()` is compared exactly only for these two machine names; any other machine is only
  // checked for a non-empty answer.
  if (machine == "x86_64" || machine == "aarch64") {
    EXPECT_EQ(arch(), machine);
  }
  EXPECT_FALSE(arch().empty());
  EXPECT_EQ(hostname(), names.nodename);
}

TEST(OsInfo, VersionIsTheOsReleaseVersionIdOrTheKernelRelease) {
  std::ifstream in("/etc/os-release");
  std::ostringstream text;
  text << in.rdbuf();
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  const auto id = os_release_version_id(text.str());
  // The expectation is built by parsing the same file, so it holds whether or not the file exists
  // or has VERSION_ID. A missing file gives empty text, which gives nullopt, which falls back to
  // the kernel release.
  EXPECT_EQ(version(), id.value_or(names.release));
}

TEST(OsInfo, ReadsVersionIdFromOsReleaseText) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // Double or single quotes are stripped, and an empty or absent VERSION_ID yields nullopt, never
  // an empty string.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n", "12"},
      {"NAME=Ubuntu\nVERSION_ID=22.04\n", "22.04"},
      {"VERSION_ID='3.19'", "3.19"},
      {"NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n", std::nullopt},
      {"VERSION_ID=\"\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os_release_version_id(c.text), c.expected) << c.text;
  }
}

TEST(OsInfo, TurnsPosixLocaleNamesIntoLanguageTags) {
  struct Case {
    const char* posix;
    std::optional<std::string> tag;
  };
  // The codeset after '.' and the modifier after '@' are dropped and the region is uppercased. C,
  // C.UTF-8, POSIX, an empty name, a language part that does not start with a letter, or a
  // trailing '_' give no tag.
  const Case cases[] = {
      {"en_US.UTF-8", "en-US"}, {"zh_CN.UTF-8", "zh-CN"}, {"de", "de"},
      {"sr_RS@latin", "sr-RS"}, {"en_us", "en-US"},       {"pt_BR", "pt-BR"},
      {"es_419", "es-419"},     {"C", std::nullopt},      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},  {"", std::nullopt},       {"1x_YY", std::nullopt},
      {"en_", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bcp47_from_posix(c.posix), c.tag) << c.posix;
  }
}

TEST(OsInfo, LocaleFollowsTheEnvironmentInPriorityOrder) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::optional<std::string> expected;
  };
  // LANGUAGE wins, and only its first colon-separated entry counts. An empty variable is skipped
  // as if unset. A C value in LC_ALL yields nullopt instead of falling through to LC_MESSAGES or
  // LANG.
  const Case cases[] = {
      {"zh_CN:en_US", "de_DE.UTF-8", "fr_FR", "en_US.UTF-8", "zh-CN"},
      {"", "de_DE.UTF-8", "fr_FR", "en_US.UTF-8", "de-DE"},
      {std::nullopt, "", "fr_FR.UTF-8", "en_US.UTF-8", "fr-FR"},
      {std::nullopt, std::nullopt, std::nullopt, "en_GB.UTF-8", "en-GB"},
      {std::nullopt, "C", std::nullopt, "en_US.UTF-8", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    quillet::testing::ScopedEnv env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(locale(), c.expected)
        << c.language.value_or("-") << " " << c.lc_all.value_or("-") << " "
        << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace quillet::platform::os
