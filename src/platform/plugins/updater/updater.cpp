/*
 * Implements the updater. make() validates the settings; check() asks the endpoints in order for a
 * release manifest and picks a package for this platform. download_and_install() first confirms
 * that the directory can be replaced, then fetch_and_install downloads the package after checking
 * its announced length against free space, verifies its signature and hands it to install_package.
 * A stop request travels up as the stopped error, which download_and_install recognises by its
 * text so that it reports nothing.
 */
#include "platform/plugins/updater/updater.h"

#include <cstdio>
#include <utility>

#include "platform/plugins/updater/disk_space.h"
#include "platform/plugins/updater/endpoint.h"
#include "platform/plugins/updater/http.h"
#include "platform/plugins/updater/install.h"
#include "platform/plugins/updater/manifest.h"
#include "platform/plugins/updater/minisign.h"
#include "platform/plugins/updater/stopped.h"

namespace quillet::platform::updater {

namespace {

EndpointValues endpoint_values(const Settings& settings) {
  return {settings.current_version, settings.target, settings.arch, settings.bundle_type};
}

// {"a", "b"} gives ["a", "b"] and an empty list gives []; a size above 1 means an item has already
// been added, since "[" alone has size 1.
std::string list_text(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ", ";
    text += "\"" + item + "\"";
  }
  return text + "]";
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

Result<void> require_https_package(const std::string& url) {
  if (is_https_url(url)) return {};
  return make_error("the package URL `" + url + "` does not use https");
}

}  // namespace

// Chosen at compile time; an unlisted architecture fails the build, not a run.
std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "unknown architecture: add its name for the update platform keys"
#endif
}

Result<Updater> Updater::make(Settings settings) {
  // The arch is filled in before the endpoint values are built, so the endpoint URLs are checked
  // with it.
  if (settings.arch.empty()) settings.arch = build_arch();
  if (settings.endpoints.empty()) return make_error("no updater endpoint is configured");
  const EndpointValues values = endpoint_values(settings);
  for (const auto& endpoint : settings.endpoints) {
    if (auto https = require_https(endpoint, values); !https) return make_error(https.error());
  }
  auto current = semver::parse(settings.current_version);
  if (!current) {
    return make_error("the current version " + settings.current_version +
                      " is no semantic version");
  }
  return Updater(std::move(settings), std::move(*current));
}

// Target linux, arch x86_64 and bundle app give "linux-x86_64-app" and then "linux-x86_64", the
// more specific key first.
std::vector<std::string> Updater::platform_keys() const {
  const std::string base = settings_.target + "-" + settings_.arch;
  return {base + "-" + settings_.bundle_type, base};
}

Result<std::filesystem::path> Updater::installation() const {
  return replaceable_directory(settings_.executable);
}

