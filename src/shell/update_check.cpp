#include <memory>

#include "platform/plugins/updater/install.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "shell/lib.h"

namespace quillet::shell {

// Once per start: check, then download, verify and install, on the blocking pool. Every outcome
// is dropped; the new version runs from the next start. A copy that cannot replace itself (a
// development build, a shared prefix such as /usr) asks the update service nothing. Before the
// check, what an interrupted update left beside the application directory is repaired. The
// orderly exit stops the job through its ticket.
void update_check_task(AppHandle app) {
  auto* service = app.plugin<platform::UpdaterPlugin>();
  if (!service) return;
  auto made = service->make_updater(app);
  if (!made) return;
  auto ticket = service->begin_update();
  if (!ticket) return;
  app.runtime().run_blocking(
      [updater = std::move(*made),
       ticket = std::make_shared<platform::updater::UpdateLifetime::Ticket>(
           std::move(*ticket))]() mutable -> Result<void> {
        const std::stop_token stop = ticket->stop_token();
        auto outcome = [&]() -> Result<void> {
          auto installation = updater.installation();
          if (!installation) return make_error(installation.error());
          (void)platform::updater::repair_interrupted_install(*installation);
          auto update = updater.check(stop);
          if (!update || !*update) return {};
          return updater.download_and_install(
              **update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, stop);
        }();
        ticket.reset();  // the job has ended: a waiting exit may go on
        return outcome;
      },
      [](Result<Result<void>>) {});
}

}  // namespace quillet::shell
