// The built-in region table, the selection rule and the trimmed form of region URLs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/build_settings.h"
#include "shell/shell_state.h"

namespace quillet::shell {

// One entry of the built-in region table.
struct Region {
  std::string id;   // compared byte for byte, case-sensitive
  std::string url;  // the hosted workbench's URL, already through trim_region_url
};

// Removes every Unicode White_Space character at both ends, then every "/" at the end.
std::string trim_region_url(std::string_view url);

// The region table of this build, built afresh on each call, in build order.
std::vector<Region> builtin_regions();
std::vector<Region> builtin_regions(std::span<const context::RegionSetting> settings);

// The selected region: the stored id's region (none when the id matches no region), or, with no
// stored id, the only region of a one-entry table.
std::optional<Region> resolve_selected_region(ShellState& state);
std::optional<Region> resolve_selected_region(ShellState& state, const std::vector<Region>& table);

}  // namespace quillet::shell
