/*
 * Looks up an embedded page by its exact path and inflates its Brotli bytes on every lookup,
 * giving nothing for a missing path or a bad stream; the decoder sits in a unique_ptr, so every
 * return path destroys it.
 */
#include "context/page_manifest.h"

#include <brotli/decode.h>

#include <memory>

namespace quillet::context {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::vector<std::uint8_t>& in) {
  DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Output is drained through this 16 KiB stack buffer; a 40 KiB page takes three rounds, the
  // first two ending in NEEDS_MORE_OUTPUT.
  std::uint8_t buffer[16384];
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = in.size();
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // Appended before the result is checked, so the last chunk, written in the same call that
    // reports SUCCESS, is kept.
    out.insert(out.end(), buffer, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends too early
  }
  if (avail_in != 0) return std::nullopt;  // trailing bytes after the stream
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup_page(const PageManifest& manifest,
                                                     std::string_view path) {
  const auto it = manifest.pages.find(path);
  if (it == manifest.pages.end()) return std::nullopt;
  return brotli_decompress(it->second);
}

}  // namespace quillet::context
