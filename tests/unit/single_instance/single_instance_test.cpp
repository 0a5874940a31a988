// The guard end to end: real processes of single_instance_probe sharing one runtime directory.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "base/unique_fd.h"
#include "launch_line.h"
#include "platform/plugins/single_instance/single_instance.h"

#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
namespace si = quillet::platform::single_instance;
using quillet::UniqueFd;

namespace {

// A running probe with its standard output on a pipe.
class Probe {
 public:
  Probe(pid_t pid, int out) : pid_(pid), out_(out) {}
  Probe(Probe&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  Probe(const Probe&) = delete;
  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line of output, without its newline; empty at end of output.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Exit status (or 128 + signal).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void kill_hard() { ::kill(pid_, SIGKILL); }
  void signal(int sig) { ::kill(pid_, sig); }

  // User and system CPU time consumed so far, in seconds.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_;
  int out_;
};

class SingleInstance : public ::testing::Test {
 protected:
  std::vector<std::string> probe_args(int expected, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {SINGLE_INSTANCE_PROBE, std::to_string(expected)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Starts the probe with `args` in `cwd`, optionally as another user. The probe waits until
  // `gate` (the read end of a pipe) reaches its end; without a gate it goes at once.
  Probe start(const std::vector<std::string>& args, const fs::path& cwd, uid_t as_uid = 0,
              gid_t as_gid = 0, int gate = -1, rlim_t fd_limit = 0,
              std::vector<std::string> extra_env = {}) const {
    // Our environment with the runtime folder and then `extra_env` set over it.
    extra_env.insert(extra_env.begin(), "XDG_RUNTIME_DIR=" + runtime_.string());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& set : extra_env) {
      std::erase_if(env, [&](const std::string& entry) {
        return entry.substr(0, entry.find('=') + 1) == set.substr(0, set.find('=') + 1);
      });
      env.push_back(set);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    const int input = gate >= 0 ? gate : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(input, STDIN_FILENO);
      ::dup2(fds[1], STDOUT_FILENO);
      if (::chdir(cwd.c_str()) != 0) ::_exit(120);
      const rlimit limit{fd_limit, fd_limit};
      if (fd_limit != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(123);
      if (as_uid != 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(as_gid) != 0 || ::setuid(as_uid) != 0)) {
        ::_exit(121);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(122);
    }
    ::close(fds[1]);
    if (gate < 0) ::close(input);
    return Probe(pid, fds[0]);
  }

  quillet::testing::TempDir runtime_dir_;
  quillet::testing::TempDir work_dir_;
  const fs::path runtime_ = runtime_dir_.path();
  const fs::path work_ = work_dir_.path();
};

TEST_F(SingleInstance, SecondStartHandsArgsAndCwdToTheFirstAndExitsZero) {
  Probe first = start(probe_args(1), runtime_);
  ASSERT_EQ(first.read_line(), "primary");

  const auto second_args = probe_args(1, {"quillet://open?id=7", "--flag"});
  Probe second = start(second_args, work_);
  EXPECT_EQ(second.read_line(), "handed-over");
  EXPECT_EQ(second.wait(), 0);

  EXPECT_EQ(first.read_line(), launch_line(work_, second_args));
  EXPECT_EQ(first.wait(), 0);
  // The primary removes its socket when it ends.
  EXPECT_FALSE(fs::exists(runtime_ / "quillet-test.sock"));
}

TEST_F(SingleInstance, NonUtf8ArgumentsAndDirectoryArriveUnchanged) {
  const fs::path odd_dir = work_ / "dir-\xff\xfe-\xc3\x28";
  fs::create_directory(odd_dir);
  Probe first = start(probe_args(1), runtime_);
  ASSERT_EQ(first.read_line(), "primary");

  const auto second_args = probe_args(1, {"\xff", "", "caf\xe9", std::string("\xc3\x28 x")});
  Probe second = start(second_args, odd_dir);
  EXPECT_EQ(second.read_line(), "handed-over");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.read_line(), launch_line(odd_dir, second_args));
  EXPECT_EQ(first.wait(), 0);
}

TEST_F(SingleInstance, SocketLeftByAKilledPrimaryDoesNotBlockTheNextStart) {
  {
    Probe crashed = start(probe_args(100), runtime_);
    ASSERT_EQ(crashed.read_line(), "primary");
    crashed.kill_hard();
    EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(fs::symlink_status(runtime_ / "quillet-test.sock")));

  Probe next = start(probe_args(1), runtime_);
  ASSERT_EQ(next.read_line(), "primary");
  const auto third_args = probe_args(1, {"third"});
  Probe third = start(third_args, work_);
  EXPECT_EQ(third.read_line(), "handed-over");
  EXPECT_EQ(third.wait(), 0);
  EXPECT_EQ(next.read_line(), launch_line(work_, third_args));
  EXPECT_EQ(next.wait(), 0);
}

TEST_F(SingleInstance, TenSimultaneousStartsLeaveOnePrimaryThatGetsTheOtherNine) {
  constexpr int kStarts = 10;
  std::vector<Probe> probes;
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < kStarts; ++i)
    args.push_back(probe_args(kStarts - 1, {"n=" + std::to_string(i)}));
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  for (int i = 0; i < kStarts; ++i) probes.push_back(start(args[i], work_, 0, 0, gate[0]));
  ::close(gate[0]);
  ::close(gate[1]);  // all ten go at once

