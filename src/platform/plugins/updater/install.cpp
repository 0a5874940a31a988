#include "platform/plugins/updater/install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "platform/plugins/updater/disk_space.h"
#include "platform/plugins/updater/stopped.h"
#include "platform/plugins/updater/unpack.h"
#include "platform/plugins/updater/unpacked_check.h"

namespace quillet::platform::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
// Written into the temporary directory once the new application directory is unpacked and
// checked: from then on an interrupted swap may be completed with it.
constexpr const char* kUnpackedMarker = "unpacked";
constexpr const char* kAsideName = "previous";

// Run as root through pkexec with the three paths as its arguments: never built from data.
// Exit 3: nothing changed; 4: the new directory could not be placed, the previous one is back;
// 5: the previous one was left at the aside path.
constexpr const char* kPrivilegedSwap =
    "app=$1 fresh=$2 aside=$3\n"
    "chown -R --reference=\"$app\" -- \"$fresh\" || exit 3\n"
    "mv -T -- \"$app\" \"$aside\" || exit 3\n"
    "if mv -T -- \"$fresh\" \"$app\"; then rm -rf -- \"$aside\"; exit 0; fi\n"
    "mv -T -- \"$aside\" \"$app\" && exit 4\n"
    "exit 5\n";

enum class Outcome { done, needs_privilege, failed };

struct Swap {
  Outcome outcome = Outcome::done;
  std::string message;
};

bool missing_rights(int error) {
  return error == EACCES || error == EPERM;
}

Swap failed(std::string message) {
  return {Outcome::failed, std::move(message)};
}

std::string left_at(const fs::path& aside) {
  return "the previous application directory could not be put back and was left at " +
         aside.string();
}

Swap swap_by_moves(const fs::path& app, const fs::path& fresh, const fs::path& aside) {
  if (std::rename(app.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    if (missing_rights(error)) return {Outcome::needs_privilege, {}};
    return failed("the application directory " + app.string() +
                  " could not be moved aside: " + os_error_message(error));
  }
  if (std::rename(fresh.c_str(), app.c_str()) == 0) return {};
  const int error = errno;
  if (std::rename(aside.c_str(), app.c_str()) != 0) {
    return failed("the new application directory could not be moved into place (" +
                  os_error_message(error) + "); " + left_at(aside));
  }
  if (missing_rights(error)) return {Outcome::needs_privilege, {}};
  return failed("the new application directory could not be moved into place: " +
                os_error_message(error));
}

Swap swap_by_exchange(const fs::path& app, const fs::path& fresh, const fs::path& aside) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, app.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (missing_rights(errno)) return {Outcome::needs_privilege, {}};
  return swap_by_moves(app, fresh, aside);
}

Swap swap_with_privileges(const fs::path& app, const fs::path& fresh, const fs::path& aside,
                          std::stop_token stop) {
  if (access(kPkexec, X_OK) != 0) {
    return failed("administrator rights are needed to replace " + app.string() +
                  ", and pkexec is not available");
  }
  std::vector<std::string> args{kPkexec,          "/bin/sh",    "-c",           kPrivilegedSwap,
                                "quillet-update", app.string(), fresh.string(), aside.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, kPkexec, nullptr, nullptr, argv.data(), environ)) {
    return failed("pkexec could not be started: " + os_error_message(error));
  }
  {
    // A stop request cancels a pending administrator prompt. Once pkexec runs the script as root
    // the signal is refused, and the short script runs to its end. The child is not reaped while
    // the request can still signal it.
    std::stop_callback cancel(stop, [pid] { kill(pid, SIGTERM); });
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) return failed("pkexec could not be awaited: " + os_error_message(errno));
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failed("pkexec could not be awaited: " + os_error_message(errno));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0 && stop.stop_requested()) return failed(std::string(kStoppedText));
  switch (code) {
    case 0:
      return {};
    case 3:
      return failed("the application directory could not be moved aside with administrator rights");
    case 4:
      return failed(
          "the new application directory could not be moved into place with administrator "
          "rights; the previous one was put back");
    case 5:
      return failed("the new application directory could not be moved into place; " +
                    left_at(aside));
    case 126:
    case 127:
      return failed("the administrator authentication was refused or cancelled");
    default:
      return failed("the privileged swap failed with status " + std::to_string(code));
  }
}

// A complete application directory: a real folder holding bin/quillet-desktop.
bool is_whole(const fs::path& dir) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(dir, error)) &&
         fs::is_regular_file(fs::symlink_status(dir / "bin" / kExecutableName, error));
}

