// The per-user folders (configuration, data, cache) and the application's own folder in each.
//
// A folder is found from its XDG variable when that holds an absolute path, else from $HOME
// (when absolute) with the usual default below it, else from the home directory the password
// database gives the real user: a program started without an environment (a service, `env -i`)
// keeps its data in the user's home, never in a shared place. Relative or empty values are
// ignored, as the XDG base-directory rules ask.
//
// Folders created here are private (0700); the application's own folder is kept private even
// when it already exists.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform {

enum class UserDir { config, data, cache };

// Where the folders are found from.
struct UserDirSources {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_cache_home;
  std::optional<std::string> home;
  // The password database's home directory of the real user; asked only when needed.
  std::function<Result<std::string>()> password_home;
};

// The sources of the running process: its environment and password_home().
UserDirSources process_user_dir_sources();

// The home directory of the real user in the password database (getpwuid_r).
Result<std::string> password_home();

// The base folder of `which`: $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or
// <home>/.config, <home>/.local/share, <home>/.cache. Nothing is created.
Result<std::filesystem::path> resolve_user_dir(UserDir which, const UserDirSources& sources);
// The same from the running process.
Result<std::filesystem::path> user_dir(UserDir which);

// Creates the missing folders of the absolute path `dir`, each with mode 0700; folders that
// exist are left as they are.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// `<base>/<identifier>`, with `base` made by create_private_dirs(). The folder is created 0700;
// an existing one must be a folder of the calling user and loses any group and other access.
Result<std::filesystem::path> private_app_dir(const std::filesystem::path& base,
                                              std::string_view identifier);

// private_app_dir() in the base folder of `which`, from the running process.
Result<std::filesystem::path> app_dir(UserDir which, std::string_view identifier);

}  // namespace quillet::platform
