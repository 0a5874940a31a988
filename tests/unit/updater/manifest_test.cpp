// Reading the release manifest, endpoint placeholders and header values: pure functions.
#include <gtest/gtest.h>

#include "platform/plugins/updater/endpoint.h"
#include "platform/plugins/updater/http.h"
#include "platform/plugins/updater/manifest.h"

namespace quillet::platform::updater {
namespace {

// The url and signature fields a top-level manifest needs. It starts at a quote, so each case
// supplies the opening brace and the comma before it.
constexpr const char* kTop = R"("url":"https://dl.example.com/q.tar.gz","signature":"sig")";

// A case expects success when error is empty and then compares version; otherwise only the error
// text is compared.
struct ManifestCase {
  std::string body;
  std::string version;  // expected version when the manifest reads
  std::string error;    // expected failure text otherwise
};

// The cases fix these rules. Any run of leading v is stripped. name stands in for version, but
// both together are a duplicate, while a repeated version key keeps the last value. pub_date and
// notes may be null. A platforms map replaces the top-level url and signature and tolerates extra
// keys, but null platforms does not. A six-element array is read by position. A leading byte-order
// mark fails as a JSON error at column 1.
TEST(Manifest, ReadsAsTheReleaseFormatSays) {
  const std::string top = kTop;
  const std::vector<ManifestCase> cases = {
      {R"({"version":"1.0.1",)" + top + "}", "1.0.1", ""},
      {R"({"version":"v1.0.1",)" + top + "}", "1.0.1", ""},
      {R"({"version":"vv2.0.0-rc.1+b7",)" + top + "}", "2.0.0-rc.1+b7", ""},
      {R"({"name":"v1.0.1",)" + top + "}", "1.0.1", ""},
      {R"({"version":"1.0.1","name":"1.0.1",)" + top + "}", "", "duplicate field `version`"},
      {"{" + top + "}", "", "missing field `version`"},
      {R"({"version":"1.0",)" + top + "}", "",
       "invalid value for `version`: 1.0 is no semantic version"},
      {R"({"version":1,)" + top + "}", "", "invalid type: number for `version`, expected a string"},
      {R"({"version":"1.0.0","version":"1.0.2",)" + top + "}", "1.0.2", ""},
      {R"({"version":"1.0.1","pub_date":"2020-06-22T19:25:57Z",)" + top + "}", "1.0.1", ""},
      {R"({"version":"1.0.1","pub_date":null,"notes":null,)" + top + "}", "1.0.1", ""},
      {R"({"version":"1.0.1","pub_date":"2020-06-22 19:25:57",)" + top + "}", "",
       "invalid value for `pub_date`: 2020-06-22 19:25:57"},
      {R"({"version":"1.0.1","notes":5,)" + top + "}", "",
       "invalid type: number for `notes`, expected a string"},
      {R"({"version":"0.0.1"})", "", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.1","url":"https://h/p"})", "",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.1","platforms":null,"signature":"s"})", "",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.1","url":"not a url","signature":"s"})", "",
       "invalid value for `url`: not a url is no URL"},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s","x":1}}})",
       "1.0.1", ""},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://h/p"}}})", "",
       "missing field `signature` in platform `linux-x86_64`"},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"signature":"s"}}})", "",
       "missing field `url` in platform `linux-x86_64`"},
      {R"({"version":"1.0.1","platforms":[],)" + top + "}", "",
       "invalid type: array for `platforms`, expected a map"},
      {R"(["1.0.1",null,null,null,"https://h/p","s"])", "1.0.1", ""},
      {R"(["v1.0.1","notes","2024-01-01T00:00:00+01:00",{},null,null])", "1.0.1", ""},
      {R"(["1.0.1",null,null,null,"https://h/p"])", "",
       "invalid length 5, expected an array of 6 manifest values"},
      {"\xEF\xBB\xBF{\"version\":\"1.0.1\"," + top + "}", "", "expected value at line 1 column 1"},
      {"\"1.0.1\"", "", "invalid type: string, expected a release manifest"},
  };
  // SCOPED_TRACE adds the body to every failure message. ASSERT_* returns from the whole test, so
  // a case whose ok() differs from what is expected ends the loop there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto manifest = parse_manifest(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(manifest.ok()) << manifest.error();
      EXPECT_EQ(semver::to_string(manifest->version), c.version);
    } else {
      ASSERT_FALSE(manifest.ok());
      EXPECT_EQ(manifest.error(), c.error);
    }
  }
}

// A manifest nested 100,000 levels deep, or with a NUL byte after it, is refused as a reading
// error, never followed into a stack overflow or cut at the NUL.
TEST(Manifest, IsReadWithinTheJsonReadingLimits) {
  // The plain manifest is checked first, so the refusals below come from depth and the NUL alone.
  const std::string good = R"({"version":"1.0.1",)" + std::string(kTop) + "}";
  ASSERT_TRUE(parse_manifest(good).ok());
  // 100,000 brackets open and then close inside notes; the expected error sets the depth limit at
  // 256.
  const std::string deep = R"({"version":"1.0.1","notes":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "," + std::string(kTop) + "}";
  const auto refused_deep = parse_manifest(deep);
  ASSERT_FALSE(refused_deep.ok());
  EXPECT_EQ(refused_deep.error(), "JSON nested deeper than 256 levels");
  // The NUL follows a complete manifest, so a reader that stopped at it would accept the text.
  const auto refused_nul = parse_manifest(good + std::string(1, '\0') + "x");
  ASSERT_FALSE(refused_nul.ok());
  EXPECT_EQ(refused_nul.error(), "a NUL byte in JSON text");
}

