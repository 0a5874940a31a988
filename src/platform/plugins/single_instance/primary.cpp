#include "platform/plugins/single_instance/primary.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <string>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "platform/plugins/single_instance/peer_user.h"
#include "platform/plugins/single_instance/single_instance.h"

namespace quillet::platform::single_instance {

namespace asio = boost::asio;
using asio::local::stream_protocol;
using namespace std::chrono_literals;

namespace {

// Connections read at the same time. A further one takes the place of the oldest.
constexpr std::size_t kMaxReading = 16;
// Time a later launch has to send its whole message and take the answer.
constexpr auto kReadDeadline = 3s;
// Largest single read; a message's buffer grows only with what has arrived.
constexpr std::size_t kReadChunk = 64 * 1024;
// Pause after a failed accept (no descriptor left, ...), doubled on each further failure.
constexpr auto kFirstAcceptPause = 50ms;
constexpr auto kLongestAcceptPause = 1000ms;

}  // namespace

struct Session;

// The accept loop and the connections it is reading. Owned by its pending handlers; Primary keeps
// only a weak reference, so the loop ends with the io_context or when Primary closes it. Every
// handler runs on `strand`, which guards `reading` and `pause`.
struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& io, std::function<void(SecondLaunch)> callback)
      : strand(asio::make_strand(io)),
        acceptor(strand),
        retry(strand),
        on_second_instance(std::move(callback)) {}

  void accept_next();
  void accepted(boost::system::error_code ec, stream_protocol::socket socket);
  void pause_accepting();
  void drop_oldest();
  void close();

  asio::strand<asio::io_context::executor_type> strand;
  stream_protocol::acceptor acceptor;
  asio::steady_timer retry;
  std::chrono::milliseconds pause = kFirstAcceptPause;
  std::list<std::weak_ptr<Session>> reading;  // oldest first
  std::function<void(SecondLaunch)> on_second_instance;
  uid_t uid = ::getuid();
};

namespace {

bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

// One later launch: read the frame, answer with the ack, then pass the launch on. A peer that
// sends too little or too slowly is dropped at the deadline.
struct Session : std::enable_shared_from_this<Session> {
  Session(stream_protocol::socket s, std::shared_ptr<Listener> l)
      : socket(std::move(s)), deadline(l->strand), listener(std::move(l)) {}

  void start() {
    if (!peer_is_user(socket.native_handle(), listener->uid)) return;  // dropped: the socket closes
    if (listener->reading.size() >= kMaxReading) listener->drop_oldest();
    slot = listener->reading.insert(listener->reading.end(), weak_from_this());
    registered = true;
    deadline.expires_after(kReadDeadline);
    deadline.async_wait(asio::bind_executor(
        listener->strand, [self = shared_from_this()](boost::system::error_code ec) {
          if (!ec) self->drop();
        }));
    read_more();
  }

  void read_more() {
    chunk.resize(std::min(frame_bytes_missing(frame), kReadChunk));
    socket.async_read_some(
        asio::buffer(chunk),
        asio::bind_executor(listener->strand,
                            [self = shared_from_this()](boost::system::error_code ec,
                                                        std::size_t n) { self->arrived(ec, n); }));
  }

  void arrived(boost::system::error_code ec, std::size_t n) {
    if (done) return;
    if (ec) return drop();
    switch (append_frame_bytes(frame, std::string_view(chunk.data(), n))) {
      case FrameProgress::kIncomplete:
        return read_more();
      case FrameProgress::kInvalid:
        return drop();
      case FrameProgress::kComplete:
        return acknowledge();
    }
  }

  void acknowledge() {
    auto decoded = decode_launch_body(frame_body(frame));
    if (!decoded) return drop();
    launch = std::move(*decoded);
    frame = std::string();
    chunk = std::vector<char>();
    asio::async_write(
        socket, asio::buffer(&kLaunchAck, 1),
        asio::bind_executor(listener->strand,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (self->done) return;
                              if (ec) return self->drop();
                              self->deliver();
                            }));
  }

  void deliver() {
    drop();
    try {
      listener->on_second_instance(std::move(launch));
    } catch (...) {
      // A failing callback must not end the listener.
    }
  }