Result<std::optional<Update>> Updater::check(std::stop_token stop) const {
  const EndpointValues values = endpoint_values(settings_);
  // Holds the last error of an endpoint; a manifest from a later endpoint clears it, so an error
  // is returned only when no endpoint gave a manifest.
  std::optional<Error> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : settings_.endpoints) {
    auto url = endpoint_url(endpoint, values);
    if (!url) {
      remembered = make_error(url.error());
      continue;
    }
    auto response = http_get({*url,
                              "application/json",
                              settings_.extra_ca_file,
                              {},
                              {},
                              settings_.manifest_limits,
                              stop});
    if (!response) {
      remembered = make_error(response.error());
      continue;
    }
    // A status outside 2xx moves on without recording an error; if every endpoint does this, the
    // generic error below is returned.
    if (!success(response->status)) continue;
    // 204 means no update and ends the search, even with endpoints left.
    if (response->status == 204) return std::optional<Update>{};
    auto read = parse_manifest(response->body);
    if (!read) {
      remembered = make_error(read.error());
      continue;
    }
    manifest = std::move(*read);
    remembered.reset();
    break;
  }
  if (remembered) return *remembered;
  if (!manifest) return make_error("Could not fetch a valid release JSON from the remote");

  // Only a strictly newer version is offered; an equal or older one gives an empty optional, not
  // an error.
  if (semver::compare(manifest->version, current_) <= 0) return std::optional<Update>{};

  Update update;
  update.version = semver::to_string(manifest->version);
  update.current_version = settings_.current_version;
  update.notes = manifest->notes;
  update.pub_date = manifest->pub_date;
  // The first key in platform_keys order wins; a match whose URL is not https fails the check
  // instead of trying the next key.
  if (manifest->platforms) {
    const auto keys = platform_keys();
    for (const auto& key : keys) {
      if (const auto entry = manifest->platforms->find(key); entry != manifest->platforms->end()) {
        update.target = key;
        update.download_url = entry->second.url;
        update.signature = entry->second.signature;
        if (auto https = require_https_package(update.download_url); !https) {
          return make_error(https.error());
        }
        return std::optional<Update>(std::move(update));
      }
    }
    return make_error("None of the fallback platforms `" + list_text(keys) +
                      "` were found in the response `platforms` object");
  }
  // Without a platforms object, the manifest's top-level url and signature are used, with the
  // configured target.
  update.target = settings_.target;
  update.download_url = *manifest->url;
  update.signature = *manifest->signature;
  if (auto https = require_https_package(update.download_url); !https) {
    return make_error(https.error());
  }
  return std::optional<Update>(std::move(update));
}

Result<void> Updater::download_and_install(const Update& update, ChunkCallback on_chunk,
                                           FinishCallback on_finish, std::stop_token stop) const {
  // Nothing is downloaded that could not be installed.
  auto app_dir = installation();
  if (!app_dir) return make_error(app_dir.error());
  // The URL is checked here too, since an Update is a plain struct that need not come from
  // check().
  if (auto https = require_https_package(update.download_url); !https) return https;

  auto installed = fetch_and_install(update, *app_dir, on_chunk, on_finish, stop);
  // The update runs unseen; an offered update that is not installed says why on stderr (a full
  // disk, a damaged package), unless the program's exit stopped it.
  if (!installed && installed.error() != kStoppedText) {
    // stopped_error carries exactly kStoppedText, so only a stop stays silent; every other failure
    // is printed.
    std::fprintf(stderr, "the update to %s was not installed: %s\n", update.version.c_str(),
                 installed.error().c_str());
    std::fflush(stderr);
  }
  return installed;
}

Result<void> Updater::fetch_and_install(const Update& update, const std::filesystem::path& app_dir,
                                        const ChunkCallback& on_chunk,
                                        const FinishCallback& on_finish,
                                        std::stop_token stop) const {
  // A package that cannot fit where it will be unpacked is not downloaded: its announced length
  // is checked against the free space there before its body is read.
  const std::filesystem::path place = unpack_place(app_dir);
  // http_get is given this check for the announced length, so a package without room at place
  // fails before its body is read.
  const auto check_length = [&](std::uint64_t length) { return require_room(place, {length, 0}); };
  auto response =
      http_get({update.download_url, "application/octet-stream", settings_.extra_ca_file, on_chunk,
                check_length, settings_.package_limits, stop});
  if (!response) return make_error(response.error());
  if (!success(response->status)) {
    return make_error("Download request failed with status: " + std::to_string(response->status));
  }
  // Runs once the download has succeeded but before verification, so it marks the end of the
  // download, not a finished install.
  if (on_finish) on_finish();

  const std::string& package = response->body;
  // install_package is reached only after the signature matches; a failed verification is returned
  // unchanged.
  if (auto verified = verify_signature(settings_.pubkey, update.signature, package, update.version);
      !verified) {
    return verified;
  }
  // The stop token is passed on so that the install can still end before its swap.
  return install_package(package, app_dir, update.version, stop);
}

}  // namespace quillet::platform::updater
