#pragma once
// Owning pointers for GLib allocations and GObject references.
//
// Thread: whatever thread the owned object belongs to (GTK and WebKit objects: main thread).
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace fw::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
// Holds one reference; adopt a reference you own, or take a new one with `ref_object`.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
[[nodiscard]] GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace fw::gtk
