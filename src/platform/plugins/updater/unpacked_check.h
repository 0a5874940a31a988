// What an unpacked application directory must show before it may replace the installed one: every
// file whole and on disk, and a program that runs and names the version that was offered. A copy
// that cannot run never replaces one that can.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/plugins/updater/unpack.h"

namespace quillet::platform::updater {

// How long the new program may take to answer --version.
inline constexpr std::chrono::seconds kVersionAnswerLimit{15};

// Every file has the size that the archive gave it, and every file and directory under `root`
// is flushed to disk (a write error that the system reports only then fails here).
Result<void> check_written_whole(const std::filesystem::path& root,
                                 const std::vector<UnpackedFile>& files);

// Runs `program --version` (no input, its error output dropped, in a process group of its own)
// and gives the first line it printed. Fails when it cannot start, does not end with status 0
// within `limit`, or on a stop request; whatever is left of its process group is killed.
Result<std::string> version_answer(const std::filesystem::path& program,
                                   std::chrono::milliseconds limit, std::stop_token stop = {});

// The version that a --version line names: its last word, leading "v" characters removed
// ("QUILLET 1.0.1" names "1.0.1"). Empty for a line without a word.
std::string named_version(std::string_view line);

// `program --version` names `version` (the same semantic version; byte for byte when either is
// none).
Result<void> check_program_version(const std::filesystem::path& program, std::string_view version,
                                   std::chrono::milliseconds limit = kVersionAnswerLimit,
                                   std::stop_token stop = {});

}  // namespace quillet::platform::updater
