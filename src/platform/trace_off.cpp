// The program's own trace_mark: marks cost one call and say nothing. Kept alone in its file so
// that a build which brings its own definition (the start-up benchmark) replaces it.
#include "platform/trace.h"

namespace quillet::platform {

void trace_mark(std::string_view, std::string_view) noexcept {}

}  // namespace quillet::platform
