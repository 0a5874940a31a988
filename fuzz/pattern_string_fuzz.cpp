// Pattern strings of one URL component: tokenizing (strict and lenient), parsing into parts with
// each component's options (the groups' expressions written out in RE2 syntax), and the regular
// expression made from the parts. The first byte picks the options and whether the fixed text is
// refused when it holds a space. Like the components' canonicalizers, the encoding step gives
// UTF-8 or refuses.
#include <re2/re2.h>

#include "acl/pattern_string.h"
#include "base/utf8.h"
#include "fuzz_support.h"

using namespace quillet;
namespace pattern = quillet::acl::pattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view input = fuzz::as_text(data + 1, size - 1);

  (void)pattern::tokenize(input, pattern::TokenizePolicy::kLenient);
  (void)pattern::tokenize(input, pattern::TokenizePolicy::kStrict);

  pattern::Options options;
  switch (mode % 3) {
    case 0:
      options = pattern::default_options();
      break;
    case 1:
      options = pattern::hostname_options();
      break;
    default:
      options = pattern::pathname_options();
      break;
  }
  options.ignore_case = (mode & 0x10) != 0;
  const bool refuse_spaces = (mode & 0x20) != 0;
  const pattern::EncodingCallback encode =
      [refuse_spaces](std::string_view text) -> Result<std::string> {
    if (!is_valid_utf8(text)) return make_error("not UTF-8");
    if (refuse_spaces && text.find(' ') != std::string_view::npos) return make_error("space");
    return std::string(text);
  };
  const auto parts = pattern::parse_pattern_string(input, options, encode);
  if (!parts) return 0;

  const std::string regexp = pattern::generate_regexp(*parts, options);
  bool user_regexp = false;
  for (const auto& part : *parts) user_regexp |= part.type == pattern::PartType::kRegexp;
  RE2::Options re_options;
  re_options.set_log_errors(false);
  const RE2 compiled(regexp, re_options);
  // The groups' expressions come out in valid RE2 syntax; only their size can make the result
  // invalid (counted repetitions that multiply beyond RE2's limit, a program too large).
  const bool too_large = compiled.error_code() == RE2::ErrorRepeatSize ||
                         compiled.error_code() == RE2::ErrorPatternTooLarge;
  fuzz::require(compiled.ok() || (user_regexp && too_large),
                "the generated regular expression compiles");

  // Byte by byte, so that any text (also one that is not UTF-8) has a literal form.
  RE2::Options latin1 = re_options;
  latin1.set_encoding(RE2::Options::EncodingLatin1);
  const RE2 literal("^" + pattern::escape_regexp(input) + "$", latin1);
  fuzz::require(literal.ok() && RE2::FullMatch(input, literal),
                "an escaped text matches itself and only as a whole");
  return 0;
}
