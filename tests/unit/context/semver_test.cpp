#include "context/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::semver {
namespace {

TEST(SemverParse, AcceptsValidVersions) {
  const struct {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  } cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.0.0", 1, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y--z", 1, 0, 0, {"x-y--z"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(to_string(*v), c.text);
  }
}

TEST(SemverParse, RejectsInvalidVersions) {
  for (const char* text : {"",
                           "v1.0.0",
                           "V1.0.0",
                           "1",
                           "1.0",
                           "1.0.0.0",
                           "01.0.0",
                           "1.02.0",
                           "1.0.00",
                           " 1.0.0",
                           "1.0.0 ",
                           "1.0.0-",
                           "1.0.0+",
                           "1.0.0-alpha..1",
                           "1.0.0-.alpha",
                           "1.0.0-alpha.",
                           "1.0.0-01",
                           "1.0.0-alpha.007",
                           "1.0.0+build..1",
                           "1.0.0+build+1",
                           "1.0.0-al_pha",
                           "1.0.0-é",
                           "-1.0.0",
                           "+1.0.0",
                           "1.-1.0",
                           "1..0",
                           "a.b.c",
                           "18446744073709551616.0.0",
                           "1.0.0-alpha+"}) {
    EXPECT_FALSE(parse(text).has_value()) << '"' << text << '"';
  }
}

Version v(const char* text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Version{});
}

TEST(SemverCompare, FollowsPrecedenceInOrder) {
  // Each entry ranks strictly above all before it.
  const char* ordered[] = {
      "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",    "1.0.0",         "1.0.0+build",
      "1.0.0+build.1", "1.0.1",         "1.1.0",
      "1.9.0",         "1.10.0",        "2.0.0",
      "2.1.0",         "2.1.1",         "10.0.0",
  };
  const std::size_t n = std::size(ordered);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
      const int c = compare(v(ordered[i]), v(ordered[j]));
      if (i < j) {
        EXPECT_LT(c, 0);
      } else if (i == j) {
        EXPECT_EQ(c, 0);
      } else {
        EXPECT_GT(c, 0);
      }
    }
  }
}

TEST(SemverCompare, NumericIdentifiersCompareByValueBeyond64Bits) {
  EXPECT_LT(compare(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")), 0);
  EXPECT_LT(compare(v("1.0.0-99999999999999999999"), v("1.0.0-a")), 0);
  // Same value, different text: still distinct, in a consistent order.
  const int c = compare(v("1.0.0+1"), v("1.0.0+01"));
  EXPECT_NE(c, 0);
  EXPECT_EQ(c, -compare(v("1.0.0+01"), v("1.0.0+1")));
}

TEST(SemverToString, PrintsParsedVersion) {
  Version version;
  version.major = 1;
  EXPECT_EQ(to_string(version), "1.0.0");
  version.pre = {"rc", "1"};
  version.build = {"sha", "abc"};
  EXPECT_EQ(to_string(version), "1.0.0-rc.1+sha.abc");
}

}  // namespace
}  // namespace quillet::semver