  std::vector<int> primaries, handed;
  for (int i = 0; i < kStarts; ++i) {
    const std::string first_line = probes[i].read_line();
    if (first_line == "primary") {
      primaries.push_back(i);
    } else {
      EXPECT_EQ(first_line, "handed-over") << "start " << i;
      EXPECT_EQ(probes[i].wait(), 0) << "start " << i;
      if (first_line == "handed-over") handed.push_back(i);
    }
  }
  // Stop here on a wrong count: the primary would wait for launches that never come.
  ASSERT_EQ(primaries.size(), 1u);
  ASSERT_EQ(handed.size(), static_cast<std::size_t>(kStarts - 1));

  Probe& primary = probes[primaries.front()];
  std::set<std::string> expected, delivered;
  for (int i : handed) expected.insert(launch_line(work_, args[i]));
  for (int i = 0; i < kStarts - 1; ++i) delivered.insert(primary.read_line());
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(primary.wait(), 0);
}

// A connection to the primary's socket, made without the guard: what a flooding peer does.
int connect_raw(const fs::path& path);

// A process of another user (nobody) with the guard's files in `dir`: it holds the lock file
// `<name>.lock` and listens on `<name>.sock`, each when asked, and counts what its listener
// receives until stop().
class Stranger {
 public:
  Stranger(const fs::path& dir, const std::string& name, bool listen, bool lock) {
    int control[2], report[2];
    if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) ADD_FAILURE();
    const passwd* nobody = ::getpwnam("nobody");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(control[1]);
      ::close(report[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0) {
        ::_exit(121);
      }
      ::_exit(run(dir, name, listen, lock, control[0], report[1]));
    }
    ::close(control[0]);
    ::close(report[1]);
    control_ = control[1];
    report_ = report[0];
    ready_ = read_report() == "ready";
  }
  Stranger(const Stranger&) = delete;
  ~Stranger() {
    if (pid_ > 0) stop();
  }

  bool ready() const { return ready_; }

