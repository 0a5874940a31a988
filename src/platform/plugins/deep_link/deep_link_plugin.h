// The deep-link service: reports the links of the application's URL schemes that came with the
// launch, and announces every later one (from a second start) as "deep-link://new-url".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace quillet::platform {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  Result<void> initialize(AppHandle& app) override;

  // The links of the current launch (or of the last delivery); none when there were none.
  Result<std::optional<std::vector<std::string>>> get_current() const;

  // The links of the configured schemes among args (the program name, args[0], excluded): every
  // argument that begins with one of the schemes (in any letter case) and ":", whatever follows.
  // The scheme is written in lower case, the rest passed on byte for byte. An argument that is
  // not UTF-8 is left out, since links reach pages as JSON text.
  static std::vector<std::string> links_in(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes);

 private:
  void deliver(AppHandle& app, const std::vector<std::string>& args);

  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace quillet::platform
