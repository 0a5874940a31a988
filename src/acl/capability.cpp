/*
 * Reads a capability from its JSON text into a Capability record, checking every key strictly.
 * parse_capability walks the object's keys once, checks each value's type and refuses any key it
 * does not know. string_list does the shared list-of-texts check, and bad puts one prefix on every
 * error. The required keys are only marked by flags during the walk and checked after it, so a
 * document that lacks them fails only after every key it does have has passed.
 */
#include "acl/capability.h"

#include <string>

#include "base/json_input.h"

namespace quillet::acl {
namespace {

using nlohmann::json;

// Every error this file makes gets the "invalid capability: " prefix here. Errors passed on from
// string_list or parse_target already carry it, so callers rewrap them with make_error instead of
// bad and the prefix is not doubled.
Error bad(const std::string& what) {
  return make_error("invalid capability: " + what);
}

// Accepts only an array in which every element is a string; an empty array passes and gives an
// empty list. `key` is used only in the error text.
Result<std::vector<std::string>> string_list(const json& value, const char* key) {
  if (!value.is_array()) return bad(std::string("`") + key + "` must be a list of texts");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string()) return bad(std::string("`") + key + "` must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Names are matched case-sensitively as written, so "macos" or "Windows" are refused.
Result<Target> parse_target(std::string_view name) {
  if (name == "macOS") return Target::kMacOS;
  if (name == "windows") return Target::kWindows;
  if (name == "linux") return Target::kLinux;
  if (name == "android") return Target::kAndroid;
  if (name == "iOS") return Target::kIOS;
  return bad("unknown platform `" + std::string(name) + "`");
}

Result<Capability> parse_capability(std::string_view json_text) {
  auto parsed = json_input::parse<json>(json_text);
  if (!parsed) return bad(parsed.error());
  const json& doc = *parsed;
  if (!doc.is_object()) return bad("not a JSON object");

  Capability out;
  bool has_identifier = false;
  bool has_permissions = false;
  for (const auto& [key, value] : doc.items()) {
    // The value of "$schema" is skipped without any type check.
    if (key == "$schema") continue;
    if (key == "identifier") {
      // An empty identifier is refused here, so a capability that gets past this has a non-empty
      // one.
      if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return bad("`identifier` must be a non-empty text");
      }
      out.identifier = value.get<std::string>();
      has_identifier = true;
    } else if (key == "description") {
      if (!value.is_string()) return bad("`description` must be a text");
      out.description = value.get<std::string>();
    } else if (key == "local") {
      if (!value.is_boolean()) return bad("`local` must be true or false");
      out.local = value.get<bool>();
    } else if (key == "windows" || key == "webviews" || key == "permissions") {
      auto list = string_list(value, key.c_str());
      if (!list) return make_error(list.error());
      if (key == "windows") out.windows = std::move(*list);
      if (key == "webviews") out.webviews = std::move(*list);
      if (key == "permissions") {
        out.permissions = std::move(*list);
        has_permissions = true;
      }
    } else if (key == "remote") {
      // Exactly one key, `urls`, is allowed: an empty object or any extra key fails.
      if (!value.is_object() || value.size() != 1 || !value.contains("urls")) {
        return bad("`remote` must be an object with the one key `urls`");
      }
      auto urls = string_list(value["urls"], "remote.urls");
      if (!urls) return make_error(urls.error());
      out.remote_urls = std::move(*urls);
    } else if (key == "platforms") {
      auto names = string_list(value, "platforms");
      if (!names) return make_error(names.error());
      std::vector<Target> targets;
      // One unknown platform name fails the whole capability; no part of the list is kept.
      for (const std::string& name : *names) {
        auto target = parse_target(name);
        if (!target) return make_error(target.error());
        targets.push_back(*target);
      }
      out.platforms = std::move(targets);
    } else {
      return bad("unknown key `" + key + "`");
    }
  }
  if (!has_identifier) return bad("missing `identifier`");
  // Only the presence of the key is required, so `"permissions": []` passes.
  if (!has_permissions) return bad("capability `" + out.identifier + "` lacks `permissions`");
  return out;
}

}  // namespace quillet::acl