  // Ends this connection: it leaves the reading list, and pending reads and waits end.
  void drop() {
    if (done) return;
    done = true;
    if (registered) listener->reading.erase(slot);
    boost::system::error_code ignored;
    deadline.cancel();
    socket.close(ignored);
  }

  stream_protocol::socket socket;
  asio::steady_timer deadline;
  std::shared_ptr<Listener> listener;
  std::list<std::weak_ptr<Session>>::iterator slot;
  bool registered = false;
  bool done = false;
  std::string frame;        // the bytes received so far
  std::vector<char> chunk;  // the current read
  SecondLaunch launch;
};

void Listener::accept_next() {
  acceptor.async_accept(asio::bind_executor(
      strand,
      [self = shared_from_this()](boost::system::error_code ec, stream_protocol::socket socket) {
        self->accepted(ec, std::move(socket));
      }));
}

void Listener::accepted(boost::system::error_code ec, stream_protocol::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (!ec) {
    pause = kFirstAcceptPause;
    std::make_shared<Session>(std::move(socket), shared_from_this())->start();
    return accept_next();
  }
  if (out_of_descriptors(ec) && !reading.empty()) {
    // Our own connections hold the descriptors: the oldest gives its place to the waiting one.
    drop_oldest();
    return accept_next();
  }
  pause_accepting();
}

// The failed accept is tried again after a pause, so that a lasting failure does not spin.
void Listener::pause_accepting() {
  retry.expires_after(pause);
  pause = std::min(pause * 2, kLongestAcceptPause);
  retry.async_wait(
      asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
        if (!ec && self->acceptor.is_open()) self->accept_next();
      }));
}

void Listener::drop_oldest() {
  while (!reading.empty()) {
    auto oldest = reading.front().lock();
    if (!oldest) {
      reading.pop_front();
      continue;
    }
    oldest->drop();
    return;
  }
}

void Listener::close() {
  boost::system::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  while (!reading.empty()) drop_oldest();
}

Primary::Primary(ListeningSocket socket) : socket_(std::move(socket)) {}

Primary::Primary(Primary&& other) noexcept
    : socket_(std::move(other.socket_)), listener_(std::exchange(other.listener_, {})) {}

Primary& Primary::operator=(Primary&& other) noexcept {
  if (this != &other) {
    release();
    socket_ = std::move(other.socket_);
    listener_ = std::exchange(other.listener_, {});
  }
  return *this;
}

Primary::~Primary() {
  release();
}

void Primary::release() {
  socket_.remove_file();
  if (auto listener = listener_.lock()) {
    asio::post(listener->strand, [listener] { listener->close(); });
  }
  listener_.reset();
  socket_ = ListeningSocket();
}

void Primary::listen(asio::io_context& io, std::function<void(SecondLaunch)> on_second_instance) {
  if (!socket_.valid()) return;
  auto listener = std::make_shared<Listener>(io, std::move(on_second_instance));
  boost::system::error_code ec;
  UniqueFd fd = socket_.take_fd();
  listener->acceptor.assign(stream_protocol(), fd.get(), ec);
  if (ec) return;
  fd.release();
  listener_ = listener;
  asio::post(listener->strand, [listener] { listener->accept_next(); });
}

// ---- acquiring with the listener -----------------------------------------------------------

namespace {

Result<Acquired> with_listener(Result<AcquiredSocket> acquired) {
  if (!acquired) return make_error(acquired.error());
  if (auto* bound = std::get_if<ListeningSocket>(&*acquired)) {
    return Acquired(std::in_place_type<Primary>, std::move(*bound));
  }
  return Acquired(std::in_place_type<HandedOver>);
}

}  // namespace

Result<Acquired> acquire_in(const std::filesystem::path& dir, std::string_view identifier,
                            std::span<const std::string> args, const std::string& cwd) {
  return with_listener(acquire_socket_in(dir, identifier, args, cwd));
}

Result<Acquired> acquire(std::string_view identifier, std::span<const std::string> args,
                         const std::string& cwd) {
  return with_listener(acquire_socket(identifier, args, cwd));
}

}  // namespace quillet::platform::single_instance
