// RAII holders for GObject references and for the other GLib, GTK and WebKit
// values that are released by a function of their own, and the one
// signal-connect helper.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace wrenby::platform {

template <class T>
class GPtr {
 public:
  GPtr() = default;
  // Takes over a reference the caller owns.
  explicit GPtr(T* owned) : p_(owned) {}
  GPtr(const GPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GPtr(GPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GPtr& operator=(GPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GPtr() {
    if (p_) g_object_unref(p_);
  }
  static GPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GPtr(borrowed);
  }
  T* get() const { return p_; }
  // Hands the reference over to a function that takes it.
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

// An owned value released by `Release`: Owned<GBytes, g_bytes_unref>,
// Owned<gchar, g_free>, Owned<GError, g_error_free>.
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

using GChars = Owned<gchar, g_free>;

template <class Instance, class Callback>
gulong connect(Instance* instance, const char* signal, Callback cb, gpointer data) {
  return g_signal_connect(instance, signal, G_CALLBACK(cb), data);
}

}  // namespace wrenby::platform
