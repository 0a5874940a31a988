/*
 * Compares the capability JSON compiled into the program with the capability files on disk, then
 * pins the exact layout, key order and contents of both files. Editing a file without rebuilding,
 * or reformatting it, fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "acl/compiled_capabilities.h"
#include "support.h"

namespace quillet::acl {
namespace {

using nlohmann::ordered_json;

// The fixed part of the remote description. Its length is asserted as 223, so an edit here shows
// up as a failed assertion alongside the file.
constexpr std::string_view kDescriptionStart =
    "Hosted workbench origin. Notifications, badge/tray, OS info, opening external links and "
    "shell events only - no fs / shell / process access. Extra region URLs configured at build "
    "time get a copy of this capability at runtime";

TEST(CapabilityFiles, CompiledTextsAreTheFilesBytes) {
  EXPECT_EQ(local_capability_json(), test::read_capability_file("local.json"));
  EXPECT_EQ(remote_capability_json(), test::read_capability_file("remote.json"));
}

TEST(CapabilityFiles, RemoteHasItsFormAndKeyOrder) {
  const std::string text = test::read_capability_file("remote.json");
  // ordered_json keeps keys in file order, which both the re-dump comparison and the key-order
  // check rely on.
  const auto doc = ordered_json::parse(text);
  // Two-space indentation, one key per line, a final newline.
  EXPECT_EQ(text, doc.dump(2) + "\n");

  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "identifier", "description", "local",
                                            "windows", "remote", "permissions"}));
  EXPECT_EQ(doc["$schema"], "../gen/schemas/desktop-schema.json");
  EXPECT_EQ(doc["identifier"], "remote");
  EXPECT_EQ(doc["local"], false);
  EXPECT_EQ(doc["windows"], ordered_json::parse(R"(["main"])"));
  EXPECT_EQ(doc["remote"], ordered_json::parse(R"({"urls":["https://app.example.com"]})"));
  EXPECT_EQ(doc["permissions"],
            ordered_json::parse(R"(["core:event:allow-listen","core:event:allow-unlisten",
              "notification:allow-is-permission-granted","notification:allow-request-permission",
              "notification:allow-notify","os:default","opener:allow-open-url",
              "opener:allow-default-urls","allow-set-badge","allow-take-pending-deep-link"])"));
  const std::string description = doc["description"];
  EXPECT_EQ(kDescriptionStart.size(), 223u);
  EXPECT_TRUE(description.starts_with(kDescriptionStart));
  // After the fixed part, the description ends with a pointer to the code that makes region
  // copies.
  EXPECT_EQ(description.substr(kDescriptionStart.size()),
            " (see add_region_capabilities in src/shell/region_capabilities.cpp).");
}

TEST(CapabilityFiles, LocalGrantsTheFourStartUpCommands) {
  const auto doc = ordered_json::parse(test::read_capability_file("local.json"));
  EXPECT_EQ(doc["identifier"], "local");
  EXPECT_EQ(doc["local"], true);
  // With no remote block, this capability applies to the local page only.
  EXPECT_FALSE(doc.contains("remote"));
  EXPECT_EQ(doc["windows"], ordered_json::parse(R"(["main"])"));
  EXPECT_EQ(doc["permissions"],
            ordered_json::parse(R"(["allow-choose-region","allow-get-shell-config",
              "allow-open-workbench","allow-probe-workbench"])"));
}

}  // namespace
}  // namespace quillet::acl
