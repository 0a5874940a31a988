// Timeline marks of the start-up road and the bridge (set-up steps, bridge calls, thread hops).
// The program links the silent definition (trace_off.cpp); the start-up benchmark's build of the
// program links one that writes each mark with its time, so that it can show where time goes.
#pragma once

#include <string_view>

namespace quillet::platform {

void trace_mark(std::string_view what, std::string_view detail = {}) noexcept;

}  // namespace quillet::platform
