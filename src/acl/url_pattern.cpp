/*
 * Builds URL patterns from capability URL strings and matches URLs against them.
 * parse_constructor_string tokenizes the text and runs ConstructorStringParser, a state machine
 * that cuts it into protocol, username, password, hostname, port, pathname, search and hash texts.
 * UrlPattern::create fills absent ones with "*" and compiles each through ComponentCompiler into
 * an RE2 expression, or into a fast "any" or "exact" form. The canonicalize_* callbacks encode the
 * fixed text. The protocol must be compiled before the pathname, because whether paths are split
 * at "/" depends on it matching a special scheme. Matching rewrites the URL through standard_form,
 * then requires all eight components to match.
 */
#include "acl/url_pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "acl/pattern_string.h"
#include "base/ascii.h"

namespace quillet::acl {
namespace {

using pattern::EncodingCallback;
using pattern::Options;
using pattern::Part;
using pattern::PartType;
using pattern::Token;
using pattern::TokenType;

// ---- canonicalization of the fixed text of each component ---------------------------------

bool is_c0_or_non_ascii(unsigned char c) {
  // DEL (0x7F) also counts, since the test is > 0x7E.
  return c < 0x20 || c > 0x7E;
}

template <class Predicate>
std::string percent_encode(std::string_view text, Predicate needs_encoding) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c)) {
      out += '%';
      // Each byte is encoded on its own in upper-case hex: a space becomes "%20", and a two-byte
      // UTF-8 character becomes two escapes. A "%" already in the text is left as it is by every
      // set used here.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

bool in_set(unsigned char c, std::string_view set) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The text in lower case when every character passes `allowed`; otherwise a "bad <what>" error.
template <class Allowed>
Result<std::string> lower_if_all(std::string_view text, std::string_view what, Allowed allowed) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The first disallowed byte fails the whole text. Otherwise ASCII letters are lowered.
    if (!allowed(c)) {
      return make_error("invalid URL pattern: bad " + std::string(what) + " `" + std::string(text) +
                        "`");
    }
    out += ascii_lower(ch);
  }
  return out;
}

