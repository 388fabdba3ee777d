// Owners for GLib and GObject values.
#pragma once

#include <glib-object.h>

#include <memory>

namespace orivane::platform::ui {

// Skips null, so a GObjectPtr may hold the result of a failed creation.
template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
  // g_free does nothing on null.
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace orivane::platform::ui
