// The async task runtime: a few worker threads running tasks on Boost.Asio
// and a separate pool for blocking jobs, so a slow connect never holds up a worker.
// (Tasks are plain callbacks: GCC 12 miscompiles temporaries and lambda parameters in coroutines.)
// Asio stays behind this interface; platform code that needs the workers' io_context includes
// platform/runtime_io.h.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace quillet::platform {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4);
  // Stops the runtime (see stop()).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task on a worker thread; nobody waits for it.
  void spawn(std::function<void()> task);

  // Runs a blocking job on the blocking pool, then hands its outcome to done, on the same
  // blocking thread as soon as the job ends (no hop back to a worker); the workers are free
  // meanwhile. A job that throws ends without a result: done gets the failure's description
  // instead. done should be short: it holds a blocking thread.
  template <class F, class Done>
  void run_blocking(F job, Done done) {
    using R = std::invoke_result_t<F>;
    // Shared, so that a job or answer that can only be moved fits in a std::function.
    auto work = std::make_shared<std::pair<F, Done>>(std::move(job), std::move(done));
    post_blocking([work] {
      std::optional<Result<R>> out;
      try {
        out.emplace(work->first());
      } catch (const std::exception& e) {
        out.emplace(make_error(std::string("blocking job failed: ") + e.what()));
      }
      work->second(std::move(*out));
    });
  }

  // Ends the runtime: tasks and jobs that have not started are dropped (and freed), running ones
  // are waited for, and every thread is joined. Later tasks and jobs are dropped unrun. Call it
  // from none of the runtime's own threads.
  void stop();

 private:
  friend struct RuntimeAccess;
  struct Impl;

  void post_blocking(std::function<void()> job);

  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::platform
