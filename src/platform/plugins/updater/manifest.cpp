/*
 * Checks the JSON body of a release manifest and turns it into a Manifest, also checking RFC 3339
 * dates and comparing version texts. parse_manifest accepts a JSON object or a six-element array.
 * The object path (read_object) and the array path (read_array) each fill a Fields record with raw
 * JSON values. read_fields then checks those values in a fixed order: version, notes, pub_date,
 * platforms, url, signature. It returns the first error it meets, so a manifest with several
 * faults reports only the earliest one in that order.
 */
#include "platform/plugins/updater/manifest.h"

#include <array>

#include <nlohmann/json.hpp>

#include "base/json_input.h"
#include "platform/plugins/updater/endpoint.h"

namespace quillet::platform::updater {

namespace {

using nlohmann::json;

// Reads exactly `count` decimal digits starting at `at` into `value`. A range that runs past the
// end, or any non-digit, gives false. For example, "2024-..." with at 0 and count 4 gives 2024.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Expects a month from 1 to 12, since that is the index into kDays; is_rfc3339 checks this range
// before it calls. Leap years follow the Gregorian rule: 2024 and 2000 give 29 for February, and
// 1900 gives 28.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::string type_name(const json& value) {
  return value.type_name();
}

// Builds the error text for a value of the wrong JSON kind. For example, a number given for
// `notes` reads "invalid type: number for `notes`, expected a string".
Error invalid_type(std::string_view key, const json& value, std::string_view expected) {
  return make_error("invalid type: " + type_name(value) + " for `" + std::string(key) +
                    "`, expected " + std::string(expected));
}

// Reads `value` as an optional string (null = absent).
Result<std::optional<std::string>> optional_string(std::string_view key, const json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return invalid_type(key, value, "a string");
  return std::optional<std::string>(value.get<std::string>());
}

// Passes absence and type errors through unchanged. Only a present string goes on to the is_url
// check.
Result<std::optional<std::string>> optional_url(std::string_view key, const json& value) {
  auto text = optional_string(key, value);
  if (!text || !*text) return text;
  if (!is_url(**text)) {
    return make_error("invalid value for `" + std::string(key) + "`: " + **text + " is no URL");
  }
  return text;
}

// Strips every leading 'v' before parsing, so "vv1.2.3" parses as 1.2.3. The error message still
// quotes the text exactly as it was written.
Result<semver::Version> read_version(std::string_view key, const json& value) {
  if (!value.is_string()) return invalid_type(key, value, "a string");
  std::string_view text = value.get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = semver::parse(text);
  if (!version) {
    return make_error("invalid value for `" + std::string(key) + "`: " + value.get<std::string>() +
                      " is no semantic version");
  }
  return *version;
}

Result<std::optional<std::string>> read_pub_date(const json& value) {
  auto text = optional_string("pub_date", value);
  if (!text || !*text) return text;
  if (!is_rfc3339(**text)) return make_error("invalid value for `pub_date`: " + **text);
  return text;
}

// Every entry must be an object with a string `url` that passes is_url and a string `signature`.
// The first bad entry fails the whole map. Unlike the top-level fields, both keys are required
// here.
Result<std::optional<std::map<std::string, PlatformEntry>>> read_platforms(const json& value) {
  using Platforms = std::map<std::string, PlatformEntry>;
  if (value.is_null()) return std::optional<Platforms>{};
  if (!value.is_object()) return invalid_type("platforms", value, "a map");
  Platforms platforms;
  for (const auto& [key, entry] : value.items()) {
    // The error names the platform key, not "platforms", so the failing entry can be identified.
    if (!entry.is_object()) return invalid_type(key, entry, "a platform entry");
    PlatformEntry read;
    const auto url = entry.find("url");
    if (url == entry.end()) return make_error("missing field `url` in platform `" + key + "`");
    if (!url->is_string()) return invalid_type("url", *url, "a string");
    read.url = url->get<std::string>();
    if (!is_url(read.url)) return make_error("invalid value for `url`: " + read.url + " is no URL");
    const auto signature = entry.find("signature");
    if (signature == entry.end()) {
      return make_error("missing field `signature` in platform `" + key + "`");
    }
    if (!signature->is_string()) return invalid_type("signature", *signature, "a string");
    read.signature = signature->get<std::string>();
    platforms.insert_or_assign(key, std::move(read));
  }
  return std::optional<Platforms>(std::move(platforms));
}

// The six values, in manifest order; each absent one is null.
struct Fields {
  json version;
  json notes;
  json pub_date;
  json platforms;
  json url;
  json signature;
};

// Once all six fields read cleanly, the top-level `url` and `signature` are required only when
// `platforms` is absent. A manifest that carries a platform map may leave both of them null.
Result<Manifest> read_fields(const Fields& fields, std::string_view version_key) {
  Manifest manifest;
  auto version = read_version(version_key, fields.version);
  if (!version) return make_error(version.error());
  manifest.version = std::move(*version);

  auto notes = optional_string("notes", fields.notes);
  if (!notes) return make_error(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = read_pub_date(fields.pub_date);
  if (!pub_date) return make_error(pub_date.error());
  manifest.pub_date = std::move(*pub_date);

  auto platforms = read_platforms(fields.platforms);
  if (!platforms) return make_error(platforms.error());
  manifest.platforms = std::move(*platforms);

  auto url = optional_url("url", fields.url);
  if (!url) return make_error(url.error());
  manifest.url = std::move(*url);

  auto signature = optional_string("signature", fields.signature);
  if (!signature) return make_error(signature.error());
  manifest.signature = std::move(*signature);

  if (!manifest.platforms) {
    if (!manifest.url) return make_error("the `url` field was not set on the updater response");
    if (!manifest.signature) {
      return make_error("the `signature` field was not set on the updater response");
    }
  }
  return manifest;
}

// Accepts `name` as an alias for `version`; giving both is an error. Error messages about the
// version use whichever key held it. Keys that are missing stay null in Fields, so they read as
// absent.
Result<Manifest> read_object(const json& object) {
  Fields fields;
  const auto version = object.find("version");
  const auto name = object.find("name");
  if (version != object.end() && name != object.end()) {
    return make_error("duplicate field `version`");
  }
  if (version == object.end() && name == object.end()) return make_error("missing field `version`");
  const bool under_name = version == object.end();
  fields.version = under_name ? *name : *version;
  const auto take = [&object](const char* key, json& into) {
    if (const auto found = object.find(key); found != object.end()) into = *found;
  };
  take("notes", fields.notes);
  take("pub_date", fields.pub_date);
  take("platforms", fields.platforms);
  take("url", fields.url);
  take("signature", fields.signature);
  return read_fields(fields, under_name ? "name" : "version");
}

// Relies on Fields declaring its members in manifest order, because the braces fill them by
// position. An array of length 5 or 7 is rejected before any element is read.
Result<Manifest> read_array(const json& array) {
  if (array.size() != 6) {
    return make_error("invalid length " + std::to_string(array.size()) +
                      ", expected an array of 6 manifest values");
  }
  const Fields fields{array[0], array[1], array[2], array[3], array[4], array[5]};
  return read_fields(fields, "version");
}

}  // namespace

bool is_rfc3339(std::string_view text) {
  // full-date "T" partial-time time-offset, e.g. 2024-05-01T12:30:00.5+02:00
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // digits bounds-checks itself, so the year test is safe to run before the length test. At least
  // 19 characters, up to the seconds, must be present.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // A second value of 60 is allowed for a leap second.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t at = 19;
  // A fraction needs at least one digit after the dot. With "…00.5+02:00", `at` moves from 19 to
  // 21, where the offset begins.
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  if (at >= text.size()) return false;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  int offset_hour = 0, offset_minute = 0;
  // A numeric offset must end the text with exactly six characters. For example, "+02:00" at index
  // 21 needs a total size of 27.
  if (text.size() != at + 6 || !digits(text, at + 1, 2, offset_hour) || text[at + 3] != ':' ||
      !digits(text, at + 4, 2, offset_minute)) {
    return false;
  }
  return offset_hour <= 23 && offset_minute <= 59;
}

// Anything other than an object or an array is rejected, and the message names the JSON type that
// was found.
Result<Manifest> parse_manifest(std::string_view body) {
  // The JSON reader would skip a byte-order mark; a manifest must not start with one.
  if (body.starts_with("\xEF\xBB\xBF")) return make_error("expected value at line 1 column 1");
  auto parsed = json_input::parse<json>(body);
  if (!parsed) return make_error(parsed.error());
  const json& value = *parsed;
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return make_error("invalid type: " + type_name(value) + ", expected a release manifest");
}

// Texts that are not semantic versions still match when they are the same bytes, so "nightly"
// equals "nightly".
bool same_version(std::string_view a, std::string_view b) {
  const auto first = semver::parse(a);
  const auto second = semver::parse(b);
  if (!first || !second) return a == b;
  return semver::compare(*first, *second) == 0;
}

}  // namespace quillet::platform::updater
