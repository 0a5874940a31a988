// The reader of a second launch's message body: strict JSON and strict base64 (libsodium's
// decoder), kept apart from the writer so that the program's entry, which only writes, does not
// link libsodium.
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "base/json_input.h"
#include "platform/plugins/single_instance/launch_message.h"

namespace quillet::platform::single_instance {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

bool from_base64(std::string_view text, std::string& out) {
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, kVariant) != 0) {
    return false;
  }
  out.resize(length);
  return true;
}

}  // namespace

Result<SecondLaunch> decode_launch_body(std::string_view body) {
  const auto parsed = json_input::parse<nlohmann::json>(body);
  if (!parsed || !parsed->is_object()) return make_error("launch message is not a JSON object");
  const auto& message = *parsed;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return make_error("launch message lacks args or cwd");
  }
  SecondLaunch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return make_error("launch argument is not a text");
    std::string bytes;
    if (!from_base64(arg.get_ref<const std::string&>(), bytes)) {
      return make_error("launch argument is not base64");
    }
    launch.args.push_back(std::move(bytes));
  }
  if (!from_base64(cwd->get_ref<const std::string&>(), launch.cwd)) {
    return make_error("launch directory is not base64");
  }
  return launch;
}

}  // namespace quillet::platform::single_instance