  // Ends the stranger: "connections=<n> bytes=<n>", what its listener received.
  std::string stop() {
    ::close(control_);
    std::string received = read_report();
    ::close(report_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return received;
  }

 private:
  std::string read_report() {
    std::string line;
    char c;
    while (::read(report_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  static int run(const fs::path& dir, const std::string& name, bool listen, bool lock, int control,
                 int report) {
    auto say = [report](const std::string& line) {
      return ::write(report, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    UniqueFd lock_file, listener;
    if (lock) {
      lock_file.reset(::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
      if (!lock_file.valid() || ::flock(lock_file.get(), LOCK_EX) != 0) return 2;
    }
    if (listen) {
      listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, (dir / (name + ".sock")).c_str(),
                   sizeof(address.sun_path) - 1);
      if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
          ::chmod(address.sun_path, 0777) != 0 || ::listen(listener.get(), 16) != 0) {
        return 3;
      }
    }
    if (!say("ready\n")) return 4;
    // Reads every connection until the test stops it; a peer that hung up is read to its end.
    std::vector<UniqueFd> peers;
    std::size_t connections = 0, bytes = 0;
    for (;;) {
      std::vector<pollfd> fds{{control, POLLIN, 0}};
      if (listener.valid()) fds.push_back({listener.get(), POLLIN, 0});
      const std::size_t first_peer = fds.size();
      for (const auto& peer : peers) fds.push_back({peer.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) return 5;
      if (fds[0].revents != 0) break;  // stop()
      if (listener.valid() && fds[1].revents != 0) {
        peers.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ++connections;
      }
      std::vector<int> ended;
      for (std::size_t i = first_peer; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) bytes += static_cast<std::size_t>(n);
        if (n <= 0) ended.push_back(fds[i].fd);
      }
      std::erase_if(peers, [&](const UniqueFd& peer) {
        return std::find(ended.begin(), ended.end(), peer.get()) != ended.end();
      });
    }
    return say("connections=" + std::to_string(connections) + " bytes=" + std::to_string(bytes) +
               "\n")
               ? 0
               : 6;
  }

  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
  bool ready_ = false;
};

// A connection of another user is dropped unread: it gets no answer, and the next launch of our
// own user is the first one the primary reports.
TEST_F(SingleInstance, PeerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Probe first = start(probe_args(1), runtime_);
  ASSERT_EQ(first.read_line(), "primary");
  // Let the other user reach the socket, so that only the credential check stands in its way.
  fs::permissions(runtime_, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(runtime_ / "quillet-test.sock", fs::perms::all, fs::perm_options::replace);

  const auto frame = si::encode_launch_frame(si::SecondLaunch{{"from-nobody"}, "/"});
  ASSERT_TRUE(frame);
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(121);
    }
    UniqueFd peer(connect_raw(runtime_ / "quillet-test.sock"));
    if (!peer.valid()) ::_exit(122);
    const timeval limit{30, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    (void)::send(peer.get(), frame->data(), frame->size(), MSG_NOSIGNAL);
    // Hung up without an answer: the end of the stream, or a reset when the primary closed
    // before it had read what was sent.
    char answer = 0;
    const ssize_t got = ::recv(peer.get(), &answer, 1, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 123);
  }
  int status = 0;
  ::waitpid(stranger, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const auto own_args = probe_args(1, {"from-owner"});
  Probe own = start(own_args, work_);
  EXPECT_EQ(own.read_line(), "handed-over");
  EXPECT_EQ(own.wait(), 0);
  EXPECT_EQ(first.read_line(), launch_line(work_, own_args));
  EXPECT_EQ(first.wait(), 0);
}

// Another user's socket or lock file where a start looks first: the start trusts neither, sends
// nothing and waits for nothing, and goes on as the first copy in its private folder under the
// temporary directory, where the next start finds it.
TEST_F(SingleInstance, AnotherUsersSocketOrLockIsNeitherSentToNorWaitedOn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  const struct {
    const char* name;
    fs::perms mode;  // of the runtime folder, once the stranger has made its files
    bool listen;
    bool lock;
    const char* received;  // what the stranger's listener got
  } cases[] = {
      {"a folder open to everyone, with both", fs::perms::all | fs::perms::sticky_bit, true, true,
       "connections=0 bytes=0"},
      // Each start connects, finds the listener is not ours, and hangs up without a word.
      {"our own folder with another user's socket", fs::perms::owner_all, true, false,
       "connections=2 bytes=0"},
      {"our own folder with another user's lock held", fs::perms::owner_all, false, true,
       "connections=0 bytes=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillet::testing::TempDir runtime, temp;
    fs::permissions(runtime.path(), fs::perms::all | fs::perms::sticky_bit,
                    fs::perm_options::replace);
    Stranger stranger(runtime.path(), "quillet-test", c.listen, c.lock);
    ASSERT_TRUE(stranger.ready());
    fs::permissions(runtime.path(), c.mode, fs::perm_options::replace);
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                       "TMPDIR=" + temp.path().string()};

    Probe first = start(probe_args(1), work_, 0, 0, -1, 0, env);
    ASSERT_EQ(first.read_line(), "primary");
    EXPECT_TRUE(fs::exists(temp.path() / "quillet-0" / "quillet-test.sock"));
    const auto second_args = probe_args(1, {"quillet://second"});
    Probe second = start(second_args, work_, 0, 0, -1, 0, env);
    EXPECT_EQ(second.read_line(), "handed-over");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.read_line(), launch_line(work_, second_args));
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(stranger.stop(), c.received);
  }
}

// A peer that stops short of a whole message is hung up on: the primary does not wait for it
// forever. (The 30-second receive limit only keeps a broken primary from hanging the test.)
TEST_F(SingleInstance, PeerThatSendsTooLittleIsHungUpOn) {
  const struct {
    const char* name;
    std::string sent;
  } cases[] = {
      {"nothing", ""},
      {"part of the prefix", std::string("\0\0", 2)},
      {"part of the body", std::string("\0\0\0\x0a{\"ar", 8)},
  };
  Probe first = start(probe_args(1), runtime_);
  ASSERT_EQ(first.read_line(), "primary");
  std::vector<UniqueFd> peers;  // all at once, so that their deadlines run together
  for (const auto& c : cases) {
    peers.emplace_back(connect_raw(runtime_ / "quillet-test.sock"));
    ASSERT_TRUE(peers.back().valid()) << c.name;
    const timeval limit{30, 0};
    ::setsockopt(peers.back().get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ASSERT_EQ(::send(peers.back().get(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.sent.size()))
        << c.name;
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    char byte = 0;
    EXPECT_EQ(::recv(peers[i].get(), &byte, 1, 0), 0)
        << cases[i].name << ": " << std::strerror(errno);
  }
  const auto real_args = probe_args(1, {"after"});
  Probe real = start(real_args, work_);
  EXPECT_EQ(real.read_line(), "handed-over");
  EXPECT_EQ(real.wait(), 0);
  EXPECT_EQ(first.read_line(), launch_line(work_, real_args));
  EXPECT_EQ(first.wait(), 0);
}

int connect_raw(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Peers of our own user that send nothing, or only a prefix announcing the largest message, while
// the primary is short of descriptors: either its own connections hold them all (a low limit), or
// something else in the process does until the test lets them go. The primary takes a real later
// launch all the same, and consumes little CPU while the flood waits (a spinning accept loop
// burns two threads' worth).
TEST_F(SingleInstance, FloodOfSilentPeersNeitherSpinsNorBlocksARealLaunch) {
  constexpr int kIdlePeers = 300;
  constexpr int kAnnouncingPeers = 50;
  constexpr double kCpuBudgetSeconds = 0.5;
  const struct {
    const char* name;
    rlim_t fd_limit;
    bool exhaust;
  } cases[] = {
      {"connections fill a low limit", 24, false},
      {"descriptors held elsewhere", 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env;
    if (c.exhaust) env.push_back("SI_PROBE_EXHAUST_FDS=1");
    Probe first = start(probe_args(1), runtime_, 0, 0, -1, c.fd_limit, env);
    ASSERT_EQ(first.read_line(), "primary");
    if (c.exhaust) {
      ASSERT_EQ(first.read_line(), "exhausted");
    }
    const double cpu_before = first.cpu_seconds();

    std::vector<UniqueFd> peers;
    for (int i = 0; i < kIdlePeers + kAnnouncingPeers; ++i) {
      peers.emplace_back(connect_raw(runtime_ / "quillet-test.sock"));
      ASSERT_TRUE(peers.back().valid()) << "peer " << i << ": " << std::strerror(errno);
      if (i >= kIdlePeers) {
        const unsigned char prefix[4] = {0, 0x40, 0, 0};  // 4 MiB
        ASSERT_EQ(::send(peers.back().get(), prefix, 4, MSG_NOSIGNAL), 4);
      }
    }
    // Hold the flood a while; a primary that retries a failed accept at once spins meanwhile.
    ::sleep(2);
    const double cpu_used = first.cpu_seconds() - cpu_before;
    std::printf("%s: %.2f s CPU over the flood\n", c.name, cpu_used);
    EXPECT_LT(cpu_used, kCpuBudgetSeconds);

    if (c.exhaust) first.signal(SIGUSR1);
    const auto real_args = probe_args(1, {"real"});
    Probe real = start(real_args, work_);
    EXPECT_EQ(real.read_line(), "handed-over");
    EXPECT_EQ(real.wait(), 0);
    EXPECT_EQ(first.read_line(), launch_line(work_, real_args));
    EXPECT_EQ(first.wait(), 0);
  }
}

TEST_F(SingleInstance, PrimaryRemovesOnlyItsOwnSocket) {
  const std::vector<std::string> args = {"self"};
  {
    auto acquired = si::acquire_in(runtime_, "in-process", args, "/");
    ASSERT_TRUE(acquired) << acquired.error();
    ASSERT_TRUE(std::holds_alternative<si::Primary>(*acquired));
    EXPECT_TRUE(fs::exists(runtime_ / "in-process.sock"));
  }
  EXPECT_FALSE(fs::exists(runtime_ / "in-process.sock"));

  // A file put in place after the bind belongs to someone else and stays.
  {
    auto acquired = si::acquire_in(runtime_, "in-process", args, "/");
    ASSERT_TRUE(acquired) << acquired.error();
    fs::remove(runtime_ / "in-process.sock");
    std::ofstream(runtime_ / "in-process.sock") << "other";
  }
  EXPECT_TRUE(fs::exists(runtime_ / "in-process.sock"));
}

TEST(SingleInstanceIdentifier, PathLikeIdentifiersAreRefused) {
  const std::vector<std::string> args;
  for (const char* identifier : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(si::acquire_in(fs::temp_directory_path(), identifier, args, "/")) << identifier;
  }
}

}  // namespace
