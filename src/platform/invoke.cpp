/*
 * Responder copies share one Shared, whose atomic flag lets the sink run at most once, whichever
 * thread answers first. When the last copy is destroyed unanswered, the call is rejected. The
 * argument helpers find a key in the args object and build the bridge's refusal texts, naming the
 * value with describe().
 */
#include "platform/invoke.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace quillet::platform {

struct Responder::Shared {
  Sink sink;
  std::atomic<bool> answered{false};

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  // The last copy of the responder is gone: a call nobody answered is rejected, not left waiting.
  ~Shared() {
    // Skips when an answer already went out or when there is no sink to tell.
    if (answered.exchange(true) || !sink) return;
    // Caught because a destructor must not throw.
    try {
      sink(Result<Json>(make_error(std::string(unanswered_message))));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "answering a dropped command failed: %s\n", e.what());
    }
  }
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Responder::respond(Result<Json> outcome) const {
  // A default-constructed responder has no shared state and ignores answers. The exchange lets
  // only the first answer through.
  if (!shared_ || shared_->answered.exchange(true)) return;
  shared_->sink(std::move(outcome));
}

void Responder::resolve(Json value) const {
  respond(Result<Json>(std::move(value)));
}
void Responder::reject(std::string message) const {
  respond(Result<Json>(make_error(std::move(message))));
}

std::string not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

namespace {

// How the JSON reader names what it found, for "invalid args" texts.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

Error invalid(const Invoke& call, std::string_view key, std::string detail) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + call.command +
                    "`: " + detail);
}

// Args that are not an object report the key as missing, the same as an absent key.
Result<const Json*> lookup(const Invoke& call, std::string_view key) {
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end()) return &*it;
  }
  return make_error("command " + call.command + " missing required key " + std::string(key));
}

template <class T>
Result<T> unsigned_arg(const Invoke& call, std::string_view key, std::string_view type_name,
                       uint64_t max) {
  auto v = lookup(call, key);
  if (!v) return Error{v.error()};
  const Json& j = **v;
  // Signed integers count here only when non-negative.
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0)) {
    uint64_t n = j.get<uint64_t>();
    if (n <= max) return static_cast<T>(n);
  }
  // A whole number that is negative or over max is a wrong value, and anything else is a wrong
  // type. For u32, 4294967296 gives "invalid value: integer `4294967296`, expected u32", and 1.5
  // gives "invalid type: floating point `1.5`, expected u32".
  if (j.is_number_integer() || j.is_number_unsigned()) {
    return invalid(call, key,
                   "invalid value: " + describe(j) + ", expected " + std::string(type_name));
  }
  return invalid(call, key,
                 "invalid type: " + describe(j) + ", expected " + std::string(type_name));
}

}  // namespace

Result<std::string> string_arg(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return Error{v.error()};
  if (!(*v)->is_string()) {
    return invalid(call, key, "invalid type: " + describe(**v) + ", expected a string");
  }
  return (*v)->get<std::string>();
}

Result<uint32_t> u32_arg(const Invoke& call, std::string_view key) {
  return unsigned_arg<uint32_t>(call, key, "u32", UINT32_MAX);
}

Result<uint64_t> u64_arg(const Invoke& call, std::string_view key) {
  return unsigned_arg<uint64_t>(call, key, "u64", UINT64_MAX);
}

Result<Json> json_arg(const Invoke& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return Error{v.error()};
  // Returns a copy of the value, so the caller's Json does not refer into call.args.
  return **v;
}

}  // namespace quillet::platform
