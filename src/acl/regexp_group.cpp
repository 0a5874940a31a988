/*
 * Translates the regular expression of a regexp group, written in ECMAScript syntax, into RE2
 * syntax, refusing constructs it cannot carry over. Translator is a recursive-descent reader:
 * run() calls disjunction(), which calls term() for each item, and term() calls atom() and then
 * quantifier(); group() calls disjunction() again for nested groups. All methods share one cursor,
 * pos_, over the input in_, and append their RE2 text to out_. On the first problem, fail() stores
 * a message in error_ and returns false, and that false is passed up to run(). Only ASCII input is
 * accepted, and single characters are written as "\x{..}" escapes.
 */
#include "acl/regexp_group.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "base/ascii.h"

namespace quillet::acl::pattern {
namespace {

// Characters that an escape may make literal anywhere (ECMAScript's SyntaxCharacter and "/").
constexpr std::string_view kSyntaxCharacters = "^$\\.*+?()[]{}|/";
// Characters that stand for themselves in a class only when escaped (Unicode sets mode).
constexpr std::string_view kClassSyntaxCharacters = "()[]{}/-\\|";
// Punctuators that Unicode sets mode reserves in a class when doubled ("&&" is its intersection).
constexpr std::string_view kClassDoublePunctuators = "&!#$%*+,.:;<=>?@^`~";
// ECMAScript's WhiteSpace and LineTerminator ("\s"), as members of an RE2 class.
constexpr std::string_view kWhiteSpace =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}";
// Everything else ("\S"), for use within an RE2 class.
constexpr std::string_view kNonWhiteSpace =
    "\\x00-\\x08\\x0E-\\x1F\\x21-\\x9F\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}"
    "\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{FEFE}"
    "\\x{FF00}-\\x{10FFFF}";
// "." outside a class: any code point but a line terminator.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";
// General categories ("\p{Lu}") that both know by the same short name with the same members.
constexpr std::array<std::string_view, 34> kCategories{
    "L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me", "N", "Nd",
    "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S", "Sm",
    "Sc", "Sk", "So", "Z",  "Zs", "Zl", "Zp", "Cc", "Cf", "Co"};
// Each `(?:` adds one to the depth, and a disjunction deeper than this is refused, which bounds
// the recursion.
constexpr std::size_t kMaxDepth = 100;
constexpr unsigned kMaxRepeat = 1000;  // RE2's limit for a counted repetition

bool is_in(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// Gives the value of one hex digit in either case, or -1 for anything else, including the '\0'
// that peek() returns past the end.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes upper-case hex digits with no leading zeros, adding the lowest nibble first; 0x1F600
// gives "\x{1F600}", and 0 gives "\x{0}" because the do-while writes at least one digit.
std::string hex_escape(std::uint32_t code_point) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[code_point & 0xF]);
    code_point >>= 4;
  } while (code_point != 0);
  return "\\x{" + digits + "}";
}

// One member of a class: a code point, or a set written in RE2 class syntax ("\d", "\p{L}").
using ClassAtom = std::variant<std::uint32_t, std::string>;

// Each Translator is used for a single run(); after a failure, out_ holds only the part written so
// far and must not be used.
class Translator {
 public:
  explicit Translator(std::string_view in) : in_(in) {}

