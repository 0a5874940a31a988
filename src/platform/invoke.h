// One call of a page command, as the bridge hands it to a handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "acl/access_authority.h"
#include "base/result.h"

namespace quillet::platform {

// Values that cross the bridge keep the order in which their keys were written.
using Json = nlohmann::ordered_json;

struct Caller {
  std::string window;
  std::string webview;
  std::string url;     // the calling frame's address
  std::string origin;  // the calling frame's origin
  bool top_frame = true;
  bool local = false;  // served from the application's own embedded pages
};

// Answers a call exactly once; later answers are dropped. Callable from any thread. When the last
// copy goes away unanswered, the call is rejected with unanswered_message().
class Responder {
 public:
  using Sink = std::function<void(Result<Json>)>;
  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(Json value) const;
  void reject(std::string message) const;
  void respond(Result<Json> outcome) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct Invoke {
  std::string command;
  Json args = Json::object();
  Caller caller;
  acl::Grant grant;
  Responder responder;
};

// Takes an argument by key, with the bridge's refusal texts:
// "command {} missing required key {}" and "invalid args `{}` for command `{}`: {}".
Result<std::string> string_arg(const Invoke& call, std::string_view key);
Result<uint32_t> u32_arg(const Invoke& call, std::string_view key);
Result<uint64_t> u64_arg(const Invoke& call, std::string_view key);
Result<Json> json_arg(const Invoke& call, std::string_view key);

std::string not_found_message(std::string_view command);  // "Command {} not found"
inline constexpr std::string_view unanswered_message = "the command ended without an answer";

}  // namespace quillet::platform
