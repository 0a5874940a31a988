#include "platform/plugins/single_instance/primary.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

namespace quillet::platform::single_instance {

namespace asio = boost::asio;
using asio::local::stream_protocol;

// The accept loop. Owned by its pending handlers; Primary keeps only a weak reference, so the
// loop ends with the io_context or when Primary closes the acceptor.
struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& io, std::function<void(SecondLaunch)> callback)
      : strand(asio::make_strand(io)), acceptor(strand), on_second_instance(std::move(callback)) {}

  void accept_next();

  asio::strand<asio::io_context::executor_type> strand;
  stream_protocol::acceptor acceptor;
  std::function<void(SecondLaunch)> on_second_instance;
  uid_t uid = ::getuid();
};

namespace {

bool peer_is_same_user(stream_protocol::socket& socket, uid_t uid) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return false;
  }
  return length == sizeof(credentials) && credentials.uid == uid;
}

// One later launch: read the frame, answer with the ack, then pass the launch on.
struct Session : std::enable_shared_from_this<Session> {
  Session(stream_protocol::socket s, std::shared_ptr<Listener> l)
      : socket(std::move(s)), listener(std::move(l)) {}

  void start() {
    if (!peer_is_same_user(socket, listener->uid)) return;  // dropped: the socket closes
    asio::async_read(socket, asio::buffer(prefix),
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                       if (!ec) self->read_body();
                     });
  }

  void read_body() {
    const auto length = frame_body_length(prefix);
    if (length == 0 || length > kMaxLaunchMessageBytes) return;
    body.resize(length);
    asio::async_read(socket, asio::buffer(body),
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                       if (!ec) self->acknowledge();
                     });
  }

  void acknowledge() {
    auto decoded = decode_launch_body(body);
    if (!decoded) return;
    launch = std::move(*decoded);
    asio::async_write(socket, asio::buffer(&kLaunchAck, 1),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (!ec) self->deliver();
                      });
  }

  void deliver() {
    boost::system::error_code ignored;
    socket.close(ignored);
    try {
      listener->on_second_instance(std::move(launch));
    } catch (...) {
      // A failing callback must not end the listener.
    }
  }

  stream_protocol::socket socket;
  std::shared_ptr<Listener> listener;
  std::array<unsigned char, 4> prefix{};
  std::string body;
  SecondLaunch launch;
};

}  // namespace

void Listener::accept_next() {
  acceptor.async_accept(asio::bind_executor(
      strand,
      [self = shared_from_this()](boost::system::error_code ec, stream_protocol::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        if (!ec) std::make_shared<Session>(std::move(socket), self)->start();
        self->accept_next();
      }));
}

Primary::Primary(UniqueFd listening, std::filesystem::path socket_path)
    : listening_(std::move(listening)), socket_path_(std::move(socket_path)) {
  struct stat st {};
  if (::stat(socket_path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
}

Primary::Primary(Primary&& other) noexcept
    : listening_(std::move(other.listening_)),
      socket_path_(std::exchange(other.socket_path_, {})),
      socket_dev_(other.socket_dev_),
      socket_ino_(other.socket_ino_),
      listener_(std::exchange(other.listener_, {})) {}

Primary& Primary::operator=(Primary&& other) noexcept {
  if (this != &other) {
    release();
    listening_ = std::move(other.listening_);
    socket_path_ = std::exchange(other.socket_path_, {});
    socket_dev_ = other.socket_dev_;
    socket_ino_ = other.socket_ino_;
    listener_ = std::exchange(other.listener_, {});
  }
  return *this;
}

Primary::~Primary() {
  release();
}

void Primary::release() {
  if (!socket_path_.empty()) {
    // Only remove the file this copy bound; another copy may have replaced it since.
    struct stat st {};
    if (::stat(socket_path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ &&
        st.st_ino == socket_ino_) {
      ::unlink(socket_path_.c_str());
    }
    socket_path_.clear();
  }
  if (auto listener = listener_.lock()) {
    asio::post(listener->strand, [listener] {
      boost::system::error_code ignored;
      listener->acceptor.close(ignored);
    });
  }
  listener_.reset();
  listening_.reset();
}

void Primary::listen(asio::io_context& io, std::function<void(SecondLaunch)> on_second_instance) {
  if (!listening_.valid()) return;
  auto listener = std::make_shared<Listener>(io, std::move(on_second_instance));
  boost::system::error_code ec;
  listener->acceptor.assign(stream_protocol(), listening_.get(), ec);
  if (ec) return;
  listening_.release();
  listener_ = listener;
  asio::post(listener->strand, [listener] { listener->accept_next(); });
}

}  // namespace quillet::platform::single_instance
