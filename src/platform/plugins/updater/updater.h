// The signed self-updater of the application directory.
//
// check() asks each endpoint for the release manifest and offers an update only when its version
// is strictly newer than the running one. download_and_install() downloads the package into
// memory, verifies its minisign signature with the configured key and only then replaces the
// application directory (the folder holding bin/quillet-desktop) with the one in the package.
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
#include <string>
#include <vector>

#include "base/result.h"
#include "context/semver.h"

namespace quillet::updater {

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

  Result<std::optional<Update>> check() const;

  Result<void> download_and_install(const Update& update, ChunkCallback on_chunk,
                                    FinishCallback on_finish) const;

  const Settings& settings() const { return settings_; }

  // Platform keys looked up in a manifest's `platforms`, in order.
  std::vector<std::string> platform_keys() const;

 private:
  Updater(Settings settings, semver::Version current)
      : settings_(std::move(settings)), current_(std::move(current)) {}

  Settings settings_;
  semver::Version current_;
};

}  // namespace quillet::updater
