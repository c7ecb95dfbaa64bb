// A strong reference to a GObject, released when the holder goes. Not thread-safe by itself: a
// holder is used on the thread that owns the object (the main thread for every widget and
// every WebKit object).
#pragma once

#include <glib-object.h>

#include <utility>

namespace plataforma::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a "transfer full" return).
  static GObjectPtr adoptar(T* objeto) {
    GObjectPtr p;
    p.objeto_ = objeto;
    return p;
  }
  // Adds a reference of its own; a floating reference (a fresh widget) is sunk into it.
  static GObjectPtr compartir(T* objeto) {
    GObjectPtr p;
    if (objeto) p.objeto_ = static_cast<T*>(g_object_ref_sink(objeto));
    return p;
  }

  GObjectPtr(const GObjectPtr& otro) : objeto_(otro.objeto_) {
    if (objeto_) g_object_ref(objeto_);
  }
  GObjectPtr(GObjectPtr&& otro) noexcept : objeto_(std::exchange(otro.objeto_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr otro) noexcept {
    std::swap(objeto_, otro.objeto_);
    return *this;
  }
  ~GObjectPtr() { reiniciar(); }

  void reiniciar() {
    if (objeto_) g_object_unref(std::exchange(objeto_, nullptr));
  }
  T* get() const { return objeto_; }
  explicit operator bool() const { return objeto_ != nullptr; }

 private:
  T* objeto_ = nullptr;
};

}  // namespace plataforma::gtk
