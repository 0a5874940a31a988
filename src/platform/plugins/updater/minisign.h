// Verification of minisign signatures (Ed25519; legacy and BLAKE2b-512 pre-hashed modes).
#pragma once

#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

// Verifies `data` against `signature_b64` (base64 text of a minisign signature file) with
// `pubkey_b64` (base64 text of a minisign public-key file): matching key ids, the signature over
// the data (or over its BLAKE2b-512 hash), and the global signature over the signature and its
// trusted comment. When a tab-separated field of the trusted comment starts with "version:", its
// value (leading "v" removed) must be `expected_version`.
Result<void> verify_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                              std::string_view data, std::string_view expected_version);

}  // namespace quillet::platform::updater
