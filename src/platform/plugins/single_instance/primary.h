// The first copy of the program: it holds the listening socket and takes later launches.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "platform/plugins/single_instance/launch_message.h"
#include "platform/plugins/single_instance/listening_socket.h"

namespace quillet::platform::single_instance {

struct Listener;

class Primary {
 public:
  explicit Primary(ListeningSocket socket);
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

  const std::filesystem::path& socket_path() const { return socket_.path(); }

 private:
  void release();

  ListeningSocket socket_;
  std::weak_ptr<Listener> listener_;
};

}  // namespace quillet::platform::single_instance
