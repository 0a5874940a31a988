/*
 * Helpers over an argv-style list: flag detection, listing of unrecognised options, and the texts
 * for warnings, version and usage. Index 0 is the program name. info_request and unknown_options
 * skip it, but has_autostart_flag does not.
 */
#include "shell/launch_args.h"

#include <algorithm>

namespace quillet::shell {

bool has_autostart_flag(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kAutostartFlag; });
}

InfoRequest info_request(std::span<const std::string> args) {
  // Starts at 1 to skip the program name. The first match wins, so "prog --help --version" gives
  // Help.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kVersionFlag) return InfoRequest::Version;
    if (args[i] == kHelpFlag) return InfoRequest::Help;
  }
  return InfoRequest::None;
}

std::vector<std::string> unknown_options(std::span<const std::string> args) {
  std::vector<std::string> unknown;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    // The comparison is exact, so "--autostart=1" counts as unknown.
    if (arg == kAutostartFlag || arg == kVersionFlag || arg == kHelpFlag) continue;
    unknown.push_back(arg);
  }
  return unknown;
}

std::string unknown_option_text(std::string_view option) {
  return "unknown option " + std::string(option) + "; see --help\n";
}

std::string version_text(std::string_view product, std::string_view version) {
  return std::string(product) + " " + std::string(version) + "\n";
}

std::string usage_text(std::span<const std::string> args) {
  std::string program = "quillet-desktop";
  if (!args.empty() && !args[0].empty()) {
    // "/usr/bin/quillet" gives "quillet". "dir/" leaves an empty base, so the default name stays.
    const size_t slash = args[0].find_last_of('/');
    std::string base = slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
    if (!base.empty()) program = std::move(base);
  }
  return "Usage: " + program + " [--autostart] [quillet://LINK]\n" +
         "Starts QUILLET, or brings the running copy forward and hands it the link.\n"
         "\n"
         "  --autostart  start with the window hidden, as at login\n"
         "  --help       show this help and exit\n"
         "  --version    show the name and version and exit\n";
}

}  // namespace quillet::shell