  Result<std::string> run() {
    if (!disjunction(0)) return make_error(std::move(error_));
    // A stray `)` is the only thing that can stop disjunction(0) before the end, because no loop
    // at depth 0 consumes it.
    if (!at_end()) return refuse("`)` without its `(`");
    return std::move(out_);
  }

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0';
  }
  bool has(std::size_t ahead) const { return pos_ + ahead < in_.size(); }
  bool looking_at(std::string_view text) const { return in_.substr(pos_).starts_with(text); }

  // The message quotes the whole expression and is stored in error_, so run() can still report it
  // after a bool-returning method has failed.
  Error refuse(std::string what) {
    error_ = "invalid URL pattern: regular expression `" + std::string(in_) + "`: " + what;
    return make_error(error_);
  }
  bool fail(std::string what) {
    refuse(std::move(what));
    return false;
  }

  // Alternatives are copied across with `|` between them; an empty alternative, as in "a||b", adds
  // nothing and is accepted. A `)` is left in place for group() or run() to handle.
  bool disjunction(std::size_t depth) {
    if (depth > kMaxDepth) return fail("groups nested too deep");
    for (;;) {
      while (!at_end() && peek() != '|' && peek() != ')') {
        if (!term(depth)) return false;
      }
      if (at_end() || peek() != '|') return true;
      out_ += '|';
      ++pos_;
    }
  }

  bool term(std::size_t depth) {
    const char c = peek();
    // Anchors and "\b", "\B" are copied as written; because they match no character, a quantifier
    // right after them is refused.
    if (c == '^' || c == '$' || (c == '\\' && (peek(1) == 'b' || peek(1) == 'B'))) {
      const std::size_t length = c == '\\' ? 2 : 1;
      out_ += in_.substr(pos_, length);
      pos_ += length;
      if (is_in(peek(), "*+?{")) return fail("an assertion cannot be repeated");
      return true;
    }
    if (!atom(depth)) return false;
    return quantifier();
  }

  bool atom(std::size_t depth) {
    const char c = peek();
    // Any byte of a multibyte UTF-8 sequence is refused here, so only ASCII reaches the switch and
    // out_ stays ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return fail("only ASCII characters may be used");
    switch (c) {
      case '(':
        return group(depth);
      case '[':
        return character_class();
      case '.':
        // The dot becomes an explicit class, so it excludes all four line terminators listed in
        // kDot and not only "\n".
        out_ += kDot;
        ++pos_;
        return true;
      case '\\':
        return atom_escape();
      case '*':
      case '+':
      case '?':
        return fail(std::string("`") + c + "` has nothing to repeat");
      // A `{` reaches this point only at the start of a term, as in "{2}", where it has nothing to
      // repeat.
      case '{':
      case '}':
      case ']':
        return fail(std::string("`") + c + "` must be escaped");
      default:
        out_ += c;
        ++pos_;
        return true;
    }
  }

  bool group(std::size_t depth) {
    // Only non-capturing groups are copied across. The checks run from the longest prefix down, so
    // "(?<=" is reported as lookaround before the "(?<" test could call it a named group.
    if (looking_at("(?:")) {
      out_ += "(?:";
      pos_ += 3;
      if (!disjunction(depth + 1)) return false;
      if (at_end()) return fail("`(` without its `)`");
      out_ += ')';
      ++pos_;
      return true;
    }
    if (looking_at("(?=") || looking_at("(?!") || looking_at("(?<=") || looking_at("(?<!")) {
      return fail("lookaround is not supported");
    }
    if (looking_at("(?<") || looking_at("(?P")) return fail("named groups are not supported");
    if (looking_at("(?")) return fail("inline flags are not supported; only `(?:` may group");
    return fail("a group within the expression must be `(?:`");
  }

  // "*", "+", "?", "{n}", "{n,}" or "{n,m}", each maybe followed by "?"; or nothing.
  bool quantifier() {
    const char c = peek();
    if (c == '*' || c == '+' || c == '?') {
      out_ += c;
      ++pos_;
    } else if (c == '{') {
      std::size_t at = pos_ + 1;
      auto number = [&]() -> std::optional<unsigned> {
        std::optional<unsigned> value;
        while (at < in_.size() && is_ascii_digit(in_[at])) {
          // The count is capped at kMaxRepeat + 1, so a long count such as "{99999999999}" cannot
          // overflow unsigned but is still over the limit checked below.
          value = std::min<unsigned>(value.value_or(0) * 10 + (in_[at] - '0'), kMaxRepeat + 1);
          ++at;
        }
        return value;
      };
      const auto low = number();
      // high starts equal to low, so "{3}" gives low = high = 3. A comma with no digits after it
      // leaves high empty, which makes the count open-ended, as in "{3,}".
      std::optional<unsigned> high = low;
      bool open_ended = false;
      if (low && at < in_.size() && in_[at] == ',') {
        ++at;
        high = number();
        open_ended = !high;
      }
      // A `{` that does not form a count, as in "a{" or "a{,2}", is refused instead of being read
      // as a literal.
      if (!low || at >= in_.size() || in_[at] != '}') return fail("`{` must be escaped");
      if (*low > kMaxRepeat || (high && *high > kMaxRepeat)) {
        return fail("a repetition count above " + std::to_string(kMaxRepeat));
      }
      if (high && *high < *low) return fail("a repetition whose counts are out of order");
      // With "{2,5}", low = 2 and high = 5, and the output is "{2,5}"; with "{4,4}", the two
      // counts are equal, so the output is "{4}".
      out_ += "{" + std::to_string(*low);
      if (open_ended) out_ += ",";
      if (!open_ended && *high != *low) out_ += "," + std::to_string(*high);
      out_ += "}";
      pos_ = at + 1;
    } else {
      return true;
    }
    if (peek() == '?') {
      out_ += '?';
      ++pos_;
    }
    // After a quantifier and its optional lazy `?`, a second quantifier such as in "a**" or
    // "a{2}{3}" is refused.
    if (is_in(peek(), "*+?{")) return fail("a repetition cannot be repeated");
    return true;
  }

  bool atom_escape() {
    if (!has(1)) return fail("a `\\` at the end");
    const char e = peek(1);
    switch (e) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
        // These escapes are copied as written. "\s" and "\S" are spelled out below, so they cover
        // the full sets in kWhiteSpace and kNonWhiteSpace.
        out_ += '\\';
        out_ += e;
        pos_ += 2;
        return true;
      case 's':
        out_ += "[" + std::string(kWhiteSpace) + "]";
        pos_ += 2;
        return true;
      case 'S':
        out_ += "[" + std::string(kNonWhiteSpace) + "]";
        pos_ += 2;
        return true;
      case 'p':
      case 'P': {
        auto property = property_escape();
        if (!property) return false;
        out_ += *property;
        return true;
      }
      default:
        break;
    }
    // Any other escape must stand for one code point, and it is written as "\x{..}"; for example,
    // "\." becomes "\x{2E}".
    auto code_point = character_escape(false);
    if (!code_point) return false;
    out_ += hex_escape(*code_point);
    return true;
  }

  // An escape that stands for one code point: "\t", "\cJ", "\0", "\x41", "\u0041", "\u{1F600}",
  // "\." and the other syntax characters (in a class also "\-" and "\b", the backspace).
  std::optional<std::uint32_t> character_escape(bool in_class) {
    const char e = peek(1);
    // Moves pos_ past the whole escape, including the backslash, before returning the code point.
    auto done = [&](std::size_t length, std::uint32_t value) {
      pos_ += length;
      return std::optional<std::uint32_t>(value);
    };
    switch (e) {
      case 'f':
        return done(2, '\f');
      case 'n':
        return done(2, '\n');
      case 'r':
        return done(2, '\r');
      case 't':
        return done(2, '\t');
      case 'v':
        return done(2, '\v');
      case 'c':
        if (!is_ascii_alpha(peek(2))) break;
        // "\cJ" gives 'J' (74) % 32 = 10, the line feed; a lower-case 'j' (106) also gives 10.
        return done(3, static_cast<std::uint32_t>(peek(2)) % 32);
      case '0':
        // "\0" followed by a digit falls through to the error below instead of being read as an
        // octal or backreference.
        if (is_ascii_digit(peek(2))) break;
        return done(2, 0);
      case 'x':
        // Exactly two digits are needed, so "\x4" followed by a non-hex character is refused.
        if (hex_value(peek(2)) < 0 || hex_value(peek(3)) < 0) {
          fail("`\\x` takes two hex digits");
          return std::nullopt;
        }
        return done(4, static_cast<std::uint32_t>(hex_value(peek(2)) * 16 + hex_value(peek(3))));
      case 'u':
        return unicode_escape();
      case 'b':
        if (in_class) return done(2, '\b');
        break;
      case '-':
        if (in_class) return done(2, '-');
        break;
      default:
        // The remaining syntax characters, such as "\/" or "\|", stand for themselves. "\b" and
        // "\-" outside a class, and letters not listed, fall through to the errors.
        if (is_in(e, kSyntaxCharacters)) return done(2, static_cast<unsigned char>(e));
        break;
    }
    if (e == '0') {
      fail("`\\0` may not be followed by a digit");
    } else if (is_ascii_digit(e)) {
      fail("backreferences are not supported");
    } else if (e == 'k') {
      fail("backreferences are not supported");
    } else {
      fail(std::string("`\\") + e + "` is not an escape of the pattern syntax");
    }
    return std::nullopt;
  }

  // Four hex digits (a surrogate pair in two such escapes stands for one code point), or hex
  // digits in braces.
  std::optional<std::uint32_t> unicode_escape() {
    auto four_hex = [&](std::size_t at) -> std::optional<std::uint32_t> {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int digit = pos_ + at + i < in_.size() ? hex_value(in_[pos_ + at + i]) : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
      }
      return value;
    };
    auto is_lead = [](std::uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; };
    auto is_trail = [](std::uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; };
    if (peek(2) == '{') {
      std::size_t at = pos_ + 3;
      std::uint32_t value = 0;
      // The loop stops once the value passes 0x10FFFF, so value * 16 + 15 stays within 32 bits;
      // the check below then refuses the value.
      while (at < in_.size() && hex_value(in_[at]) >= 0 && value <= 0x10FFFF) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(in_[at]));
        ++at;
      }
      if (at == pos_ + 3 || at >= in_.size() || in_[at] != '}' || value > 0x10FFFF) {
        fail("`\\u{` takes a code point in hex digits and `}`");
        return std::nullopt;
      }
      if (is_lead(value) || is_trail(value)) {
        fail("a surrogate code point never matches");
        return std::nullopt;
      }
      pos_ = at + 1;
      return value;
    }
    const auto value = four_hex(2);
    if (!value) {
      fail("`\\u` takes four hex digits");
      return std::nullopt;
    }
    if (is_lead(*value) && peek(6) == '\\' && peek(7) == 'u') {
      if (const auto trail = four_hex(8); trail && is_trail(*trail)) {
        pos_ += 12;
        return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    if (is_lead(*value) || is_trail(*value)) {
      fail("a surrogate code point never matches");
      return std::nullopt;
    }
    pos_ += 6;
    return value;
  }

  // "\p{Lu}" or "\P{Lu}" for a general category of kCategories.
  std::optional<std::string> property_escape() {
    const char e = peek(1);
    // The name runs up to the first `}` after the backslash, and it must match an entry of
    // kCategories exactly; for example, "\p{Lu}" gives the name "Lu".
    const std::size_t close = in_.find('}', pos_);
    if (peek(2) != '{' || close == std::string_view::npos) {
      fail(std::string("`\\") + e + "` takes a property name in braces");
      return std::nullopt;
    }
    const std::string_view name = in_.substr(pos_ + 3, close - pos_ - 3);
    for (std::string_view category : kCategories) {
      if (name == category) {
        pos_ = close + 1;
        return "\\" + std::string(1, e) + "{" + std::string(name) + "}";
      }
    }
    fail("`\\" + std::string(1, e) + "{" + std::string(name) +
         "}` is not a general category both syntaxes know alike");
    return std::nullopt;
  }

  // Each member is copied into one RE2 class. Both ends of a range must be single code points, so
  // "[\d-z]" is refused.
  bool character_class() {
    ++pos_;
    const bool negated = peek() == '^';
    if (negated) ++pos_;
    if (peek() == ']') {
      // "[]" matches nothing (RE2 would read the "]" as a member). "[^]" should match any code
      // point, but engines disagree on it under a repetition in Unicode sets mode.
      if (negated) return fail("`[^]` is not supported; engines read it differently");
      out_ += "[^\\x00-\\x{10FFFF}]";
      ++pos_;
      return true;
    }
    out_ += negated ? "[^" : "[";
    for (;;) {
      if (at_end()) return fail("`[` without its `]`");
      if (peek() == ']') break;
      auto first = class_atom();
      if (!first) return false;
      if (peek() != '-') {
        out_ += class_text(*first);
        continue;
      }
      ++pos_;
      // A `-` just before `]`, as in "[a-]", is refused instead of being taken as a literal.
      if (at_end() || peek() == ']') return fail("`-` must be escaped in a class");
      auto last = class_atom();
      if (!last) return false;
      const auto* low = std::get_if<std::uint32_t>(&*first);
      const auto* high = std::get_if<std::uint32_t>(&*last);
      if (!low || !high) return fail("a range in a class must be between two characters");
      if (*low > *high) return fail("a range in a class whose ends are out of order");
      out_ += class_text(*first) + "-" + class_text(*last);
    }
    out_ += ']';
    ++pos_;
    return true;
  }

  // Returns a code point, or a set already in RE2 class text; the "\s" and "\S" sets have no
  // brackets because they are placed inside the enclosing class.
  std::optional<ClassAtom> class_atom() {
    const char c = peek();
    if (static_cast<unsigned char>(c) >= 0x80) {
      fail("only ASCII characters may be used");
      return std::nullopt;
    }
    if (c == '\\') {
      if (!has(1)) {
        fail("a `\\` at the end");
        return std::nullopt;
      }
      const char e = peek(1);
      if (e == 'd' || e == 'D' || e == 'w' || e == 'W') {
        pos_ += 2;
        return ClassAtom(std::string("\\") + e);
      }
      if (e == 's') {
        pos_ += 2;
        return ClassAtom(std::string(kWhiteSpace));
      }
      if (e == 'S') {
        pos_ += 2;
        return ClassAtom(std::string(kNonWhiteSpace));
      }
      if (e == 'p' || e == 'P') {
        auto property = property_escape();
        if (!property) return std::nullopt;
        return ClassAtom(std::move(*property));
      }
      auto code_point = character_escape(true);
      if (!code_point) return std::nullopt;
      return ClassAtom(*code_point);
    }
    if (c == '[') {
      fail("nested classes and set operations are not supported");
      return std::nullopt;
    }
    if (is_in(c, kClassSyntaxCharacters)) {
      fail(std::string("`") + c + "` must be escaped in a class");
      return std::nullopt;
    }
    // Only a doubled punctuator such as "&&" is refused; a single `&` is an ordinary member.
    if (is_in(c, kClassDoublePunctuators) && peek(1) == c) {
      fail(std::string("`") + c + c + "` in a class is reserved for set operations");
      return std::nullopt;
    }
    ++pos_;
    return ClassAtom(static_cast<std::uint32_t>(static_cast<unsigned char>(c)));
  }

  // Letters and digits are written as they are, and every other code point as "\x{..}", so a
  // member such as `^` or `-` (0x2D, "\x{2D}") cannot take on a meaning inside the RE2 class.
  static std::string class_text(const ClassAtom& atom) {
    if (const auto* code_point = std::get_if<std::uint32_t>(&atom)) {
      if (*code_point < 0x80 && is_ascii_alnum(static_cast<char>(*code_point))) {
        return std::string(1, static_cast<char>(*code_point));
      }
      return hex_escape(*code_point);
    }
    return std::get<std::string>(atom);
  }

  // in_ is a view, so the text must outlive the Translator; translate_regexp_group builds and runs
  // it within one expression.
  std::string_view in_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string error_;
};

}  // namespace

// For example, "a\.b" is translated to "a\x{2E}b", and "(a)" is refused with a message that quotes
// the whole expression.
Result<std::string> translate_regexp_group(std::string_view text) {
  return Translator(text).run();
}

}  // namespace quillet::acl::pattern
