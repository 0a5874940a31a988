#pragma once

namespace quillet::page_test {

// A script that answers, as JSON text, what a user (and the style sheet) makes of the page now:
// the visible sections, the texts, the language, the region buttons, the state of the buttons,
// the bridge calls so far, the page's pending timers (time left on the harness clock), policy
// violations, global names the page added, computed styles.
extern const char* const kPageProbeScript;

// A script that answers the number of answered bridge calls that have not reached the page yet.
extern const char* const kInFlightScript;

}  // namespace quillet::page_test
