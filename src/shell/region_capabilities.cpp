#include <cstdio>
#include <cstdlib>

#include "acl/compiled_capabilities.h"
#include "shell/lib.h"
#include "shell/region_capability_copy.h"
#include "shell/regions.h"

namespace quillet::shell {

// Every built-in region whose URL the hosted origin's capability does not already list gets a
// copy of it, "remote-<id>", for its own URL.
Result<void> add_region_capabilities(AppHandle& app) {
  nlohmann::json capability_template;
  try {
    capability_template = nlohmann::json::parse(acl::remote_capability_json());
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "capabilities/remote.json is valid JSON: %s\n", e.what());
    std::abort();
  }
  for (const std::string& text : region_capability_texts(capability_template, builtin_regions())) {
    if (auto added = app.add_capability(text); !added) return added;
  }
  return {};
}

}  // namespace quillet::shell
