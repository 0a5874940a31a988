/*
 * Turns URL pattern strings into parts and parts into an RE2 regular expression. tokenize passes
 * once over the text and makes one token per character or construct, plus a final end token.
 * parse_pattern_string feeds strict tokens to PatternParser, which groups them into fixed-text,
 * named, regexp and wildcard parts and runs every fixed text, prefix and suffix through the
 * caller's encoding callback. generate_regexp reads the parts back with an Options value. The
 * parser recognises a segment wildcard by comparing it with the text built from its own options,
 * so both steps need the same options for it to come out the same.
 */
#include "acl/pattern_string.h"

#include <optional>

#include "acl/regexp_group.h"

namespace quillet::acl::pattern {
namespace {

bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Names are ASCII identifiers (with `$`); other code points end a name.
bool is_name_char(unsigned char c, bool first) {
  if (is_ascii_letter(c) || c == '_' || c == '$') return true;
  return !first && c >= '0' && c <= '9';
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : in_(input), policy_(policy) {}

  // Every branch either adds a token and moves index_ past it, or in lenient mode adds an
  // invalid-char token that also moves it, so the loop always advances.
  Result<std::vector<Token>> run() {
    while (index_ < in_.size()) {
      const unsigned char c = in_[index_];
      const std::size_t next = index_ + 1;
      if (c == '*') {
        add_default(TokenType::kAsterisk);
      } else if (c == '+' || c == '?') {
        add_default(TokenType::kOtherModifier);
      } else if (c == '\\') {
        // A backslash as the last character has nothing to escape. Otherwise the token's value is
        // the one character after the backslash, and both characters are consumed.
        if (index_ == in_.size() - 1) {
          if (!error(next, index_)) return make_error(error_text_);
          continue;
        }
        add(TokenType::kEscapedChar, next + 1, next, 1);
      } else if (c == '{') {
        add_default(TokenType::kOpen);
      } else if (c == '}') {
        add_default(TokenType::kClose);
      } else if (c == ':') {
        // A name is the longest run of name characters after ':', and its first character may not
        // be a digit: ":1" is an error, while ":a1-b" gives the name "a1".
        std::size_t pos = next;
        while (pos < in_.size() && is_name_char(in_[pos], pos == next)) ++pos;
        if (pos <= next) {
          if (!error(next, index_)) return make_error(error_text_);
          continue;
        }
        add(TokenType::kName, pos, next, pos - next);
      } else if (c == '(') {
        if (!regexp(next)) return make_error(error_text_);
      } else {
        add_default(TokenType::kChar);
      }
    }
    // The end token's index is the length of the input.
    tokens_.push_back(Token{TokenType::kEnd, index_, {}});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens_.push_back(Token{type, index_, std::string(in_.substr(value_pos, value_len))});
    index_ = next;
  }
  void add_default(TokenType type) { add(type, index_ + 1, index_, 1); }

  // False in strict mode; in lenient mode the text becomes an invalid-char token.
  bool error(std::size_t next, std::size_t value_pos) {
    // In lenient mode only the opener is kept, as an invalid-char token, and tokenizing resumes
    // right after it. For a bad group that opener is its '(', so the group's contents are then
    // read as ordinary tokens.
    if (policy_ == TokenizePolicy::kStrict) {
      error_text_ = "invalid URL pattern: unexpected character at offset " +
                    std::to_string(value_pos) + " of `" + std::string(in_) + "`";
      return false;
    }
    add(TokenType::kInvalidChar, next, value_pos, next - value_pos);
    return true;
  }

  // A parenthesised regular expression; `start` is just past "(".
  bool regexp(std::size_t start) {
    int depth = 1;
    std::size_t pos = start;
    while (pos < in_.size()) {
      const unsigned char c = in_[pos];
      std::size_t next = pos + 1;
      // Non-ASCII bytes anywhere in the group, and a '?' straight after the opening '(', are
      // refused.
      if (c >= 0x80 || (pos == start && c == '?')) return error(start, index_);
      if (c == '\\') {
        if (pos == in_.size() - 1 || static_cast<unsigned char>(in_[next]) >= 0x80) {
          return error(start, index_);
        }
        pos = next + 1;
        continue;
      }
      if (c == ')') {
        if (--depth == 0) {
          pos = next;
          break;
        }
      } else if (c == '(') {
        ++depth;
        // A nested group must open with "(?", so "(a(b))" fails while "(a(?:b))" passes.
        if (pos == in_.size() - 1 || in_[next] != '?') return error(start, index_);
      }
      pos = next;
    }
    // The input ended with a parenthesis still open.
    if (depth != 0) return error(start, index_);
    // The length excludes the closing ')': for "(abc)", pos ends one past ')', giving the value
    // "abc".
    const std::size_t length = pos - start - 1;
    // An empty group "()" is refused.
    if (length == 0) return error(start, index_);
    add(TokenType::kRegexp, pos, start, length);
    return true;
  }

  std::string_view in_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::vector<Token> tokens_;
  std::string error_text_;
};

// JS form of the segment wildcard; compared against regexp tokens as the standard does.
std::string segment_wildcard_js(const Options& options) {
  // With delimiter "/" this gives "[^\/]+?", because escape_regexp also escapes '/'.
  return "[^" + escape_regexp(options.delimiter) + "]+?";
}

// The same in RE2 syntax ("[^]" means "any character" in JS, which RE2 does not accept).
std::string segment_wildcard_re2(const Options& options) {
  // An empty delimiter would give "[^]+?", so any single character, newline included, is written
  // instead.
  if (options.delimiter.empty()) return "(?s:.)+?";
  return segment_wildcard_js(options);
}

constexpr std::string_view kFullWildcard = ".*";

// kNone gives the empty string, so appending it leaves a group unmodified.
const char* modifier_text(Modifier m) {
  switch (m) {
    case Modifier::kOptional:
      return "?";
    case Modifier::kZeroOrMore:
      return "*";
    case Modifier::kOneOrMore:
      return "+";
    case Modifier::kNone:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_js(options)) {}

  // Each round tries, in order: a name or regexp/wildcard with an optional single character before
  // it; a lone fixed character; a {...} group; and last the end token. Fixed text builds up in
  // pending_ and becomes one part only when a non-fixed part or the end needs it flushed.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        // A preceding character becomes the part's prefix only when it equals options_.prefix.
        // With prefix "/", "/:id" puts "/" in the prefix, but "a:id" leaves "a" as fixed text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return make_error(error_);
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, wildcard, "", modifier)) return make_error(error_);
        continue;
      }
      // A character not followed by a name or group is plain text, just like an escaped character.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::kOpen)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::kName);
        wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        // The group's contents, name and regexp/wildcard must be followed straight by '}'. So
        // "{a:b:c}" fails, because only one name is taken.
        if (!try_consume(TokenType::kClose)) return fail("expected `}`");
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, wildcard, suffix, modifier)) return make_error(error_);
        continue;
      }
      if (!flush_pending()) return make_error(error_);
      // Anything else here is an error, such as a stray '}' or a modifier after plain text as in
      // "a+".
      if (!try_consume(TokenType::kEnd)) return fail("unexpected token");
    }
    return std::move(parts_);
  }

 private:
  Error fail(std::string what) {
    error_ = "invalid URL pattern: " + std::move(what);
    return make_error(error_);
  }

  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::kOtherModifier);
    return t ? t : try_consume(TokenType::kAsterisk);
  }
  // A '*' counts as a wildcard only when no name comes before it. After a name it is left for
  // try_consume_modifier, so ":id*" is a name repeated zero or more times.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::kRegexp);
    if (!name_token && !t) t = try_consume(TokenType::kAsterisk);
    return t;
  }
  std::string consume_text() {
    std::string out;
    for (;;) {
      const Token* t = try_consume(TokenType::kChar);
      if (!t) t = try_consume(TokenType::kEscapedChar);
      if (!t) return out;
      out += t->value;
    }
  }

  bool encode(std::string_view text, std::string& out) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = encoded.error();
      return false;
    }
    out = std::move(*encoded);
    return true;
  }

  bool flush_pending() {
    if (pending_.empty()) return true;
    Part part;
    if (!encode(pending_, part.value)) return false;
    pending_.clear();
    parts_.push_back(std::move(part));
    return true;
  }

  bool add_part(const std::string& prefix, const Token* name_token, const Token* wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::kOptional;
      if (modifier_token->value == "*") modifier = Modifier::kZeroOrMore;
      if (modifier_token->value == "+") modifier = Modifier::kOneOrMore;
    }
    // A group with no name, wildcard or modifier just joins the pending fixed text, so "{abc}"
    // behaves like "abc".
    if (!name_token && !wildcard && modifier == Modifier::kNone) {
      pending_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    // With a modifier but no name or wildcard, the text becomes its own fixed-text part carrying
    // that modifier: "{abc}?" is an optional "abc", and "{}?" adds nothing.
    if (!name_token && !wildcard) {
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    // No wildcard means the segment wildcard, and '*' means the full wildcard. A written group
    // whose text equals either wildcard is stored as that wildcard type too: "([^\/]+?)" under
    // delimiter "/" becomes a segment wildcard.
    std::string regexp_value;
    if (!wildcard) {
      regexp_value = segment_wildcard_;
    } else if (wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = wildcard->value;
    }
    Part part;
    part.type = PartType::kRegexp;
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      part.type = PartType::kFullWildcard;
      regexp_value.clear();
    } else {
      // Any other group is passed through translate_regexp_group, and a failure there fails the
      // whole pattern.
      auto translated = translate_regexp_group(regexp_value);
      if (!translated) {
        error_ = translated.error();
        return false;
      }
      regexp_value = std::move(*translated);
    }
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    if (name_token) {
      part.name = name_token->value;
    } else {
      // Groups without a name are numbered 0, 1, ... in order of appearance; named parts do not
      // use up a number.
      part.name = std::to_string(next_numeric_name_++);
    }
    // Written names cannot start with a digit, so a clash can only come from the same name written
    // twice.
    for (const Part& other : parts_) {
      if (other.name == part.name) {
        error_ = "invalid URL pattern: duplicate group name `" + part.name + "`";
        return false;
      }
    }
    // The prefix and suffix are encoded only after every other check on the part has passed.
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    parts_.push_back(std::move(part));
    return true;
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::string error_;
};

}  // namespace

