/*
 * Reads and requests window-manager hints on X11 through Xlib, each read under GDK's X11 error
 * trap. announced_frame reads the frame property the window manager sets. request_frame first
 * sends the request client message to the root window, then polls announced_frame until the
 * property shows up or the wait runs out. maximized_along_an_axis scans the window's state atoms.
 * The two is_*_change tests pick out the property events after which a caller should read again.
 * Each function returns none or false for a null or non-X11 window.
 */
#include "platform/gtk/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace quillet::platform::gtk {

namespace {

constexpr const char* kFrameExtents = "_NET_FRAME_EXTENTS";
constexpr const char* kRequestFrameExtents = "_NET_REQUEST_FRAME_EXTENTS";
constexpr const char* kWmState = "_NET_WM_STATE";
// How long a window that is about to be shown waits for the window manager to tell its frame.
// Window managers answer within milliseconds; the window is shown in any case after this.
constexpr gint64 kFrameAnswerWait = 250 * G_TIME_SPAN_MILLISECOND;

// A null or non-X11 window, as on Wayland, makes each public function below return none or false.
bool on_x11(GdkWindow* window) {
  return window != nullptr && GDK_IS_X11_WINDOW(window);
}

// A 32-bit property of the window (atoms, cardinals), as Xlib hands it: one long per item.
std::vector<long> long_property(GdkWindow* window, const char* name, Atom type) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window),
                                        gdk_x11_get_xatom_by_name_for_display(display, name), 0, 64,
                                        False, type, &actual_type, &format, &count, &left, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::vector<long> values;
  if (!failed && data != nullptr && actual_type == type && format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  // Xlib may allocate data even when the value is rejected, so it is freed whenever it is set.
  if (data != nullptr) XFree(data);
  return values;
}

// Checks the hint against the list of hints the window manager declares through GDK.
bool window_manager_supports(GdkWindow* window, const char* hint) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                             gdk_atom_intern_static_string(hint));
}

bool is_change_of(const GdkEventProperty& event, const char* name) {
  return event.window != nullptr && on_x11(event.window) &&
         event.atom == gdk_atom_intern_static_string(name);
}

}  // namespace

std::optional<FrameExtents> announced_frame(GdkWindow* window) {
  if (!on_x11(window) || !window_manager_supports(window, kFrameExtents)) return std::nullopt;
  const std::vector<long> sides = long_property(window, kFrameExtents, XA_CARDINAL);
  // The property carries exactly four sides, so any other count counts as no frame.
  if (sides.size() != 4) return std::nullopt;
  // Left, right, top, bottom; a side wider than any screen counts as none.
  const auto extent = [](long v) { return static_cast<int32_t>(v < 0 || v > 65535 ? 0 : v); };
  return FrameExtents{extent(sides[0]), extent(sides[1]), extent(sides[2]), extent(sides[3])};
}

std::optional<FrameExtents> request_frame(GdkWindow* window) {
  // Where the request is not taken, only an already set property can answer.
  if (!on_x11(window) || !window_manager_supports(window, kRequestFrameExtents)) {
    return announced_frame(window);
  }
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Zero-initialised, so the message carries no data, only its type and window.
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = GDK_WINDOW_XID(window);
  request.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(display, kRequestFrameExtents);
  request.xclient.format = 32;
  gdk_x11_display_error_trap_push(display);
  // Client messages meant for the window manager go to the root window with both substructure
  // masks.
  XSendEvent(xdisplay, gdk_x11_get_default_root_xwindow(), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
  // Errors from sending are ignored, because the poll below decides the result.
  gdk_x11_display_error_trap_pop_ignored(display);
  // The answer is the property on the window; the window manager sets it in its own time.
  const gint64 deadline = g_get_monotonic_time() + kFrameAnswerWait;
  // Blocks the calling thread in 1 ms steps for up to 250 ms. A window manager that sets the
  // property after 3 ms is seen on about the fourth pass.
  for (;;) {
    if (auto frame = announced_frame(window)) return frame;
    if (g_get_monotonic_time() >= deadline) return std::nullopt;
    g_usleep(1000);
  }
}

bool maximized_along_an_axis(GdkWindow* window) {
  if (!on_x11(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  // Converted to long because long_property returns each atom as a long.
  const auto across = static_cast<long>(
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  const auto down = static_cast<long>(
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_MAXIMIZED_VERT"));
  for (long atom : long_property(window, kWmState, XA_ATOM)) {
    if (atom == across || atom == down) return true;
  }
  return false;
}

bool is_frame_change(const GdkEventProperty& event) {
  return is_change_of(event, kFrameExtents);
}

bool is_wm_state_change(const GdkEventProperty& event) {
  return is_change_of(event, kWmState);
}

}  // namespace quillet::platform::gtk
