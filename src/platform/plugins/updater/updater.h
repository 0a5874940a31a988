// The signed self-updater of the application directory.
//
// check() asks each endpoint for the release manifest and offers an update only when its version
// is strictly newer than the running one. download_and_install() downloads the package into
// memory, verifies its minisign signature with the configured key and only then replaces the
// application directory (the folder holding bin/quillet-desktop) with the one in the package.
// Every request is https, redirects included; the manifest and the package have size limits, and
// a silent server is given up after a while.
//
// Package layout: a gzip-compressed tar archive whose single top-level folder "quillet-desktop/"
// is a complete application directory (bin/quillet-desktop, share/...). packaging/ builds exactly
// that archive with its `release-archive` target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "context/semver.h"
#include "platform/plugins/updater/http.h"

namespace quillet::platform::updater {

struct Settings {
  std::vector<std::string> endpoints;  // every one must use https
  std::string pubkey;                  // base64 text of a minisign public-key file
  std::string current_version;         // semantic version of the running program
  std::string target = "linux";
  std::string arch;  // empty: the architecture this program was built for
  std::string bundle_type = "app";
  std::filesystem::path executable;  // empty: the running executable (/proc/self/exe)
  // Certificate file trusted in place of the system store. Only tests set it, to trust the CA of
  // their loopback server.
  std::optional<std::string> extra_ca_file;
  // The manifest: at most 1 MiB, within two minutes.
  HttpLimits manifest_limits{.max_body = std::uint64_t{1} << 20, .total = std::chrono::minutes(2)};
  // The package: at most 256 MiB and no longer than its announced length, within an hour.
  HttpLimits package_limits{.max_body = std::uint64_t{256} << 20, .total = std::chrono::hours(1)};
};

struct Update {
  std::string version;          // offered version, leading "v" removed
  std::string current_version;  // the running version it replaces
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;        // the platform key the package was taken from, or the target
  std::string download_url;  // package URL
  std::string signature;     // base64 text of the package's minisign signature file
};

// Piece callback: bytes of this piece, announced total length of the download if any.
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

// Architecture name of this build ("x86_64", "aarch64", ...).
std::string build_arch();

class Updater {
 public:
  // Refuses settings whose endpoints are not https URLs or whose current version is no semantic
  // version.
  static Result<Updater> make(Settings settings);

  // The application directory this copy would replace; an error when it cannot replace itself
  // (a shared prefix such as /usr, a development build, no rights and no pkexec).
  Result<std::filesystem::path> installation() const;

  // A package URL that is not https fails the check.
  Result<std::optional<Update>> check(std::stop_token stop = {}) const;

  // Fails before anything is downloaded when this copy cannot replace itself or the package URL
  // is not https, and before the package's body is read when its announced length does not fit
  // where it would be unpacked. A stop request ends the download or the install before its swap.
  // Any other failure is also written on stderr as one line: "the update to <version> was not
  // installed: <why>".
  Result<void> download_and_install(const Update& update, ChunkCallback on_chunk,
                                    FinishCallback on_finish, std::stop_token stop = {}) const;

  const Settings& settings() const { return settings_; }

  // Platform keys looked up in a manifest's `platforms`, in order.
  std::vector<std::string> platform_keys() const;

 private:
  Result<void> fetch_and_install(const Update& update, const std::filesystem::path& app_dir,
                                 const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                                 std::stop_token stop) const;

  Updater(Settings settings, semver::Version current)
      : settings_(std::move(settings)), current_(std::move(current)) {}

  Settings settings_;
  semver::Version current_;
};

}  // namespace quillet::platform::updater