// Both the platform entries and the top-level url are kept. pub_date keeps its text as given, here
// with second 60, a fraction and a negative offset.
TEST(Manifest, KeepsPlatformEntriesAndTopLevelValues) {
  const auto manifest = parse_manifest(
      R"({"version":"1.0.1","notes":"n","pub_date":"2024-02-29T23:59:60.25-05:30",
          "platforms":{"linux-x86_64-app":{"url":"https://h/a","signature":"sa"},
                       "linux-x86_64":{"url":"https://h/b","signature":"sb"}},)" +
      std::string(kTop) + "}");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->notes, "n");
  EXPECT_EQ(manifest->pub_date, "2024-02-29T23:59:60.25-05:30");
  ASSERT_TRUE(manifest->platforms.has_value());
  EXPECT_EQ(manifest->platforms->at("linux-x86_64-app").url, "https://h/a");
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "sb");
  EXPECT_EQ(manifest->url, "https://dl.example.com/q.tar.gz");
}

// Accepted are lowercase t and z, a -00:00 offset and a leap day in 2024. Refused are a leap day
// in 2023, month 13, hour 24, a missing offset, a space separator, a bare date, an empty fraction,
// an offset without a colon, offset hour 24 and trailing text.
TEST(Manifest, Rfc3339DateTimes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2020-06-22T19:25:57Z", true},          {"2020-06-22t19:25:57z", true},
      {"2020-06-22T19:25:57.123+02:00", true}, {"2024-02-29T00:00:00-00:00", true},
      {"2023-02-29T00:00:00Z", false},         {"2020-13-01T00:00:00Z", false},
      {"2020-06-22T24:00:00Z", false},         {"2020-06-22T19:25:57", false},
      {"2020-06-22 19:25:57Z", false},         {"2020-06-22", false},
      {"2020-06-22T19:25:57.Z", false},        {"2020-06-22T19:25:57+0200", false},
      {"2020-06-22T19:25:57+24:00", false},    {"2020-06-22T19:25:57Zx", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_rfc3339(text), valid) << text;
}

// The version holds '+', two control bytes, a two-byte UTF-8 letter and a space. '+' and the bytes
// outside printable ASCII become uppercase %XX one byte at a time, while the space and letters
// stay as they are.
TEST(Endpoint, ReplacesPlaceholdersEncodedFormsFirst) {
  const EndpointValues values{"1.0.0+b\x01\x7F\xC3\xA9 x", "linux", "x86_64", "app"};
  EXPECT_EQ(encode_version(values.current_version), "1.0.0%2Bb%01%7F%C3%A9 x");
  const EndpointValues plain{"1.0.0", "linux", "x86_64", "app"};
  // Percent-encoded braces count as placeholders too, and a placeholder is replaced at every
  // occurrence. Unknown names are left untouched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/latest.json", "https://h/latest.json"},
      {"https://h/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://h/linux/x86_64/1.0.0?b=app"},
      {"https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
       "%7B%7Bbundle_type%7D%7D",
       "https://h/linux-x86_64/1.0.0/app"},
      {"https://h/{{target}}{{target}}", "https://h/linuxlinux"},
      {"https://h/{{unknown}}", "https://h/{{unknown}}"},
  };
  for (const auto& [endpoint, expected] : cases) {
    EXPECT_EQ(substitute_placeholders(endpoint, plain), expected) << endpoint;
  }
  EXPECT_EQ(substitute_placeholders("https://h/v/{{current_version}}", values),
            "https://h/v/1.0.0%2Bb%01%7F%C3%A9 x");
}

// The scheme is compared ignoring case, and an endpoint still holding placeholders passes. Every
// non-HTTPS scheme gets the same error text, and text with no scheme at all fails as well.
TEST(Endpoint, OnlyHttpsEndpointsAreAccepted) {
  const EndpointValues values{"1.0.0", "linux", "x86_64", "app"};
  EXPECT_TRUE(require_https("https://h/latest.json", values).ok());
  EXPECT_TRUE(require_https("HTTPS://h/{{target}}.json", values).ok());
  for (const char* endpoint : {"http://h/latest.json", "ftp://h/x", "file:///tmp/latest.json"}) {
    const auto checked = require_https(endpoint, values);
    ASSERT_FALSE(checked.ok()) << endpoint;
    EXPECT_EQ(checked.error(), "The configured updater endpoint must use the `https` protocol.");
  }
  EXPECT_FALSE(require_https("h/latest.json", values).ok());
}

// Only decimal digits with at most one leading '+' are read. UINT64_MAX fits while one more gives
// nullopt. Empty text, a lone sign, a minus, letters, a doubled sign and an inner space also give
// nullopt.
TEST(Http, ContentLengthValues) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"0", 0},
      {"1234", 1234},
      {"+1234", 1234},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_content_length(text), expected) << text;
}

}  // namespace
}  // namespace quillet::platform::updater
