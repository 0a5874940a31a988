/*
 * Checks to_base64 against the RFC 4648 test vectors and against libsodium's encoder for the
 * original alphabet with padding.
 */
#include "base/base64.h"

#include <sodium.h>

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Base64, TheVectorsOfRfc4648) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_base64(c.bytes), c.text) << c.bytes;
}

// Every byte value in every position of a group, as libsodium writes it.
TEST(Base64, AgreesWithLibsodiumOnEveryByte) {
  std::string bytes;
  // An odd multiplier walks through all 256 values in each block of 256, and 770 bytes gives
  // lengths 770, 769 and 768, which leave one, two and no padding characters.
  for (int i = 0; i < 3 * 256 + 2; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 255));
  for (std::size_t length : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
    const std::string_view part(bytes.data(), length);
    std::string expected(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(expected.data(), expected.size(),
                      reinterpret_cast<const unsigned char*>(part.data()), length,
                      sodium_base64_VARIANT_ORIGINAL);
    // libsodium's length counts the terminating NUL it writes, so the expected text drops it.
    expected.resize(expected.size() - 1);
    EXPECT_EQ(to_base64(part), expected) << length;
  }
}

}  // namespace
}  // namespace quillet
