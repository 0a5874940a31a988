// The async task runtime: a few worker threads running tasks (C++20 coroutines on Boost.Asio)
// and a separate pool for blocking jobs, so a slow connect never holds up a worker.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/result.h"

namespace quillet::platform {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Starts a task on a worker thread; nobody waits for it.
  void spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }
  void spawn(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(io_, std::move(task), boost::asio::detached);
  }

  // Runs a blocking job on the blocking pool and waits for it without holding the worker.
  // A job that throws ends without a result: the failure's description comes back instead.
  template <class F>
  boost::asio::awaitable<Result<std::invoke_result_t<F>>> run_blocking(F job) {
    using R = std::invoke_result_t<F>;
    try {
      // Asio wants a default-constructible result, which Result<R> is not.
      std::optional<R> value = co_await boost::asio::co_spawn(
          blocking_,
          [job = std::move(job)]() mutable -> boost::asio::awaitable<std::optional<R>> {
            co_return std::optional<R>(job());
          },
          boost::asio::use_awaitable);
      co_return Result<R>(std::move(*value));
    } catch (const std::exception& e) {
      co_return Result<R>(make_error(std::string("blocking job failed: ") + e.what()));
    }
  }

  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace quillet::platform