Result<std::string> canonicalize_protocol(std::string_view text) {
  return lower_if_all(text, "protocol", [](unsigned char c) {
    return is_ascii_alnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// The percent-encode sets of the URL Standard: which bytes a component's text has encoded.
bool in_userinfo_set(unsigned char c) {
  return is_c0_or_non_ascii(c) || in_set(c, " \"#<>?`{}/:;=@[\\]^|");
}
bool in_path_set(unsigned char c) {
  return is_c0_or_non_ascii(c) || in_set(c, " \"#<>?`{}");
}
bool in_query_set(unsigned char c) {
  return is_c0_or_non_ascii(c) || in_set(c, " \"#<>");
}
bool in_special_query_set(unsigned char c) {
  return in_query_set(c) || c == '\'';
}
bool in_fragment_set(unsigned char c) {
  return is_c0_or_non_ascii(c) || in_set(c, " \"<>`");
}

Result<std::string> canonicalize_userinfo(std::string_view text) {
  return percent_encode(text, in_userinfo_set);
}

Result<std::string> canonicalize_hostname(std::string_view text) {
  return lower_if_all(text, "hostname", [](unsigned char c) {
    // Printable ASCII except the listed delimiters. Space is excluded by the 0x21 bound, and "%"
    // is excluded, so a percent-encoded hostname is rejected.
    return c >= 0x21 && c <= 0x7E && !in_set(c, "#/:<>?@[\\]^|%");
  });
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view text) {
  return lower_if_all(text, "IPv6 hostname", [](unsigned char c) {
    // Only hex digits, brackets and colons are allowed, and letters are lowered: "[ABCD::1]" gives
    // "[abcd::1]".
    return is_ascii_hex_digit(static_cast<char>(c)) || c == '[' || c == ']' || c == ':';
  });
}

Result<std::string> canonicalize_port(std::string_view text) {
  // An empty port stays empty and means no port. to_string drops leading zeros, so "080" gives
  // "80". A sign, trailing characters or a value above 65535 all fail.
  if (text.empty()) return std::string();
  unsigned long number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number > 65535) {
    return make_error("invalid URL pattern: bad port `" + std::string(text) + "`");
  }
  return std::to_string(number);
}

Result<std::string> canonicalize_pathname(std::string_view text) {
  return percent_encode(text, in_path_set);
}

Result<std::string> canonicalize_opaque_pathname(std::string_view text) {
  // An opaque path encodes only control and non-ASCII bytes.
  return percent_encode(text, is_c0_or_non_ascii);
}

// A pattern's search is canonicalized as the search of a URL with a non-special scheme.
Result<std::string> canonicalize_search(std::string_view text) {
  return percent_encode(text, in_query_set);
}

Result<std::string> canonicalize_hash(std::string_view text) {
  return percent_encode(text, in_fragment_set);
}

// ---- the URL being matched, in the form the URL Standard's parser leaves it ----------------
//
// The engine hands over page URLs in that form. A URL text from elsewhere may hold what the
// parser rewrites; it is matched as the parser would leave it, so that "/app/../admin" is matched
// as "/admin", never as a path under "/app/".

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  // Only `text` is lowered, so `lower` must already be lower case; "%2E" then equals "%2e".
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view segment) {
  // A letter followed by ":" or "|", such as "C:" or "c|".
  return segment.size() == 2 && is_ascii_alpha(segment[0]) &&
         (segment[1] == ':' || segment[1] == '|');
}

// The path of a URL that is not opaque: "\" separates segments in a special URL as "/" does, "."
// and ".." segments (also percent-encoded) are resolved, and the path percent-encode set is
// encoded. A file URL keeps a Windows drive letter at the start of its path, written with ":".
std::string standard_path(std::string_view path, std::string_view scheme) {
  const bool special = is_special_scheme(scheme);
  const bool file = scheme == "file";
  // An empty special path yields one empty segment and so "/".
  if (path.empty() && !special) return std::string();
  const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  // The leading separator is dropped and every segment is written back with "/", so "a/b" becomes
  // "/a/b".
  if (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
  std::vector<std::string> segments;
  for (;;) {
    const std::size_t end = static_cast<std::size_t>(
        std::find_if(path.begin(), path.end(), is_separator) - path.begin());
    const std::string_view segment = path.substr(0, end);
    const bool last = end == path.size();
    // "/app/../admin": "app" is popped and "admin" is added, giving "/admin". A ".." or "." as the
    // last segment leaves an empty segment, so "/a/b/.." gives "/a/".
    if (is_double_dot_segment(segment)) {
      // In a file URL a ".." right after a drive letter never removes it: "/C:/.." gives "/C:/".
      const bool drive = file && segments.size() == 1 && is_windows_drive_letter(segments[0]);
      if (!segments.empty() && !drive) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot_segment(segment)) {
      if (last) segments.emplace_back();
    } else if (file && segments.empty() && is_windows_drive_letter(segment)) {
      // "c|" becomes "c:"; the letter's case is kept.
      segments.push_back({segment[0], ':'});
    } else {
      segments.push_back(percent_encode(segment, in_path_set));
    }
    if (last) break;
    path.remove_prefix(end + 1);
  }
  std::string out;
  for (const std::string& segment : segments) out.append("/").append(segment);
  return out;
}

template <class Predicate>
bool any_of_text(std::string_view text, Predicate predicate) {
  return std::any_of(text.begin(), text.end(),
                     [&](char c) { return predicate(static_cast<unsigned char>(c)); });
}

// The URL as the parser leaves it, or nothing when it is in that form already.
std::optional<UrlParts> standard_form(const UrlParts& url) {
  const bool special = is_special_scheme(url.scheme);
  // Opaque means a non-special scheme with no host and a path not starting with "/", such as
  // "mailto:x".
  const bool opaque = !special && !url.host && !url.path.starts_with('/');
  const auto query_set = special ? in_special_query_set : in_query_set;
  // A deliberately broad test. Any byte that encoding or segment resolution might touch triggers
  // the rewrite ("." and "%" included, even when nothing changes); a false hit only costs
  // recomputing the form.
  const bool path_may_change =
      opaque ? any_of_text(url.path, is_c0_or_non_ascii)
             : (special && url.path.empty()) || any_of_text(url.path, [&](unsigned char c) {
                 return in_path_set(c) || c == '.' || c == '%' || (special && c == '\\') ||
                        (url.scheme == "file" && c == '|');
               });
  if (!path_may_change && !any_of_text(url.username, in_userinfo_set) &&
      !any_of_text(url.password, in_userinfo_set) && !any_of_text(url.query, query_set) &&
      !any_of_text(url.fragment, in_fragment_set)) {
    return std::nullopt;
  }
  UrlParts out = url;
  out.username = percent_encode(url.username, in_userinfo_set);
  out.password = percent_encode(url.password, in_userinfo_set);
  // Scheme, host and port are kept unchanged.
  out.path =
      opaque ? percent_encode(url.path, is_c0_or_non_ascii) : standard_path(url.path, url.scheme);
  out.query = percent_encode(url.query, query_set);
  out.fragment = percent_encode(url.fragment, in_fragment_set);
  return out;
}

// ---- the constructor string parser ---------------------------------------------------------

class ConstructorStringParser {
 public:
  enum class State {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone,
  };

  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  // Lookahead past the end returns the last token, so index_ + 2 never reads out of bounds.
  // tokens_ must not be empty.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool non_special_char(std::size_t index, char value) const {
    const Token& t = safe_token(index);
    // Only a plain, escaped or invalid-char token of exactly that one character counts. A token of
    // another type, such as one belonging to group syntax, does not.
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }
  bool is_search_prefix() const {
    if (non_special_char(index_, '?')) return true;
    // A "?" token after a name, regexp, close or asterisk token is that part's optional modifier,
    // as in ":id?". Anywhere else it starts the search.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  bool is_hash_prefix() const { return non_special_char(index_, '#'); }
  bool is_pathname_start() const { return non_special_char(index_, '/'); }

  std::string component_string() const {
    // start uses safe_token because component_start_ can point past the last token after a skip.
    // The text is cut from the raw input, so escapes stay as written.
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end - start));
  }
  std::optional<std::string>& slot(State state) {
    switch (state) {
      case State::kProtocol:
        return init_.protocol;
      case State::kUsername:
        return init_.username;
      case State::kPassword:
        return init_.password;
      case State::kHostname:
        return init_.hostname;
      case State::kPort:
        return init_.port;
      case State::kPathname:
        return init_.pathname;
      case State::kSearch:
        return init_.search;
      // Callers pass only component states; change_state excludes kInit, kAuthority and kDone.
      default:
        return init_.hash;
    }
  }

  void rewind() {
    index_ = component_start_;
    // With increment_ 0, the loop's `index_ += increment_` resumes exactly at component_start_, so
    // the component's tokens are read again in the new state.
    increment_ = 0;
  }
  void rewind_and_set(State state) {
    rewind();
    state_ = state;
  }
  void change_state(State next, std::size_t skip);
  Result<bool> protocol_matches_special_scheme() const;

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit init_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool special_ = false;
  State state_ = State::kInit;
};

