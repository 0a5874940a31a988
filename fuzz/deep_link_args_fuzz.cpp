// The deep-link service's intake of launch arguments (from the command line or a second launch):
// the input is the argument list, NUL-separated; only links of the configured schemes come out,
// scheme in lower case, and a second pass over the links gives them unchanged.
#include "fuzz_support.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  for (auto field : fuzz::split(fuzz::as_text(data, size), std::string_view("\0", 1))) {
    args.emplace_back(field);
  }
  static const std::vector<std::string> schemes{"quillet", "quillet-dev"};
  const auto links = platform::DeepLinkPlugin::links_in(args, schemes);
  fuzz::require(links.size() + 1 <= args.size() || links.empty(), "at most one link per argument");
  for (const auto& link : links) {
    fuzz::require(link.starts_with("quillet:") || link.starts_with("quillet-dev:"),
                  "only links of the configured schemes");
  }
  std::vector<std::string> again{"quillet-desktop"};
  again.insert(again.end(), links.begin(), links.end());
  fuzz::require(platform::DeepLinkPlugin::links_in(again, schemes) == links,
                "a link taken once is taken again unchanged");
  return 0;
}
