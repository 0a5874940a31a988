/*
 * Tests the guarded JSON reader. parse refuses nesting past a depth limit, raw NUL bytes, and
 * anything but one value followed by white space, and otherwise returns the same value nlohmann's
 * own parser builds. Its errors are either fixed texts (too_deep_message, kNulRefused) or the
 * library's own message, and sax_parse applies the same limit while driving a caller's handler.
 */
#include "base/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::json_input {
namespace {

// Depth d gives d opening and d closing brackets, so 3 gives [[[]]] with three levels.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Each level adds {"a": and the innermost value is 1, so 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonInput, TableOfTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads
  };
  const std::string deep = too_deep_message(kMaxJsonDepth);
  // An error of "*" accepts any error text; the NUL cases pass explicit lengths so the bytes after
  // the embedded NUL stay in the string.
  const Case cases[] = {
      {"arrays at the limit", nested_arrays(kMaxJsonDepth), ""},
      {"arrays one level over", nested_arrays(kMaxJsonDepth + 1), deep},
      {"objects at the limit", nested_objects(kMaxJsonDepth), ""},
      {"objects one level over", nested_objects(kMaxJsonDepth + 1), deep},
      {"mixed, one level over", "{\"x\":" + nested_arrays(kMaxJsonDepth) + "}", deep},
      // Over the limit and unterminated: the limit stops the reading before the missing end.
      {"a hundred thousand levels", std::string(100000, '['), deep},
      {"NUL after the value", std::string("{\"region\":\"cn\"}\0garbage", 24),
       std::string(kNulRefused)},
      {"NUL alone after the value", std::string("[1]\0", 4), std::string(kNulRefused)},
      {"NUL inside a string", std::string("[\"a\0b\"]", 7), std::string(kNulRefused)},
      {"escaped NUL inside a string", R"(["a\u0000b"])", ""},
      {"white space after the value", "[1] \n", ""},
      {"text after the value", "[1] x", "*"},
      {"empty text", "", "*"},
      {"a scalar", "\"text\"", ""},
      {"a comment", "/**/[]", "*"},
  };
  for (const auto& c : cases) {
    auto value = parse<nlohmann::json>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(value.ok()) << c.name << ": " << (value ? "" : value.error());
    } else {
      ASSERT_FALSE(value.ok()) << c.name;
      if (c.error != "*") {
        EXPECT_EQ(value.error(), c.error) << c.name;
      }
    }
  }
}

TEST(JsonInput, BuildsTheSameValueAsTheReadersOwnParse) {
  // Duplicate keys, escapes, every scalar kind and the largest 64-bit unsigned number must all
  // come out as the library's own parse gives them.
  const std::string text =
      R"({"b":[1,-2,3.5,"x\u00e9",true,false,null,{}],"a":{"k":[]},"dup":1,"dup":2,"big":18446744073709551615})";
  auto plain = parse<nlohmann::json>(text);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(*plain, nlohmann::json::parse(text));
  auto ordered = parse<nlohmann::ordered_json>(text);
  ASSERT_TRUE(ordered.ok()) << ordered.error();
  // Comparing dumps rather than values checks that ordered_json keeps the keys in input order.
  EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(text).dump()) << "key order kept";
}

TEST(JsonInput, ReaderErrorsAreTheReadersText) {
  // A trailing comma is a syntax error, so the message comes from the library rather than from the
  // depth or NUL checks.
  auto value = parse<nlohmann::json>("[1,]");
  ASSERT_FALSE(value.ok());
  EXPECT_NE(value.error().find("parse error"), std::string::npos) << value.error();
}

// A SAX handler sees nothing of a level over the limit: the parse stops before it is entered.
TEST(JsonInput, SaxHandlerNeverEntersALevelOverTheLimit) {
  struct Deepest : nlohmann::json_sax<nlohmann::json> {
    std::size_t depth = 0, deepest = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      // Returning false stops the parse at the first syntax error.
      return false;
    }
    bool enter() {
      deepest = std::max(deepest, ++depth);
      return true;
    }
    bool leave() {
      --depth;
      return true;
    }
  };
  Deepest handler;
  // Five nested arrays against a limit of four: the handler records a deepest level of four, so
  // the fifth start_array was never delivered.
  auto read = sax_parse(nested_arrays(5), handler, /*max_depth=*/4);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), too_deep_message(4));
  EXPECT_EQ(handler.deepest, 4u);
}

}  // namespace
}  // namespace quillet::json_input