Options default_options() {
  return Options{};
}
Options hostname_options() {
  return Options{".", "", false};
}
Options pathname_options() {
  return Options{"/", "/", false};
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// Puts a backslash before every character with a meaning in regular expressions, '/' included:
// "a.b" becomes "a\.b".
std::string escape_regexp(std::string_view text) {
  static constexpr std::string_view kSpecial = ".+*?^${}()[]|/\\";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  // Always strict: a trailing backslash or a malformed group fails here rather than becoming an
  // invalid-char token.
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return make_error(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

// Builds an expression anchored at both ends. Fixed text is escaped, with a non-capturing group
// only when it carries a modifier, and each non-fixed part gets a capturing group of its own
// around its value.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  std::string out = "^";
  for (const Part& part : parts) {
    const char* modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        out += escape_regexp(part.value);
      } else {
        out += "(?:" + escape_regexp(part.value) + ")" + modifier;
      }
      continue;
    }
    std::string value = part.value;
    // Wildcard parts are stored without a value and get their RE2 text here.
    if (part.type == PartType::kSegmentWildcard) value = segment_wildcard_re2(options);
    if (part.type == PartType::kFullWildcard) value = std::string(kFullWildcard);
    // With no modifier or '?', the capture holds the single match. With '*' or '+', the repetition
    // sits inside the capture, so the group holds every repetition together.
    const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        out += "(" + value + ")" + modifier;
      } else {
        out += "((?:" + value + ")" + modifier + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp(part.prefix);
    const std::string suffix = escape_regexp(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier;
      continue;
    }
    // For example, a segment wildcard with prefix "/" and modifier '+' under delimiter "/" gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))". The one capture holds all segments, joined by
    // suffix-plus-prefix, and for '*' the trailing "?" makes the whole part optional.
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
           suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) out += "?";
  }
  out += "$";
  return out;
}

}  // namespace quillet::acl::pattern
