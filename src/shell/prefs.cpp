#include "shell/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace quillet::shell {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += extra + 1;
  }
  return true;
}

// Follows the parse event by event and rejects whatever the preferences rules do not allow.
class PrefsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> region;

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t) override { return value(Kind::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return value(Kind::Other, nullptr);
  }
  bool string(string_t& s) override { return value(Kind::String, &s); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (!value(Kind::Container, nullptr)) return false;
    if (depth_++ == 0) top_ = Top::Object;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1 && name == "region") {
      if (seen_region_) return false;  // a second `region`, even with the same value
      seen_region_ = true;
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
    if (depth_ == 0) return kind == Kind::Container;  // no scalar at the top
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

  int depth_ = 0;
  Top top_ = Top::None;
  bool seen_region_ = false;
  bool expect_region_ = false;
  std::size_t elements_ = 0;
};

// Writes all of `data` to `fd`, going on after partial writes and interruptions.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Replaces `path` whole with `data`: write a temporary file beside it, then rename it over.
Result<void> replace_file(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return make_error(os_error_text(errno));
  int err = write_all(file.get(), data);
  if (err == 0 && ::fsync(file.get()) != 0) err = errno;
  int close_err = file.close_now();
  if (err == 0) err = close_err;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  return {};
}

}  // namespace

std::optional<Prefs> parse_prefs_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark is no white space
  if (!is_valid_utf8(text)) return std::nullopt;
  PrefsReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return Prefs{std::move(reader.region)};
}

Prefs read_prefs_file(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};  // a directory in its place, or any other read error
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_prefs_text(text).value_or(Prefs{});
}

void write_prefs_json(const Prefs& prefs, std::string& out) {
  nlohmann::json object = nlohmann::json::object();
  if (prefs.region) {
    object["region"] = *prefs.region;
  } else {
    object["region"] = nullptr;
  }
  out += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> store_region(ShellState& state, std::string id) {
  std::lock_guard lock(state.prefs_lock);
  state.prefs.region = std::move(id);
  if (!state.prefs_path) return {};
  const std::filesystem::path& path = *state.prefs_path;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);  // a failure shows in the write
  std::string text;
  text.reserve(128);
  write_prefs_json(state.prefs, text);
  return replace_file(path, text);
}

}  // namespace quillet::shell
