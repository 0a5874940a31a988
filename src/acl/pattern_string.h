// Pattern strings of the URL Pattern standard: tokenizing, parsing into a part list and turning
// the part list into a regular expression (RE2 syntax) for one URL component.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet::acl::pattern {

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the input
  std::string value;
};

enum class TokenizePolicy { kStrict, kLenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  // The canonical text of a fixed-text part; the expression of a regexp part, in RE2 syntax
  // (see acl/regexp_group.h); empty for the wildcards.
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // "" or one character
  std::string prefix;     // "" or one character
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Canonicalizes the fixed text of one component; an error makes the pattern invalid.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

// "^...$" in RE2 syntax.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options);

// Backslash before every character with a meaning in a regular expression.
std::string escape_regexp(std::string_view text);

}  // namespace quillet::acl::pattern