void ConstructorStringParser::change_state(State next, std::size_t skip) {
  using S = State;
  if (state_ != S::kInit && state_ != S::kAuthority && state_ != S::kDone) {
    // Stores the finished component's text, then fills implied empty components so they are not
    // later read as "*".
    slot(state_) = component_string();
  }
  if (state_ != S::kInit && next != S::kDone) {
    const bool up_to_password = state_ == S::kProtocol || state_ == S::kAuthority ||
                                state_ == S::kUsername || state_ == S::kPassword;
    const bool up_to_port = up_to_password || state_ == S::kHostname || state_ == S::kPort;
    if (up_to_password &&
        (next == S::kPort || next == S::kPathname || next == S::kSearch || next == S::kHash) &&
        !init_.hostname) {
      // Leaving the protocol, authority or userinfo for a later component without a hostname sets
      // it to "". For example, "data:text" then requires an empty host.
      init_.hostname = "";
    }
    if (up_to_port && (next == S::kSearch || next == S::kHash) && !init_.pathname) {
      init_.pathname = special_ ? "/" : "";
    }
    if ((up_to_port || state_ == S::kPathname) && next == S::kHash && !init_.search) {
      init_.search = "";
    }
  }
  state_ = next;
  // `skip` is the delimiter's token count: 1 for ":", "@", "?" and "#", 3 for "://", and 0 for
  // "/", which belongs to the pathname.
  index_ += skip;
  component_start_ = index_;
  increment_ = 0;
}