// A temporary directory, locked (flock) while this install uses it so that the repair at another
// start leaves it alone, and removed with everything in it when the install ends, unless it holds
// the only whole application directory: a previous directory left aside is first moved back into
// place, and when that fails the temporary directory stays (the repair at the next start, or the
// user, puts it back).
class TempDir {
 public:
  TempDir(fs::path path, UniqueFd lock, fs::path app_dir)
      : path_(std::move(path)), lock_(std::move(lock)), app_dir_(std::move(app_dir)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (!is_whole(app_dir_)) {
      const fs::path aside = path_ / kAsideName;
      if (is_whole(aside)) std::rename(aside.c_str(), app_dir_.c_str());
      if (!is_whole(app_dir_) && (is_whole(aside) || is_whole(path_ / kPackageFolder))) return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  UniqueFd lock_;
  fs::path app_dir_;
};

Result<fs::path> make_temp_dir(const fs::path& parent) {
  std::string name = (parent / (std::string(kTempPrefix) + "XXXXXX")).string();
  if (mkdtemp(name.data()) == nullptr) {
    return make_error("no temporary directory could be made in " + parent.string() + ": " +
                      os_error_message(errno));
  }
  return fs::path(name);
}

// Locks the directory `path` for this process; nothing when another process holds it (or it
// cannot be opened as a directory).
UniqueFd lock_directory(const fs::path& path, bool wait) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  while (flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) return {};
  }
  return fd;
}

// Carries the release archive's marker (a regular file, not a link to one).
bool is_release_archive(const fs::path& dir) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(dir / kReleaseArchiveMarker, error));
}

