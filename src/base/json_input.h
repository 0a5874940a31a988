// Reading JSON that comes from outside the program (a page's bridge message, the update manifest,
// shell.json, the window-state file, a deep-link delivery, a second launch's message, capability
// texts). The reading is bounded: nesting deeper than kMaxJsonDepth stops the parse before that
// level is built, so no deep value ever exists to be copied, printed or destroyed recursively;
// and a text with a NUL byte anywhere is refused (the JSON reader would otherwise take a NUL
// after the value as the end of the text).
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quillet::json_input {

// A few hundred levels: far more than any of the program's own texts use.
inline constexpr std::size_t kMaxJsonDepth = 256;

inline constexpr std::string_view kNulRefused = "a NUL byte in JSON text";
inline std::string too_deep_message(std::size_t max_depth) {
  return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

namespace detail {

// Passes every parse event on to `inner`, but stops the parse at the first object or array that
// would open level `max_depth + 1`.
template <class BasicJson, class Inner>
class DepthLimited {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  DepthLimited(Inner& inner, std::size_t max_depth) : inner_(inner), max_depth_(max_depth) {}

  bool null() { return inner_.null(); }
  bool boolean(bool value) { return inner_.boolean(value); }
  bool number_integer(number_integer_t value) { return inner_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return inner_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return inner_.number_float(value, text);
  }
  bool string(string_t& value) { return inner_.string(value); }
  bool binary(binary_t&) { return false; }  // never produced by JSON text
  bool start_object(std::size_t size) { return enter() && inner_.start_object(size); }
  bool key(string_t& name) { return inner_.key(name); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && inner_.start_array(size); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return inner_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (depth_ == max_depth_) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  Inner& inner_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

// Builds the parsed value, as the JSON reader's own parse does: a key given twice keeps its last
// value (in the first one's place for ordered objects).
template <class BasicJson>
class ValueBuilder {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  BasicJson root;

  bool null() { return put(BasicJson(nullptr)) != nullptr; }
  bool boolean(bool value) { return put(BasicJson(value)) != nullptr; }
  bool number_integer(number_integer_t value) { return put(BasicJson(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(BasicJson(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) {
    return put(BasicJson(value)) != nullptr;
  }
  bool string(string_t& value) { return put(BasicJson(std::move(value))) != nullptr; }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    open_.push_back(put(BasicJson::object()));
    return true;
  }
  bool key(string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(put(BasicJson::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Places a value in the innermost open container (or as the root) and returns where it is.
  BasicJson* put(BasicJson&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    BasicJson& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    BasicJson& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  std::vector<BasicJson*> open_;
  string_t key_;
};

}  // namespace detail

// Runs `handler` (a SAX handler of the JSON reader, e.g. a nlohmann::json_sax<BasicJson>) over
// `text` read as one JSON value (RFC 8259; only white space may follow it), within the depth
// limit. The error is the reader's text, the limit's, or the NUL refusal; a handler that stops the
// parse without a reader error gives "refused by the reader".
template <class BasicJson = nlohmann::json, class Handler>
Result<void> sax_parse(std::string_view text, Handler& handler,
                       std::size_t max_depth = kMaxJsonDepth) {
  if (text.find('\0') != std::string_view::npos) return make_error(std::string(kNulRefused));
  detail::DepthLimited<BasicJson, Handler> limited(handler, max_depth);
  bool ok = false;
  try {
    ok = BasicJson::sax_parse(text.begin(), text.end(), &limited, BasicJson::input_format_t::json,
                              /*strict=*/true,
                              /*ignore_comments=*/false);
  } catch (const std::exception& e) {  // an allocation failure, or a handler's own exception
    return make_error(e.what());
  }
  if (ok) return {};
  if (limited.too_deep()) return make_error(too_deep_message(max_depth));
  if (!limited.error().empty()) return make_error(limited.error());
  return make_error("refused by the reader");
}

// Parses `text` as one JSON value within the depth limit; the value is built only when the whole
// text reads. Errors as for sax_parse.
template <class BasicJson = nlohmann::json>
Result<BasicJson> parse(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  detail::ValueBuilder<BasicJson> builder;
  if (auto read = sax_parse<BasicJson>(text, builder, max_depth); !read) {
    return make_error(read.error());
  }
  return std::move(builder.root);
}

}  // namespace quillet::json_input
