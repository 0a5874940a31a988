/*
 * Checks an unpacked application directory before it may replace the installed one.
 * check_written_whole compares each listed file's size on disk with the size the archive gave it,
 * then fsyncs every file and directory under the root. check_program_version gets the new
 * program's answer from version_answer and compares the version it names. version_answer starts
 * the program through spawn_version with its standard output on a pipe, reads that pipe against a
 * deadline and a stop token, and leaves killing and reaping to Child on every way out.
 * named_version reduces the first line of the answer to a bare version word.
 */
#include "platform/plugins/updater/unpacked_check.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "platform/plugins/updater/manifest.h"
#include "platform/plugins/updater/stopped.h"

namespace quillet::platform::updater {

namespace fs = std::filesystem;

namespace {

// More than any version line; the rest of a longer answer is read and dropped.
constexpr std::size_t kAnswerMaxBytes = 4096;

// The file is opened with O_NOFOLLOW, so a link is never followed, and read-only, since fsync
// needs no write access; callers add O_DIRECTORY for directories. Failing either to open or to
// fsync becomes an error naming the path.
Result<void> flush(const fs::path& path, int flags) {
  UniqueFd fd(open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || fsync(fd.get()) != 0) {
    return make_error("the new application directory could not be written to disk (" +
                      path.string() + "): " + os_error_message(errno));
  }
  return {};
}

// A started program in a process group of its own. Dropping it kills the group and reaps the
// program.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // pid_ is -1 once ended() has reaped the program, so the group is killed and reaped here only
  // while that has not happened. The negative pid signals the whole group, and waitpid is retried
  // on EINTR so that no zombie is left.
  ~Child() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // The exit status once the program has ended; nothing while it runs.
  std::optional<int> ended() {
    siginfo_t info{};
    // Not reaped yet (WNOWAIT): while the program is a zombie its process group cannot be taken
    // by another, so what is left of the group can still be killed by its number.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      // With WNOHANG a running program leaves si_pid at 0; that case and a failed call both count
      // as not ended yet.
      return std::nullopt;
    }
    // Any process that the program left behind in its group is ended here, so none outlives the
    // check.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A death by signal is given as 128 plus the signal number; SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // Positive while the program is unreaped; -1 after ended() reaped it, which turns the destructor
  // into a no-op.
  pid_t pid_;
};

// output is the pipe's write end. The pipe is close-on-exec, but the copy dup2 places on standard
// output is not, so in the program only its standard output holds the pipe.
Result<pid_t> spawn_version(const fs::path& program, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group (so that all of it can be ended), no blocked signals and the usual
  // handling of the signals that this program may ignore or catch.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A group of 0 makes the child's group id equal to its pid, which is what lets Child signal
  // -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  std::string path = program.string();
  std::string flag = "--version";
  // argv needs writable char pointers, so it points into local copies that outlive posix_spawn.
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno. The environment is passed on
  // unchanged.
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return make_error("the new program " + path +
                      " could not be started: " + os_error_message(error));
  }
  return pid;
}

}  // namespace

// lstat makes a link at a listed path fail the check instead of being followed; a file listed with
// 1000 bytes but holding 0 on disk fails too. Each file is flushed right after its size check. The
// walk flushes directories only, skipping links to directories, so nothing outside root is
// flushed.
Result<void> check_written_whole(const fs::path& root, const std::vector<UnpackedFile>& files) {
  for (const auto& file : files) {
    struct stat info {};
    if (lstat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != file.size) {
      return make_error("the unpacked file " + file.path.string() +
                        " does not have the size that the update package gives it");
    }
    if (auto flushed = flush(file.path, 0); !flushed) return flushed;
  }
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      if (auto flushed = flush(it->path(), O_DIRECTORY); !flushed) return flushed;
    }
  }
  // Set by the iterator or by the is_directory and is_symlink tests, either of which ends the
  // walk.
  if (error)
    return make_error("the new application directory could not be read: " + error.message());
  // The root comes last, because the recursive iterator never yields the root itself.
  return flush(root, O_DIRECTORY);
}

Result<std::string> version_answer(const fs::path& program, std::chrono::milliseconds limit,
                                   std::stop_token stop) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return make_error("the new program could not be run: " + os_error_message(errno));
  }
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  auto spawned = spawn_version(program, write_end.get());
  if (!spawned) return make_error(spawned.error());
  Child child(*spawned);
  // The parent's write end must be closed, or read would never return 0 and the answer would never
  // be complete.
  write_end.reset();

  // The deadline is fixed once, so each pass waits only for what is left: with a limit of 15000 ms
  // and 14950 ms gone, poll waits at most 50 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto timed_out = [&] {
    return make_error("the new program " + program.string() + " did not answer --version within " +
                      std::to_string(limit.count()) + " ms");
  };
  std::string answer;
  bool open = true;
  std::optional<int> status;
  // The loop ends only once end of file has been read and the exit status collected, in that
  // order, so status is always set after it.
  while (open || !status) {
    if (stop.stop_requested()) return stopped_error();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return timed_out();
    if (!open) {
      // The answer is complete; the program has yet to end.
      status = child.ended();
      // With no descriptor to wait on, the end is polled every 10 ms until the deadline.
      if (!status) usleep(10'000);
      continue;
    }
    pollfd ready{read_end.get(), POLLIN, 0};
    // Capped at 100 ms, so a stop request is seen within about that time even while the program
    // stays silent.
    const int polled = poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    if (polled < 0 && errno != EINTR) {
      return make_error("the new program's answer could not be read: " + os_error_message(errno));
    }
    // A timeout or EINTR goes round again to recheck the stop request and the deadline.
    if (polled <= 0) continue;
    char buffer[1024];
    const ssize_t got = read(read_end.get(), buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN) {
      return make_error("the new program's answer could not be read: " + os_error_message(errno));
    }
    if (got == 0) open = false;
    // Bytes beyond kAnswerMaxBytes are still read, so the program never blocks on a full pipe;
    // they are only dropped.
    if (got > 0 && answer.size() < kAnswerMaxBytes) {
      answer.append(buffer,
                    std::min(static_cast<std::size_t>(got), kAnswerMaxBytes - answer.size()));
    }
  }
  if (*status != 0) {
    return make_error("the new program " + program.string() + " ended with status " +
                      std::to_string(*status) + " when asked for its version");
  }
  // Without a newline the whole answer is the line.
  return answer.substr(0, answer.find('\n'));
}

// Trailing whitespace is cut and the word after the last remaining whitespace is taken: "quillet
// v1.2.3\r" gives "v1.2.3", then "1.2.3"; "vv2" gives "2". An empty or all-whitespace line gives
// an empty result.
std::string named_version(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\v\f";
  const auto last = line.find_last_not_of(kSpace);
  if (last == std::string_view::npos) return {};
  line = line.substr(0, last + 1);
  const auto space = line.find_last_of(kSpace);
  std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
  while (word.starts_with('v')) word.remove_prefix(1);
  return std::string(word);
}

// An empty named version is refused before comparing, so a silent program is reported as printing
// no version rather than as naming the wrong one.
Result<void> check_program_version(const fs::path& program, std::string_view version,
                                   std::chrono::milliseconds limit, std::stop_token stop) {
  auto answer = version_answer(program, limit, stop);
  if (!answer) return make_error(answer.error());
  const std::string named = named_version(*answer);
  if (named.empty()) {
    return make_error("the new program " + program.string() + " printed no version");
  }
  if (!same_version(named, version)) {
    return make_error("the new program says it is version " + named + ", not the offered " +
                      std::string(version));
  }
  return {};
}

}  // namespace quillet::platform::updater
