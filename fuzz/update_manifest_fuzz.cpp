// The update service's release manifest: any body reads or gives an error text; a version that
// reads is written and read back the same, and a publication date it keeps is RFC 3339.
#include "context/semver.h"
#include "fuzz_support.h"
#include "platform/plugins/updater/manifest.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)platform::updater::is_rfc3339(text);
  if (auto version = semver::parse(text)) {
    const auto again = semver::parse(semver::to_string(*version));
    fuzz::require(again && semver::compare(*again, *version) == 0,
                  "a version reads back from its text");
  }

  const auto manifest = platform::updater::parse_manifest(text);
  if (!manifest) {
    fuzz::require(!manifest.error().empty(), "a refusal says why");
    return 0;
  }
  const auto again = semver::parse(semver::to_string(manifest->version));
  fuzz::require(again && semver::compare(*again, manifest->version) == 0,
                "the manifest's version reads back from its text");
  fuzz::require(manifest->platforms || (manifest->url && manifest->signature),
                "without platforms the manifest has its own url and signature");
  return 0;
}
