// The rule that makes most permissions: for every command an allow- and a deny-permission.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "acl/records.h"

namespace quillet::acl {

// `set_title_bar_style` -> `set-title-bar-style`.
std::string hyphenate(std::string_view command);

// Adds `allow-<c>` (allows c alone) and `deny-<c>` (denies c alone) for every command c.
void add_command_permissions(PermissionManifest& manifest,
                             std::initializer_list<std::string_view> commands);

// A default set ("default", empty description) naming `members` in the written order.
PermissionGroup make_default_set(std::initializer_list<std::string_view> members);

// A manifest made by the rule from `commands`, with the given default set.
PermissionManifest make_command_manifest(
    std::initializer_list<std::string_view> commands,
    std::optional<std::initializer_list<std::string_view>> default_set);

}  // namespace quillet::acl
