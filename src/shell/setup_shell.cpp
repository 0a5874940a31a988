#include "base/url.h"
#include "platform/page_service.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "platform/trace.h"
#include "shell/deep_link_rules.h"
#include "shell/launch_args.h"
#include "shell/lib.h"
#include "shell/prefs.h"
#include "shell/regions.h"

namespace quillet::shell {

namespace {

void keep_launch_deep_link(AppHandle& app, ShellState& state) {
  auto* service = app.plugin<platform::DeepLinkPlugin>();
  if (!service) return;
  auto links = service->get_current();
  if (!links || !*links) return;
  // Only stored: the page collects it once the workbench is up.
  if (auto link = first_accepted(**links)) store_pending_deep_link(state, *link);
}

std::vector<std::string> allowed_origins() {
  std::vector<std::string> origins;
  for (const Region& region : builtin_regions()) {
    if (auto origin = url_origin(region.url)) origins.push_back(*origin);
  }
  return origins;
}

}  // namespace

Result<void> setup_shell(AppHandle& app) {
  std::optional<std::filesystem::path> prefs_path;
  Prefs prefs;
  if (auto dir = app.app_config_dir()) {
    prefs_path = *dir / "shell.json";
    remove_interrupted_prefs_writes(*prefs_path);
    prefs = read_prefs_file(*prefs_path);
  }
  app.manage(std::make_shared<ShellState>(prefs_path, prefs));
  auto state = app.try_state<ShellState>();

  if (auto added = add_region_capabilities(app); !added) return added;
  platform::trace_mark("state and capabilities ready");

  // What the application keeps (its listeners, the window's and the tray's callbacks) holds it
  // weakly.
  const platform::WeakAppHandle weak = app.weak();
  keep_launch_deep_link(app, *state);
  app.listen(std::string(platform::kNewUrlEvent), [weak](const platform::Event& e) {
    if (auto app = weak.lock()) deep_link_handler(*app, e);
  });

  platform::WindowSpec window;
  window.label = std::string(kMainWindow);
  window.url = std::string(platform::kLocalPageUrl);
  window.title = "QUILLET";
  window.width = 1280;
  window.height = 820;
  window.min_width = 960;
  window.min_height = 600;
  window.visible = !has_autostart_flag(app.args());
  window.on_navigation = [weak, origins = allowed_origins()](const std::string& url) {
    auto app = weak.lock();
    return app && navigation_policy(*app, url, origins);
  };
  window.on_new_window = [weak](const std::string& url) {
    if (auto app = weak.lock()) new_window_policy(*app, url);
  };
  // The local page goes on to the selected region's workbench once its probe has answered: the
  // connection to it is opened meanwhile. With no region selected the page shows the picker and
  // nothing is contacted.
  if (auto region = resolve_selected_region(*state)) window.preconnect_url = region->url;
  if (auto created = app.create_window(std::move(window)); !created) return created;

  if (auto tray = build_tray(app); !tray) return tray;
  platform::trace_mark("tray built");

  app.runtime().spawn([app] { update_check_task(app); });
  return {};
}

}  // namespace quillet::shell
