// The regular expression of a pattern's group ("/(\\d+)"). The pattern syntax reads it as an
// ECMAScript expression (Unicode mode, or Unicode sets mode), while the components are matched
// with RE2, whose syntax differs. Only what means the same in all three is accepted, written out
// in RE2 syntax; everything else makes the pattern invalid: forms only RE2 knows ("(?i)", "\z",
// "\C", "\Q...\E", "(?P<n>...)", "\pN", "[[:alpha:]]", set operations in a class), forms RE2
// cannot express (lookaround, backreferences) and forms whose meaning differs between the two
// ECMAScript modes (an unescaped "-" or "(" in a class, "\-" outside one).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::acl::pattern {

// `text` is what stands between the group's parentheses. The result has the same meaning in RE2
// (UTF-8, case-sensitive): "." becomes a class without the line terminators, "\s" the
// ECMAScript white space, "\uXXXX" "\x{XXXX}", and so on.
Result<std::string> translate_regexp_group(std::string_view text);

}  // namespace quillet::acl::pattern
