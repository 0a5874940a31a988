// What the window manager of an X11 desktop announces about a window beyond what GDK reports:
// the frame it draws around it, and whether it is maximised along one axis only. Nothing of this
// exists on Wayland, where each answer is "none".
#pragma once

#include <optional>

#include <gtk/gtk.h>

#include "platform/backend.h"

namespace quillet::platform::gtk {

// The frame around the window as the window manager announces it (_NET_FRAME_EXTENTS), if it has.
std::optional<FrameExtents> announced_frame(GdkWindow* window);

// For a window not shown yet: asks the window manager which frame it will draw around it
// (_NET_REQUEST_FRAME_EXTENTS) and waits a moment for the answer. None where the window manager
// does not take the request or does not answer in time.
std::optional<FrameExtents> request_frame(GdkWindow* window);

// Whether the window manager has the window maximised across or down (_NET_WM_STATE_MAXIMIZED_HORZ
// or _VERT): half-maximised or tiled to a side, which GDK reports only when both are set.
bool maximized_along_an_axis(GdkWindow* window);

// Whether a property change is one of the above.
bool is_frame_change(const GdkEventProperty& event);
bool is_wm_state_change(const GdkEventProperty& event);

}  // namespace quillet::platform::gtk
