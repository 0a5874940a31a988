/*
 * Verifies minisign signatures with libsodium. The public-key file and the signature file each
 * arrive as base64 text that wraps the whole file, so each is decoded twice: once for the file,
 * and once for its base64 key or signature line. verify_signature first checks that the key ids
 * match. It then checks the Ed25519 signature over the data, or over its BLAKE2b-512 hash. Next it
 * checks the global signature that binds the trusted comment. Last, it compares any "version:"
 * field of that comment with the offered version, using same_version from the manifest code.
 */
#include "platform/plugins/updater/minisign.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "platform/plugins/updater/manifest.h"

namespace quillet::platform::updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Reserves three bytes per four characters plus slack; eight characters reserve nine bytes. The
// vector is then shrunk to the decoded length. A null ignore list means any whitespace or invalid
// character makes the decode fail.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::optional<std::string> base64_text(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Splits a file into lines, dropping the line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The second line must decode to 42 bytes: the algorithm bytes "Ed", an 8-byte key id, and the
// 32-byte Ed25519 key. Lines after the second are ignored.
Result<PublicKey> read_public_key(std::string_view pubkey_b64) {
  const auto file = base64_text(pubkey_b64);
  if (!file) return make_error("the public key is not valid base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return make_error("the public key is not a minisign public key file");
  }
  const auto bytes = base64_decode(lines[1]);
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return make_error("the public key is not a minisign Ed25519 key");
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

// Expects the untrusted comment, then a 74-byte line ('E', an algorithm byte, an 8-byte key id,
// and a 64-byte signature), then the trusted comment, then a 64-byte global signature. Any lines
// after these four are ignored.
Result<Signature> read_signature(std::string_view signature_b64) {
  const auto file = base64_text(signature_b64);
  if (!file) return make_error("the signature is not valid base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return make_error("the signature is not a minisign signature file");
  }
  const auto bytes = base64_decode(lines[1]);
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || (*bytes)[0] != 'E') {
    return make_error("the signature is not a minisign Ed25519 signature");
  }
  Signature signature;
  // The second algorithm byte chooses the mode: 'D' means the data is hashed first, and 'd' means
  // the signature covers the raw data.
  if ((*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[1] != 'd') {
    return make_error("the signature uses an unknown minisign algorithm");
  }
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, signature.key_id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, signature.signature.size(),
              signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return make_error("the signature's global signature is malformed");
  }
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// The value of the first tab-separated field that starts with "version:", if any.
std::optional<std::string_view> version_field(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  while (true) {
    const auto end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    if (field.starts_with(kField)) return field.substr(kField.size());
    if (end == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(end + 1);
  }
}

}  // namespace

Result<void> verify_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                              std::string_view data, std::string_view expected_version) {
  // sodium_init returns 1 when libsodium is already initialised, so only a negative result is a
  // failure, and each call may run it again.
  if (sodium_init() < 0) return make_error("the signature library could not be started");
  auto key = read_public_key(pubkey_b64);
  if (!key) return make_error(key.error());
  auto signature = read_signature(signature_b64);
  if (!signature) return make_error(signature.error());
  // A key-id mismatch is reported before any cryptographic check runs.
  if (key->key_id != signature->key_id) {
    return make_error("The signature was created with a different key than the one provided");
  }

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified = -1;
  if (signature->prehashed) {
    // An unkeyed BLAKE2b with the maximum 64-byte output, which is the BLAKE2b-512 digest that the
    // signer signed in prehashed mode.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature->signature.data(), hash.data(), hash.size(),
                                           key->key.data());
  } else {
    verified = crypto_sign_verify_detached(signature->signature.data(), bytes, data.size(),
                                           key->key.data());
  }
  if (verified != 0) return make_error("the package does not match its signature");

  const auto& comment = signature->trusted_comment;
  // The message signed by the global signature is the 64 signature bytes followed directly by the
  // trusted comment text. A 20-character comment gives 84 bytes.
  std::vector<unsigned char> global(signature->signature.size() + comment.size());
  auto comment_start =
      std::copy(signature->signature.begin(), signature->signature.end(), global.begin());
  std::copy(comment.begin(), comment.end(), comment_start);
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0) {
    return make_error("the trusted comment of the signature does not match its global signature");
  }

  // When the comment has no version field, this check is skipped and the signature is accepted on
  // the two checks above.
  if (auto field = version_field(signature->trusted_comment)) {
    std::string_view value = *field;
    while (value.starts_with('v')) value.remove_prefix(1);
    if (!same_version(value, expected_version)) {
      return make_error("the signed version " + std::string(value) +
                        " is not the offered version " + std::string(expected_version));
    }
  }
  return {};
}

}  // namespace quillet::platform::updater
