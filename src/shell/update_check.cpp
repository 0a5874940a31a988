#include "platform/plugins/updater/updater_plugin.h"
#include "shell/lib.h"

namespace quillet::shell {

// Once per start: check, then download, verify and install, on the blocking pool. Every outcome
// is dropped; the new version runs from the next start.
void update_check_task(AppHandle app) {
  auto* service = app.plugin<platform::UpdaterPlugin>();
  if (!service) return;
  auto made = service->make_updater(app);
  if (!made) return;
  app.runtime().run_blocking(
      [updater = std::move(*made)]() -> Result<void> {
        auto update = updater.check();
        if (!update || !*update) return {};
        return updater.download_and_install(
            **update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
      },
      [](Result<Result<void>>) {});
}

}  // namespace quillet::shell
