// Owning pointers for GLib and GObject handles.
#pragma once

#include <memory>

#include <glib-object.h>

namespace quillet::platform::gtk {

// The null check lets an empty GObjectPtr be reset or destroyed without a call to g_object_unref.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  // g_free itself ignores null, so no check is needed.
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace quillet::platform::gtk