// Flushes a directory's entries (a rename in it, a new file) to disk; errors are of no
// consequence to the caller.
void flush_directory(const fs::path& dir) {
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

bool parent_writable(const fs::path& app) {
  return access(app.parent_path().c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string_view privileged_swap_script() {
  return kPrivilegedSwap;
}

Result<fs::path> application_directory(const fs::path& executable) {
  std::error_code error;
  const fs::path running =
      executable.empty() ? fs::read_symlink("/proc/self/exe", error) : executable;
  if (error) return make_error("the running executable could not be found: " + error.message());
  const fs::path resolved = fs::canonical(running, error);
  if (error) return make_error("the executable " + running.string() + " could not be resolved");
  const fs::path bin = resolved.parent_path();
  const fs::path app = bin.parent_path();
  if (bin.filename() != "bin" || app == app.root_path() ||
      !fs::is_regular_file(bin / kExecutableName, error)) {
    return make_error("no application directory holds the executable " + resolved.string());
  }
  for (fs::directory_iterator it(bin, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename() != kExecutableName) {
      return make_error(app.string() +
                        " is a shared prefix, not an application directory; the package manager "
                        "updates it");
    }
  }
  if (error) return make_error("the application directory could not be read: " + error.message());
  if (!is_release_archive(app)) {
    return make_error(app.string() + " was not unpacked from the release archive (it holds no " +
                      std::string(kReleaseArchiveMarker) + "); its installer updates it");
  }
  return app;
}

Result<fs::path> replaceable_directory(const fs::path& executable) {
  auto app = application_directory(executable);
  if (!app) return app;
  if (!parent_writable(*app) && access(kPkexec, X_OK) != 0) {
    return make_error("administrator rights are needed to replace " + app->string() +
                      ", and pkexec is not available");
  }
  return app;
}

Result<void> replace_by_moves(const fs::path& app_dir, const fs::path& fresh,
                              const fs::path& aside) {
  const Swap swap = swap_by_moves(app_dir, fresh, aside);
  if (swap.outcome == Outcome::needs_privilege) {
    return make_error("the application directory could not be replaced: permission denied");
  }
  if (swap.outcome == Outcome::failed) return make_error(swap.message);
  return {};
}

fs::path unpack_place(const fs::path& app_dir) {
  if (parent_writable(app_dir)) return app_dir.parent_path();
  std::error_code ignored;
  return fs::temp_directory_path(ignored);
}

Result<void> install_package(std::string_view archive, const fs::path& app_dir,
                             std::string_view version, std::stop_token stop) {
  const fs::path place = unpack_place(app_dir);
  const bool privileged_only = place != app_dir.parent_path();
  auto made = make_temp_dir(place);
  if (!made) return make_error(made.error());
  UniqueFd lock = lock_directory(*made, true);
  std::error_code resolve_error;
  TempDir temp(fs::canonical(*made, resolve_error), std::move(lock), app_dir);
  if (resolve_error) return make_error("the temporary directory could not be resolved");

  // Nothing is written that the file system has no room for: where the package is unpacked, and
  // where a privileged swap moves it when that is elsewhere.
  const auto size = measure_archive(archive);
  if (!size) return make_error(size.error());
  std::vector<fs::path> destinations{place};
  if (privileged_only) destinations.push_back(app_dir.parent_path());
  for (const auto& folder : destinations) {
    const auto room = free_room(folder);
    if (!room) return make_error(room.error());
    const auto needed = room_for_archive(size->file_bytes, size->entries, room->block);
    if (auto enough = require_room(folder, needed); !enough) return enough;
  }

  auto unpacked = unpack_archive(archive, temp.path(), stop);
  if (!unpacked) return make_error(unpacked.error());
  const fs::path fresh = temp.path() / kPackageFolder;
  if (!is_whole(fresh)) {
    return make_error("the update package holds no " + std::string(kPackageFolder) + "/bin/" +
                      std::string(kExecutableName));
  }
  if (!is_release_archive(fresh)) {
    return make_error("the update package is no release archive: it holds no " +
                      std::string(kPackageFolder) + "/" + std::string(kReleaseArchiveMarker));
  }
  if (auto whole = check_written_whole(temp.path(), *unpacked); !whole) return whole;
  if (auto runs = check_program_version(fresh / "bin" / kExecutableName, version,
                                        kVersionAnswerLimit, stop);
      !runs) {
    return runs;
  }
  if (UniqueFd marker(open((temp.path() / kUnpackedMarker).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      !marker.valid() || fsync(marker.get()) != 0) {
    return make_error("the temporary directory could not be written: " + os_error_message(errno));
  }
  flush_directory(temp.path());

  // The last point at which the install stops on request; the swap is short and not cut.
  if (stop.stop_requested()) return stopped_error();
  const fs::path aside = temp.path() / kAsideName;
  Swap swap = privileged_only ? Swap{Outcome::needs_privilege, {}}
                              : swap_by_exchange(app_dir, fresh, aside);
  if (swap.outcome == Outcome::needs_privilege) {
    swap = swap_with_privileges(app_dir, fresh, aside, stop);
  }
  // On failure the temporary directory puts back, or keeps, a previous directory left aside.
  if (swap.outcome == Outcome::failed) return make_error(swap.message);
  flush_directory(app_dir.parent_path());
  // A newer modification time lets the desktop notice the changed application; the outcome is of
  // no consequence.
  utimensat(AT_FDCWD, app_dir.c_str(), nullptr, 0);
  return {};
}

Result<void> repair_interrupted_install(const fs::path& app_dir) {
  const fs::path parent = app_dir.parent_path();
  std::vector<std::pair<fs::path, UniqueFd>> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kTempPrefix)) continue;
    if (!fs::is_directory(fs::symlink_status(it->path(), error))) continue;
    if (UniqueFd lock = lock_directory(it->path(), false); lock.valid()) {
      leftovers.emplace_back(it->path(), std::move(lock));
    }
  }
  if (error)
    return make_error("the folder " + parent.string() + " could not be read: " + error.message());

  // A swap cut between its two moves left no application directory: complete it with a new
  // directory that was fully unpacked, or else put the previous one back.
  if (!fs::exists(fs::symlink_status(app_dir, error))) {
    for (const auto& [temp, lock] : leftovers) {
      const fs::path fresh = temp / kPackageFolder;
      const fs::path aside = temp / kAsideName;
      if (is_whole(fresh) && fs::exists(temp / kUnpackedMarker, error) &&
          std::rename(fresh.c_str(), app_dir.c_str()) == 0) {
        break;
      }
      if (is_whole(aside) && std::rename(aside.c_str(), app_dir.c_str()) == 0) break;
    }
  }
  if (!is_whole(app_dir)) {
    return make_error("no complete application directory could be put back at " + app_dir.string());
  }
  std::string failures;
  for (const auto& [temp, lock] : leftovers) {
    fs::remove_all(temp, error);
    if (error) failures += (failures.empty() ? "" : ", ") + temp.string();
  }
  if (!failures.empty()) return make_error("could not remove " + failures);
  return {};
}

}  // namespace quillet::platform::updater
