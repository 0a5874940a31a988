// Lets the program's orderly exit end an update in progress cleanly: the exit asks a running
// update to stop (its download and unpacking end, and its temporary directory is removed) or, when
// the short swap has begun, waits for it to finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quillet::platform::updater {

class UpdateLifetime {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool closed = false;
    std::stop_source stop;
  };

 public:
  // Held by a running update job for as long as it runs.
  class Ticket {
   public:
    explicit Ticket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();
    std::stop_token stop_token() const { return shared_->stop.get_token(); }

   private:
    std::shared_ptr<Shared> shared_;
  };

  // A ticket for a new update job; none once the exit has begun.
  std::optional<Ticket> begin();

  // Asks every running job to stop, refuses new ones, and waits until the running ones have
  // ended, at most `limit`. True when none runs any more.
  bool stop_and_wait(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quillet::platform::updater
