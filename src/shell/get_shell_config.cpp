/*
 * Builds the configuration the page asks for: every built-in region with its URL, the selected
 * region id or null, the package version and the language flag read afresh from the environment;
 * default_region is always null.
 */
#include "context/semver.h"
#include "shell/language.h"
#include "shell/lib.h"
#include "shell/regions.h"

namespace quillet::shell {

Result<platform::Json> get_shell_config(AppHandle& app) {
  auto state = app.try_state<ShellState>();
  if (!state) return make_error("state not managed");
  platform::Json regions = platform::Json::array();
  for (const Region& r : builtin_regions()) regions.push_back({{"id", r.id}, {"url", r.url}});
  auto selected = resolve_selected_region(*state);
  platform::Json config;
  config["regions"] = std::move(regions);
  config["region"] = selected ? platform::Json(selected->id) : platform::Json(nullptr);
  config["default_region"] = nullptr;
  config["version"] = semver::to_string(app.context().package.version);
  config["zh"] = is_zh();
  return config;
}

}  // namespace quillet::shell
