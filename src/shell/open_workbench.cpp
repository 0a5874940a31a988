/*
 * Points the main window at the selected region's URL. The checks run in order, and the first
 * failure becomes the error: unmanaged state, no region, an unparsable URL, or a missing main
 * window.
 */
#include <boost/url/parse.hpp>

#include "platform/trace.h"
#include "shell/lib.h"
#include "shell/regions.h"

namespace quillet::shell {

Result<void> open_workbench(AppHandle& app) {
  auto state = app.try_state<ShellState>();
  if (!state) return make_error("state not managed");
  auto region = resolve_selected_region(*state);
  if (!region) return make_error("no region selected");
  // The absolute-URI grammar requires a scheme and admits no fragment, so a relative or "#..." URL
  // is refused here.
  auto url = boost::urls::parse_absolute_uri(region->url);
  if (!url) return make_error(url.error().message());
  auto window = app.window(std::string(kMainWindow));
  if (!window) return make_error("main window missing");
  // The main window's navigation policy lets the region's origin load in place.
  platform::trace_mark("navigate");
  return window->navigate(std::string(url->buffer()));
}

}  // namespace quillet::shell
