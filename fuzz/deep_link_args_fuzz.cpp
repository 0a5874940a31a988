// The launch arguments (from the command line or a second launch): the input is the argument
// list, NUL-separated. The deep-link service takes only links of the configured schemes, scheme
// in lower case, and a second pass over the links gives them unchanged; the entry's reading of
// options names only arguments that begin with "-" and are none of the program's own.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "shell/launch_args.h"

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

  const auto unknown = shell::unknown_options(args);
  for (const auto& option : unknown) {
    fuzz::require(option.size() > 1 && option[0] == '-', "an unknown option begins with -");
    fuzz::require(option != shell::kAutostartFlag && option != shell::kVersionFlag &&
                      option != shell::kHelpFlag,
                  "the program's own options are known");
    fuzz::require(std::find(links.begin(), links.end(), option) == links.end(),
                  "a link is no option");
  }
  fuzz::require(unknown.size() + 1 <= args.size() || unknown.empty(), "one name per argument");
  const auto info = shell::info_request(args);
  fuzz::require(
      info == shell::InfoRequest::None ||
          std::count(args.begin() + 1, args.end(),
                     std::string(info == shell::InfoRequest::Help ? shell::kHelpFlag
                                                                  : shell::kVersionFlag)) > 0,
      "--help and --version are answered only when given");
  return 0;
}
