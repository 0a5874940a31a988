#include "platform/runtime.h"

#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/runtime_io.h"

namespace quillet::platform {

namespace asio = boost::asio;

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking_threads)
      : io(std::in_place),
        guard(asio::make_work_guard(*io)),
        blocking(std::in_place, blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { io->run(); });
  }

  // Guards `stopped` and the posting of work: nothing is posted once the stop has begun.
  std::mutex mutex;
  bool stopped = false;
  // Destroyed by stop(), which frees the handlers still queued in them.
  std::optional<asio::io_context> io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::optional<asio::thread_pool> blocking;
  std::vector<std::thread> threads;
};

struct RuntimeAccess {
  static asio::io_context& io(Runtime& runtime) { return *runtime.impl_->io; }
};

asio::io_context& runtime_io(Runtime& runtime) {
  return RuntimeAccess::io(runtime);
}

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(workers, blocking_threads)) {}

Runtime::~Runtime() {
  stop();
}

void Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) return;
  asio::post(*impl_->io, std::move(task));
}

void Runtime::post_blocking(std::function<void()> job) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) return;
  asio::post(*impl_->blocking, std::move(job));
}

void Runtime::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->guard.reset();
  impl_->io->stop();
  impl_->blocking->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->threads.clear();
  impl_->blocking->join();
  // No thread runs them now: what is still queued is freed here, with the I/O objects that the
  // queued handlers own.
  impl_->blocking.reset();
  impl_->io.reset();
}

}  // namespace quillet::platform
