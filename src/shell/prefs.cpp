/*
 * Reads and writes the preferences JSON. Reading streams the text through PrefsReader, a SAX
 * handler that tracks nesting depth and the top-level kind and picks out the region. Any callback
 * that returns false aborts the parse, parse_prefs_text then gives nothing, and read_prefs_file
 * falls back to default preferences. Writing serialises a one-member object and replaces the file
 * whole while holding prefs_lock.
 */
#include "shell/prefs.h"

#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/json_input.h"
#include "base/saved_file.h"
#include "base/utf8.h"
#include "platform/user_dirs.h"

namespace quillet::shell {
namespace {

// Follows the parse event by event and rejects whatever the preferences rules do not allow.
class PrefsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set or cleared only by take_region. It stays empty when the region is null or absent.
  std::optional<std::string> region;

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t) override { return value(Kind::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return value(Kind::Other, nullptr);
  }
  bool string(string_t& s) override { return value(Kind::String, &s); }
  // Binary values are refused outright.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (!value(Kind::Container, nullptr)) return false;
    // value() ran with the depth before the increment, so a container is admitted at the top. The
    // post-increment records the top-level kind exactly once.
    if (depth_++ == 0) top_ = Top::Object;
    return true;
  }
  bool key(string_t& name) override {
    // Only keys of the top-level object count. A "region" key nested deeper is ignored, since its
    // depth is above 1.
    if (depth_ == 1 && name == "region") {
      if (seen_region_) return false;  // a second `region`, even with the same value
      seen_region_ = true;
      // The next depth-1 value is this member's value.
      expect_region_ = true;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value(Kind::Container, nullptr)) return false;
    if (depth_++ == 0) top_ = Top::Array;
    return true;
  }
  bool end_array() override {
    --depth_;
    // Closing the top array requires exactly one element. "[]" fails here; "[1,2]" already failed
    // at its second element.
    return depth_ != 0 || elements_ == 1;  // the array form holds exactly one element
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Null, String, Container, Other };
  enum class Top { None, Object, Array };

  // Called for every value before it is entered; `text` is set for strings.
  bool value(Kind kind, string_t* text) {
    // A scalar at the top, such as "\"intl\"", is refused.
    if (depth_ == 0) return kind == Kind::Container;  // no scalar at the top
    // Values nested deeper belong to unused members and are accepted unchecked.
    if (depth_ != 1) return true;
    if (top_ == Top::Array) {
      if (++elements_ > 1) return false;
      return take_region(kind, text);
    }
    if (expect_region_) {
      expect_region_ = false;
      return take_region(kind, text);
    }
    return true;  // a member that the preferences do not use
  }

  // Null clears the region and a string sets it. Anything else fails the parse. For example,
  // {"region":5} or [{}] yields the defaults, ["intl"] gives "intl", and [null] gives no region.
  bool take_region(Kind kind, string_t* text) {
    if (kind == Kind::Null) {
      region.reset();
      return true;
    }
    if (kind == Kind::String) {
      region = std::move(*text);
      return true;
    }
    return false;
  }

  // Number of open containers; 1 means inside the top-level value.
  int depth_ = 0;
  Top top_ = Top::None;
  bool seen_region_ = false;
  bool expect_region_ = false;
  std::size_t elements_ = 0;
};

}  // namespace

std::optional<Prefs> parse_prefs_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark is no white space
  // Invalid UTF-8 is refused before the parser sees it.
  if (!is_valid_utf8(text)) return std::nullopt;
  PrefsReader reader;
  // False covers both syntax errors and any refusal from the handler.
  if (!json_input::sax_parse(text, reader)) return std::nullopt;
  return Prefs{std::move(reader.region)};
}

Prefs read_prefs_file(const std::filesystem::path& path) {
  try {
    auto text = read_saved_file(path);
    if (!text) return {};
    // An unreadable file and an unparsable text both end in the default preferences.
    return parse_prefs_text(*text).value_or(Prefs{});
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void remove_interrupted_prefs_writes(const std::filesystem::path& path) {
  // Matches "shell.json.tmp-*" in the file's own directory.
  remove_leftover_files(path.parent_path(), path.filename().string() + ".tmp-*");
}

void write_prefs_json(const Prefs& prefs, std::string& out) {
  nlohmann::json object = nlohmann::json::object();
  // An unset region is written as null, so reading the file back gives an empty region again.
  if (prefs.region) {
    object["region"] = *prefs.region;
  } else {
    object["region"] = nullptr;
  }
  // Compact output with non-ASCII kept. Invalid UTF-8 in the region is replaced with U+FFFD
  // instead of throwing.
  out += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> store_region(ShellState& state, std::string id) {
  // Held across both the memory update and the file replacement. Concurrent calls are serialised,
  // so the file matches the last stored choice.
  std::lock_guard lock(state.prefs_lock);
  state.prefs.region = std::move(id);
  // Without a known path the choice lives only in memory, and the call succeeds.
  if (!state.prefs_path) return {};
  const std::filesystem::path& path = *state.prefs_path;
  (void)platform::create_private_dirs(path.parent_path());  // a failure shows in the write
  std::string text;
  text.reserve(128);
  write_prefs_json(state.prefs, text);
  return replace_file(path, text);
}

}  // namespace quillet::shell
