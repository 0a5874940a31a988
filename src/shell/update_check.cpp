#include "platform/plugins/updater/updater_plugin.h"
#include "shell/lib.h"

namespace quillet::shell {

// Once per start: check, then download, verify and install. Every outcome is dropped; the new
// version runs from the next start.
boost::asio::awaitable<void> update_check_task(AppHandle app) {
  auto* service = app.plugin<platform::UpdaterPlugin>();
  if (!service) co_return;
  auto made = service->make_updater(app);
  if (!made) co_return;
  auto updater = std::make_shared<updater::Updater>(std::move(*made));
  auto checked = co_await app.runtime().run_blocking([updater] { return updater->check(); });
  if (!checked || !*checked || !**checked) co_return;
  updater::Update update = ***checked;
  co_await app.runtime().run_blocking([updater, update] {
    return updater->download_and_install(update, [](std::size_t, std::optional<std::uint64_t>) {},
                                         [] {});
  });
}

}  // namespace quillet::shell