Result<UrlPatternInit> ConstructorStringParser::run() {
  using S = State;
  while (index_ < tokens_.size()) {
    increment_ = 1;
    const Token& token = tokens_[index_];
    if (token.type == TokenType::kEnd) {
      // Reaching the end in kInit means no ":" was seen. The whole input is re-read as a hash,
      // search or pathname; protocol stays unset, so parse_constructor_string rejects it.
      if (state_ == S::kInit) {
        rewind();
        if (is_hash_prefix()) {
          change_state(S::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else {
          change_state(S::kPathname, 0);
        }
        index_ += increment_;
        continue;
      }
      if (state_ == S::kAuthority) {
        rewind_and_set(S::kHostname);
        index_ += increment_;
        continue;
      }
      // kDone stores the last component through change_state.
      change_state(S::kDone, 0);
      break;
    }
    // Tokens between an open token and its close are skipped, so delimiters inside a group do not
    // split components.
    if (token.type == TokenType::kOpen) {
      ++group_depth_;
      index_ += increment_;
      continue;
    }
    if (group_depth_ > 0) {
      // The close token itself goes on to the state switch.
      if (token.type == TokenType::kClose) {
        --group_depth_;
      } else {
        index_ += increment_;
        continue;
      }
    }
    switch (state_) {
      case S::kInit:
        // A ":" means the text before it is a protocol, so it is re-read in that state.
        if (non_special_char(index_, ':')) rewind_and_set(S::kProtocol);
        break;
      case S::kProtocol:
        if (non_special_char(index_, ':')) {
          // Whether the scheme is special is decided by compiling the protocol text and trying
          // every special scheme, so "http{s}?" counts as special.
          auto special = protocol_matches_special_scheme();
          if (!special) return make_error(special.error());
          special_ = *special;
          S next = S::kPathname;
          std::size_t skip = 1;
          // "://" leads to the authority and skips all three tokens. A special scheme without
          // "//", as in "https:example.com", still goes to the authority, skipping only ":".
          if (non_special_char(index_ + 1, '/') && non_special_char(index_ + 2, '/')) {
            next = S::kAuthority;
            skip = 3;
          } else if (special_) {
            next = S::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case S::kAuthority:
        if (non_special_char(index_, '@')) {
          // An "@" means the authority starts with userinfo, so it is re-read from its start as
          // the username.
          rewind_and_set(S::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set(S::kHostname);
        }
        break;
      case S::kUsername:
        if (non_special_char(index_, ':')) {
          change_state(S::kPassword, 1);
        } else if (non_special_char(index_, '@')) {
          change_state(S::kHostname, 1);
        }
        break;
      case S::kPassword:
        if (non_special_char(index_, '@')) change_state(S::kHostname, 1);
        break;
      case S::kHostname:
        if (non_special_char(index_, '[')) {
          // Colons inside brackets belong to an IPv6 address, so "[::1]:80" splits only at the
          // colon after "]".
          ++ipv6_depth_;
        } else if (non_special_char(index_, ']')) {
          --ipv6_depth_;
        } else if (non_special_char(index_, ':') && ipv6_depth_ == 0) {
          change_state(S::kPort, 1);
        } else if (is_pathname_start()) {
          change_state(S::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kPort:
        if (is_pathname_start()) {
          change_state(S::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kPathname:
        if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kSearch:
        if (is_hash_prefix()) change_state(S::kHash, 1);
        break;
      case S::kHash:
      case S::kDone:
        break;
    }
    index_ += increment_;
  }
  // Once a hostname is given, a missing port becomes "" (no port) rather than "*".
  if (init_.hostname && !init_.port) init_.port = "";
  return std::move(init_);
}

// ---- components ----------------------------------------------------------------------------

Result<std::string> compile_regexp_text(std::string_view input, const EncodingCallback& encode,
                                        const Options& options, std::vector<Part>& parts) {
  // `parts` is set only when parsing succeeds; it is set even if generating the regular expression
  // then fails.
  auto parsed = pattern::parse_pattern_string(input, options, encode);
  if (!parsed) return make_error(parsed.error());
  parts = std::move(*parsed);
  return pattern::generate_regexp(parts, options);
}

}  // namespace

Result<bool> ConstructorStringParser::protocol_matches_special_scheme() const {
  std::vector<Part> parts;
  // The protocol is compiled with plain Options, without ignore_case.
  auto text = compile_regexp_text(component_string(), canonicalize_protocol, Options{}, parts);
  if (!text) return make_error(text.error());
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 regex(*text, options);
  if (!regex.ok()) return make_error("invalid URL pattern: " + regex.error());
  for (std::string_view scheme : kSpecialSchemes) {
    // FullMatch anchors both ends, so a protocol of "http" does not match "https".
    if (RE2::FullMatch(scheme, regex)) return true;
  }
  return false;
}

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = pattern::tokenize(input, pattern::TokenizePolicy::kLenient);
  if (!tokens) return make_error(tokens.error());
  auto init = ConstructorStringParser(input, std::move(*tokens)).run();
  if (init && !init->protocol) {
    // A relative pattern ("/index.html", "example.com", "*") would be resolved against a base
    // URL; there is none here, and its missing components must not stand for "any".
    return make_error("invalid URL pattern `" + std::string(input) +
                      "`: no protocol, and a relative pattern needs a base URL");
  }
  return init;
}

// kAny and kExact answer without RE2; the regex form must match the whole text.
bool UrlPattern::Component::matches(std::string_view text) const {
  switch (kind_) {
    case Kind::kAny:
      return true;
    case Kind::kExact:
      return text == exact_;
    case Kind::kRegex:
      break;
  }
  return RE2::FullMatch(text, *compiled_);
}

// Compiles one component's pattern text: the part list, its regular expression, and the fast
// forms for "*" (any text) and for a text without wildcards (one exact text).
struct ComponentCompiler {
  static Result<UrlPattern::Component> compile(std::string_view input,
                                               const EncodingCallback& encode,
                                               const Options& options) {
    using Kind = UrlPattern::Component::Kind;
    std::vector<Part> parts;
    auto text = compile_regexp_text(input, encode, options, parts);
    if (!text) return make_error(text.error());
    RE2::Options re_options;
    re_options.set_log_errors(false);
    // ignore_case turns into case-insensitive RE2 matching.
    re_options.set_case_sensitive(!options.ignore_case);
    auto compiled = std::make_shared<const RE2>(*text, re_options);
    if (!compiled->ok()) {
      return make_error("invalid URL pattern `" + std::string(input) + "`: " + compiled->error());
    }
    UrlPattern::Component out;
    out.pattern_ = std::string(input);
    out.regexp_ = std::move(*text);
    out.compiled_ = std::move(compiled);
    out.kind_ = Kind::kRegex;
    // Only a lone bare "*" becomes kAny. An empty part list (empty input) becomes kExact with an
    // empty exact_. A single fixed text is exact only when case matters; with ignore_case it stays
    // a regex.
    if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
        parts[0].modifier == pattern::Modifier::kNone && parts[0].prefix.empty() &&
        parts[0].suffix.empty()) {
      out.kind_ = Kind::kAny;
    } else if (parts.empty()) {
      out.kind_ = Kind::kExact;
    } else if (parts.size() == 1 && parts[0].type == PartType::kFixedText &&
               parts[0].modifier == pattern::Modifier::kNone && !options.ignore_case) {
      out.kind_ = Kind::kExact;
      out.exact_ = parts[0].value;
    }
    return out;
  }
};

Result<UrlPattern> UrlPattern::create(UrlPatternInit init) {
  auto or_any = [](const std::optional<std::string>& value) {
    // Components the init leaves unset match anything.
    return value ? *value : std::string("*");
  };
  std::string protocol = or_any(init.protocol);
  // "https:" gives "https", "?q" gives "q", and "#h" gives "h".
  if (protocol.ends_with(':')) protocol.pop_back();
  std::string search = or_any(init.search);
  if (search.starts_with('?')) search.erase(0, 1);
  std::string hash = or_any(init.hash);
  if (hash.starts_with('#')) hash.erase(0, 1);
  std::string port = or_any(init.port);
  // A port equal to the protocol's default, such as "443" for "https", is cleared, so it matches a
  // URL that carries no port.
  if (const auto standard = default_port(protocol); standard && port == std::to_string(*standard)) {
    port.clear();
  }
  const std::string hostname = or_any(init.hostname);
  // A hostname starting with "[", "{[" or "\[" uses the IPv6 canonicalizer, which allows brackets
  // in its fixed text.
  const bool ipv6 =
      hostname.starts_with('[') || hostname.starts_with("{[") || hostname.starts_with("\\[");

  struct Job {
    Component* target;
    std::string input;
    EncodingCallback encode;
    Options options;
  };
  auto run = [](std::vector<Job>& jobs) -> Result<void> {
    // Stops at the first failure. Earlier targets stay set, but `out` is then discarded.
    for (Job& job : jobs) {
      auto compiled = ComponentCompiler::compile(job.input, job.encode, job.options);
      if (!compiled) return make_error(compiled.error());
      *job.target = std::move(*compiled);
    }
    return {};
  };

  UrlPattern out;
  std::vector<Job> jobs;
  jobs.push_back({&out.protocol_, protocol, canonicalize_protocol, pattern::default_options()});
  jobs.push_back(
      {&out.username_, or_any(init.username), canonicalize_userinfo, pattern::default_options()});
  jobs.push_back(
      {&out.password_, or_any(init.password), canonicalize_userinfo, pattern::default_options()});
  jobs.push_back({&out.hostname_, hostname,
                  ipv6 ? EncodingCallback(canonicalize_ipv6_hostname)
                       : EncodingCallback(canonicalize_hostname),
                  pattern::hostname_options()});
  jobs.push_back({&out.port_, port, canonicalize_port, pattern::default_options()});
  // This first batch includes the protocol, which must be compiled before the pathname can be set
  // up.
  if (auto done = run(jobs); !done) return make_error(done.error());

  // The pathname of a special scheme is split into "/" segments; others are opaque.
  bool special = false;
  for (std::string_view scheme : kSpecialSchemes)
    special = special || out.protocol_.matches(scheme);
  jobs.clear();
  if (special) {
    jobs.push_back({&out.pathname_, or_any(init.pathname), canonicalize_pathname,
                    pattern::pathname_options()});
  } else {
    jobs.push_back({&out.pathname_, or_any(init.pathname), canonicalize_opaque_pathname,
                    pattern::default_options()});
  }
  jobs.push_back({&out.search_, search, canonicalize_search, pattern::default_options()});
  jobs.push_back({&out.hash_, hash, canonicalize_hash, pattern::default_options()});
  if (auto done = run(jobs); !done) return make_error(done.error());
  return out;
}

Result<UrlPattern> UrlPattern::from_capability_url(std::string_view url) {
  auto init = parse_constructor_string(url);
  if (!init) return make_error(init.error());
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return create(std::move(*init));
}

bool UrlPattern::matches(const UrlParts& url) const {
  // standard_form returns nothing when the URL is already in the parser's form, which avoids a
  // copy.
  if (const auto standard = standard_form(url)) return matches_standard_form(*standard);
  return matches_standard_form(url);
}

bool UrlPattern::matches_standard_form(const UrlParts& url) const {
  // A missing host or port is compared as "", which is what an empty or default-port component was
  // compiled to.
  return protocol_.matches(url.scheme) && hostname_.matches(url.host.value_or("")) &&
         port_.matches(url.port ? std::to_string(*url.port) : std::string()) &&
         pathname_.matches(url.path) && username_.matches(url.username) &&
         password_.matches(url.password) && search_.matches(url.query) &&
         hash_.matches(url.fragment);
}

bool UrlPattern::matches(std::string_view url) const {
  // A URL that parse_url rejects never matches.
  const auto parts = parse_url(url);
  return parts && matches(*parts);
}

}  // namespace quillet::acl
