// The workers' io_context, for platform code that runs Asio I/O objects on the runtime's workers.
// Only .cpp files include this header: Asio stays out of the application's interface.
#pragma once

#include <boost/asio/io_context.hpp>

#include "platform/runtime.h"

namespace quillet::platform {

// The io_context that the runtime's worker threads run. Handlers still queued when the runtime
// stops are dropped with it.
boost::asio::io_context& runtime_io(Runtime& runtime);

}  // namespace quillet::platform
