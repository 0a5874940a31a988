// The first copy of the program: it holds the listening socket and takes later launches.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "base/unique_fd.h"
#include "platform/plugins/single_instance/launch_message.h"

namespace quillet::platform::single_instance {

struct Listener;

class Primary {
 public:
  // Takes a socket that is already bound to `socket_path` and listening.
  Primary(UniqueFd listening, std::filesystem::path socket_path);
  Primary(Primary&&) noexcept;
  Primary& operator=(Primary&&) noexcept;
  Primary(const Primary&) = delete;
  Primary& operator=(const Primary&) = delete;
  // Removes the socket file (when it is still the one this copy bound) and stops listening.
  ~Primary();

  // Accepts later launches as a task on `io`; `on_second_instance` runs on a thread that runs
  // `io`. A peer whose uid differs from ours, or whose message is malformed, is dropped unread.
  // Call once; later calls do nothing.
  void listen(boost::asio::io_context& io, std::function<void(SecondLaunch)> on_second_instance);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  void release();

  UniqueFd listening_;
  std::filesystem::path socket_path_;
  dev_t socket_dev_ = 0;
  ino_t socket_ino_ = 0;
  std::weak_ptr<Listener> listener_;
};

}  // namespace quillet::platform::single_instance
