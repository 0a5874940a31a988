/*
 * Tests translate_regexp_group, which turns an ECMAScript-style regular expression group into RE2
 * text. One table pins the exact output and checks that RE2 compiles it. A second runs RE2 full
 * matches to confirm that ECMAScript's meaning survives where RE2 would read the raw text
 * otherwise. A third lists refused inputs, each with a fragment of its error message. A last test
 * feeds 200 nested non-capturing groups, which must be refused. Each table row is checked on its
 * own, so one failing row still lets the rest report.
 */
#include "acl/regexp_group.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace quillet::acl::pattern {
namespace {

// Expressions that mean the same in ECMAScript and, as written out, in RE2.
TEST(RegexpGroup, TranslatesWhatBothSyntaxesMeanAlike) {
  // The expected outputs show the translation rules. Escaped punctuation becomes a "\x{..}"
  // escape, "{2,2}" collapses to "{2}", and "." becomes a class that excludes the four line
  // terminators. "\s" and "\S" become explicit classes, and a surrogate pair merges into one code
  // point. "[]" becomes a class that matches no code point at all.
  const struct {
    const char* group;
    const char* re2;
  } cases[] = {
      {"\\d+", "\\d+"},
      {"a|b|", "a|b|"},
      {"(?:ab)*?c{2,}x{1,3}y{4}z{2,2}", "(?:ab)*?c{2,}x{1,3}y{4}z{2}"},
      {"^a\\bb\\B$", "^a\\bb\\B$"},
      {"a.c", "a[^\\n\\r\\x{2028}\\x{2029}]c"},
      {"\\.\\/\\(\\)\\[\\]\\{\\}\\|\\^\\$\\*\\+\\?\\\\",
       "\\x{2E}\\x{2F}\\x{28}\\x{29}\\x{5B}\\x{5D}\\x{7B}\\x{7D}\\x{7C}\\x{5E}\\x{24}\\x{2A}\\x{2B}"
       "\\x{3F}\\x{5C}"},
      {"\\x41\\u0042\\u{1F600}\\uD83D\\uDE00\\0\\cJ",
       "\\x{41}\\x{42}\\x{1F600}\\x{1F600}\\x{0}\\x{A}"},
      {"\\t\\n\\v\\f\\r", "\\t\\n\\v\\f\\r"},
      {"\\s",
       "[\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
       "\\x{205F}\\x{3000}\\x{FEFF}]"},
      {"[a\\S]",
       "[a\\x00-\\x08\\x0E-\\x1F\\x21-\\x9F\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}\\x{200B}-"
       "\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-"
       "\\x{FEFE}\\x{FF00}-\\x{10FFFF}]"},
      {"\\p{Lu}\\P{Nd}", "\\p{Lu}\\P{Nd}"},
      {"[a-z0-9_.]", "[a-z0-9\\x{5F}\\x{2E}]"},
      {"[^\\d\\-\\b\\]a^]", "[^\\d\\x{2D}\\x{8}\\x{5D}a\\x{5E}]"},
      {"[\\x41-\\u005A\\p{L}\\u{1F600}-\\u{1F64F}]", "[A-Z\\p{L}\\x{1F600}-\\x{1F64F}]"},
      {"[]", "[^\\x00-\\x{10FFFF}]"},
      {"-,:=!<>/ #%&'\"~`@;", "-,:=!<>/ #%&'\"~`@;"},
  };
  // Each row must translate without error, equal the expected text exactly, and compile in RE2.
  for (const auto& c : cases) {
    const auto translated = translate_regexp_group(c.group);
    ASSERT_TRUE(translated.ok()) << c.group << ": " << translated.error();
    EXPECT_EQ(*translated, c.re2) << c.group;
    // With error logging off, RE2 prints nothing on a bad pattern, and the failure shows only
    // through ok() in the assertion.
    RE2::Options options;
    options.set_log_errors(false);
    EXPECT_TRUE(RE2(*translated, options).ok()) << c.group << " as " << *translated;
  }
}

// The translation keeps ECMAScript's meaning where RE2's reading of the same text differs.
TEST(RegexpGroup, MatchesAsEcmascriptDoes) {
  // The texts are raw UTF-8 bytes; the trailing comments name the code points where that matters.
  const struct {
    const char* group;
    const char* text;
    bool matches;
  } cases[] = {
      {"a.c", "a\rc", false},  // RE2's "." takes "\r"
      {"a.c",
       "a\xE2\x80\xA8"
       "c",
       false},  // and U+2028
      {"a.c", "a/c", true},
      {"\\s", "\v", true},  // RE2's "\s" lacks the vertical tab
      {"\\s", "\xC2\xA0", true},
      {"\\S", "\v", false},
      {"\\S", "\xE3\x80\x80", false},  // U+3000
      {"[\\S]", "\x01", true},
      {"[^\\S]", "\xEF\xBB\xBF", true},  // U+FEFF
      {"[]", "", false},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80", true},  // one code point, as in Unicode mode
  };
  // FullMatch must consume the whole text. So "[]" against the empty text is false: the class
  // needs one character, and it matches none.
  for (const auto& c : cases) {
    const auto translated = translate_regexp_group(c.group);
    ASSERT_TRUE(translated.ok()) << c.group << ": " << translated.error();
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 re(*translated, options);
    ASSERT_TRUE(re.ok()) << *translated;
    EXPECT_EQ(RE2::FullMatch(c.text, re), c.matches) << c.group << " vs " << c.text;
  }
}

// RE2-only forms, forms RE2 cannot express and forms whose meaning the two ECMAScript modes do not
// share are refused, each with the reason.
TEST(RegexpGroup, RefusesWhatTheSyntaxesReadDifferently) {
  // Each reason is a fragment of the expected error, checked by substring, so the message may
  // carry more around it.
  const struct {
    const char* group;
    const char* reason;
  } cases[] = {
      {"(?i)a", "inline flags"},
      {"(?i:a)", "inline flags"},
      {"(?s).", "inline flags"},
      {"(?P<n>a)", "named groups"},
      {"(?<n>a)", "named groups"},
      {"(?=a)", "lookaround"},
      {"(?<!a)b", "lookaround"},
      {"(a)", "must be `(?:`"},
      {"a\\z", "`\\z` is not an escape"},
      {"\\Aa", "`\\A` is not an escape"},
      {"\\C", "`\\C` is not an escape"},
      {"\\Qa.b\\E", "`\\Q` is not an escape"},
      {"\\pN", "takes a property name in braces"},
      {"\\p{Greek}", "not a general category"},
      {"\\p{Letter}", "not a general category"},
      {"\\p{Script=Greek}", "not a general category"},
      {"\\p{C}", "not a general category"},
      {"\\x{41}", "two hex digits"},
      {"\\u{110000}", "`\\u{` takes a code point"},
      {"\\uD800", "surrogate"},
      {"\\1", "backreferences"},
      {"(?:a)\\12", "backreferences"},
      {"\\k<n>", "backreferences"},
      {"\\01", "`\\0` may not be followed by a digit"},
      {"\\-", "`\\-` is not an escape"},
      {"\\e", "`\\e` is not an escape"},
      {"[[:alpha:]]", "nested classes"},
      {"[a-z&&[aeiou]]", "set operations"},
      {"[a-z&&aeiou]", "reserved for set operations"},
      {"[a-z--b]", "`-` must be escaped"},
      {"[\\w--\\d]", "`-` must be escaped"},
      {"[-a]", "`-` must be escaped"},
      {"[a-]", "`-` must be escaped"},
      {"[\\d-z]", "between two characters"},
      {"[z-a]", "out of order"},
      {"[(]", "must be escaped in a class"},
      {"[a|b]", "must be escaped in a class"},
      {"[a", "without its `]`"},
      {"[^]", "`[^]` is not supported"},
      {"a{,3}", "`{` must be escaped"},
      {"a{2", "`{` must be escaped"},
      {"{", "`{` must be escaped"},
      {"a}", "`}` must be escaped"},
      {"a]", "`]` must be escaped"},
      {"a{3,2}", "out of order"},
      {"a{1001}", "above 1000"},
      {"*a", "nothing to repeat"},
      {"a**", "cannot be repeated"},
      {"a*?+", "cannot be repeated"},
      {"^*", "an assertion cannot be repeated"},
      {"\\b+", "an assertion cannot be repeated"},
      {"a)", "`)` without its `(`"},
      {"(?:a", "`(` without its `)`"},
      {"caf\xC3\xA9", "only ASCII"},
      {"a\\", "a `\\` at the end"},
  };
  // The streamed *translated is evaluated only when the assertion fails, that is, only when a
  // translation was produced.
  for (const auto& c : cases) {
    const auto translated = translate_regexp_group(c.group);
    ASSERT_FALSE(translated.ok()) << c.group << " became " << *translated;
    EXPECT_NE(translated.error().find(c.reason), std::string::npos)
        << c.group << ": " << translated.error();
  }
}

// 200 levels must exceed the depth limit, which is why the "nested too deep" error is expected.
TEST(RegexpGroup, DeepNestingIsRefused) {
  std::string group;
  for (int i = 0; i < 200; ++i) group += "(?:";
  group += "a";
  for (int i = 0; i < 200; ++i) group += ")";
  const auto translated = translate_regexp_group(group);
  ASSERT_FALSE(translated.ok());
  EXPECT_NE(translated.error().find("nested too deep"), std::string::npos);
}

}  // namespace
}  // namespace quillet::acl::pattern
