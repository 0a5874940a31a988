#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::page_test {

// The script injected at document start in place of the shell's bridge. `answers` maps a command
// name to a queue of answers, each {"ok": value} or {"err": text}, taken in order. A call whose
// queue is empty stays pending for ever (a probe that has not finished yet).
//
// It also records, under the non-enumerable window.__pageHarness: every call with its
// arguments, every content-security-policy violation, the global names present before the
// page's own script ran, and how many answered calls are still on their way. The page's
// setTimeout runs on a harness clock: advance(ms) moves it and runs the timers that fall due;
// timers() gives the time left of each pending one.
std::string fake_bridge_script(const nlohmann::json& answers);

}  // namespace quillet::page_test
