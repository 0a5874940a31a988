// minisign public keys and signatures as the updater verifies them. The input holds the key file,
// the signature file, the signed data and the offered version, separated by two NUL bytes; the
// key and signature files are given to the verifier in base64, as the update service sends them.
// A first byte of '\x01' hands the first two fields over as they stand instead.
#include <sodium.h>

#include "fuzz_support.h"
#include "platform/plugins/updater/minisign.h"

using namespace quillet;

namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const bool raw = text.starts_with('\x01');
  if (raw) text.remove_prefix(1);
  auto fields = fuzz::split(text, std::string_view("\0\0", 2));
  fields.resize(4);
  const std::string key = raw ? std::string(fields[0]) : base64(fields[0]);
  const std::string signature = raw ? std::string(fields[1]) : base64(fields[1]);

  const auto verified = platform::updater::verify_signature(key, signature, fields[2], fields[3]);
  if (!verified) {
    fuzz::require(!verified.error().empty(), "a refusal says why");
    return 0;
  }
  const std::string changed = std::string(fields[2]) + "\n";
  fuzz::require(!platform::updater::verify_signature(key, signature, changed, fields[3]),
                "a signature holds for its data only");
  return 0;
}
