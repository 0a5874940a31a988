// The async task runtime: a few worker threads running tasks on Boost.Asio
// and a separate pool for blocking jobs, so a slow connect never holds up a worker.
// (Tasks are plain callbacks: GCC 12 miscompiles temporaries and lambda parameters in coroutines.)
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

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

  // Runs a blocking job on the blocking pool, then hands its outcome to done, on the same
  // blocking thread as soon as the job ends (no hop back to a worker); the workers are free
  // meanwhile. A job that throws ends without a result: done gets the failure's description
  // instead. done should be short: it holds a blocking thread.
  template <class F, class Done>
  void run_blocking(F job, Done done) {
    using R = std::invoke_result_t<F>;
    boost::asio::post(blocking_, [job = std::move(job), done = std::move(done)]() mutable {
      std::optional<Result<R>> out;
      try {
        out.emplace(job());
      } catch (const std::exception& e) {
        out.emplace(make_error(std::string("blocking job failed: ") + e.what()));
      }
      done(std::move(*out));
    });
  }

  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace quillet::platform
