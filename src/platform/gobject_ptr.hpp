// RAII holder for GObject references, and the one signal-connect helper.
#pragma once

#include <glib-object.h>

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
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <class Instance, class Callback>
gulong connect(Instance* instance, const char* signal, Callback cb, gpointer data) {
  return g_signal_connect(instance, signal, G_CALLBACK(cb), data);
}

}  // namespace wrenby::platform
