/*
 * Parses, orders and prints semantic versions. parse splits the text at the first "+" and then at
 * the first "-" in what remains, reads three dot-separated numbers, and then reads the identifier
 * lists. compare walks major, minor, patch, pre-release and build metadata in turn, using one
 * identifier comparison for both lists. to_string joins the parts with "-" and "+" leads, so any
 * text that parse accepts prints back exactly as written.
 */
#include "context/semver.h"

#include <algorithm>
#include <cstddef>

namespace quillet::semver {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric part of the version core: digits only, no leading zero, fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Empty text, non-digits and leading zeros such as "01" are rejected; "0" on its own passes.
  if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit fits only while value <= (max - digit) / 10: "18446744073709551615"
    // passes, but "18446744073709551616" fails at its last digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits a dot-separated identifier list; every identifier must be non-empty and made of
// [0-9A-Za-z-]. Pre-release numeric identifiers must not have leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    // With no further dot, the identifier runs to the end; an empty identifier, as in "rc..1" or
    // after a trailing dot, fails the next check.
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    // Only all-digit pre-release identifiers lose leading zeros: "01" fails, "0a" passes, and
    // build metadata may keep "01".
    if (pre_release && is_numeric(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

int sign(int v) {
  // Reduces any compare() result to -1, 0 or 1.
  return (v > 0) - (v < 0);
}

int compare_numbers(std::uint64_t a, std::uint64_t b) {
  return (a > b) - (a < b);
}

// Compares two numeric identifiers of any length by value; equal values with different spelling
// (possible only in build metadata, "01" and "1") are then ordered by their text.
int compare_numeric_text(std::string_view a, std::string_view b) {
  // "007" becomes "7", and "000" becomes empty, so every all-zero spelling has the same stripped
  // length.
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view va = strip(a);
  const std::string_view vb = strip(b);
  // After stripping, a longer digit string is the larger value, so identifiers beyond 64 bits
  // compare without overflow: "100" against "99" gives 1.
  if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
  if (const int c = sign(va.compare(vb)); c != 0) return c;
  // Equal values are told apart by their text: "01" against "1" gives -1, because '0' sorts before
  // '1'.
  return sign(a.compare(b));
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a);
  const bool nb = is_numeric(b);
  if (na && nb) return compare_numeric_text(a, b);
  if (na != nb) return na ? -1 : 1;  // numeric identifiers have lower precedence
  return sign(a.compare(b));         // ASCII order
}

int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer one ranks higher: "alpha" orders before
  // "alpha.1".
  return compare_numbers(a.size(), b.size());
}

void append_identifiers(std::string& out, char lead, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The lead goes before the first identifier and dots go between the rest; an empty list writes
    // nothing.
    out += i == 0 ? lead : '.';
    out += ids[i];
  }
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;

  // Build metadata is cut off first, so a "-" inside it ("1.2.3+b-c") is not read as the start of
  // a pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first "-" splits; the pre-release may hold more hyphens: "1.2.3-x-y" gives the
  // pre-release "x-y".
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number =
        parse_number(core.substr(start, last ? std::string_view::npos : dot - start));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    start = dot + 1;
  }

  // A bare "1.2.3-" or "1.2.3+" sets the flag with empty text, which parse_identifiers rejects.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  if (const int c = compare_numbers(a.major, b.major); c != 0) return c;
  if (const int c = compare_numbers(a.minor, b.minor); c != 0) return c;
  if (const int c = compare_numbers(a.patch, b.patch); c != 0) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (const int c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
  // Equal precedence: no build metadata orders before some.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  // Identical build lists give 0, so 0 means the two versions are equal in every part.
  return compare_identifier_lists(a.build, b.build);
}

std::string to_string(const Version& version) {
  // A parsed core never has leading zeros, so std::to_string gives back the written digits.
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  append_identifiers(out, '-', version.pre);
  append_identifiers(out, '+', version.build);
  return out;
}

}  // namespace quillet::semver
