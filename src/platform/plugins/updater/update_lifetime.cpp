/*
 * A shared count of running update jobs, guarded by one mutex. begin() counts a new Ticket unless
 * the exit has closed the count, each Ticket's destructor uncounts it and wakes waiters, and
 * stop_and_wait() closes, requests a stop and waits for zero.
 */
#include "platform/plugins/updater/update_lifetime.h"

namespace quillet::platform::updater {

UpdateLifetime::Ticket::~Ticket() {
  if (!shared_) return;  // moved from
  {
    std::lock_guard lock(shared_->mutex);
    --shared_->running;
  }
  shared_->ended.notify_all();
}

std::optional<UpdateLifetime::Ticket> UpdateLifetime::begin() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return std::nullopt;
  ++shared_->running;
  return Ticket(shared_);
}

bool UpdateLifetime::stop_and_wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  shared_->stop.request_stop();
  // The predicate guards against spurious wakeups; false means the limit passed with jobs still
  // running.
  return shared_->ended.wait_for(lock, limit, [this] { return shared_->running == 0; });
}

}  // namespace quillet::platform::updater
