/*
 * Decides what a process start does before any GUI is loaded. Info requests are answered first, so
 * --version and --help work even while another copy runs. Unknown options only produce warnings.
 * The single-instance socket is then acquired: a start that hands over to a running copy exits
 * with 0, and the first copy passes the listening socket on to start_gui. Every failure goes
 * through fail, which prints one prefixed line on standard error and gives status 1.
 */
#include "shell/launch.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <variant>

#include "context/build_config.h"
#include "context/build_settings.h"
#include "platform/plugins/single_instance/single_instance.h"
#include "shell/launch_args.h"

namespace quillet::shell {

namespace {

namespace si = platform::single_instance;

// Prints with "%.*s" and an explicit length because a string_view need not end in a NUL. It
// returns 1 so callers can return its result directly as the exit status.
int fail(std::string_view reason) {
  std::fprintf(stderr, "error while building QUILLET desktop: %.*s\n",
               static_cast<int>(reason.size()), reason.data());
  return 1;
}

// "--version" and "--help" are answered before anything starts: no display, no bus and no word
// to a running copy.
std::optional<int> answer_info_request(std::span<const std::string> args) {
  std::string text;
  switch (info_request(args)) {
    case InfoRequest::None:
      return std::nullopt;
    case InfoRequest::Version:
      text = version_text(context::kProductName, context::kVersion);
      break;
    case InfoRequest::Help:
      text = usage_text(args);
      break;
  }
  // Status 1 also covers a write that only fails when flushed, such as standard output being a
  // closed pipe. That is why the flush result is checked along with fputs.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

int launch(std::span<const std::string> args, const GuiStarter& start_gui) {
  if (auto answered = answer_info_request(args)) return *answered;
  // Unknown options are only reported; the start goes on.
  for (const auto& option : unknown_options(args)) {
    std::fputs(unknown_option_text(option).c_str(), stderr);
  }
  // If the working directory cannot be read, the error is dropped: current_path gives an empty
  // path, and the running copy is handed "".
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  auto acquired = si::acquire_socket(context::build_settings().identifier, args, cwd);
  if (!acquired) return fail("failed to initialize plugin `single-instance`: " + acquired.error());
  if (std::holds_alternative<si::HandedOver>(*acquired)) return 0;
  // Only this copy runs: the GUI loads now.
  const Error failed = start_gui(args, std::move(std::get<si::ListeningSocket>(*acquired)));
  // start_gui returns only when it could not run the program, so reaching this line always means
  // failure.
  return fail(failed.message);
}

}  // namespace quillet::shell
