#pragma once

// Owning pointers for GLib's C types, and signal connection to a callable.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <utility>

namespace gloamer {

// Releases with the GLib function that owns the type's memory.
template <auto Free>
struct GFree {
  template <typename T>
  void operator()(T* ptr) const {
    Free(ptr);
  }
};

// Sole owner of a GLib value that is not a GObject (or need not be shared):
// GPtr<GVariant, g_variant_unref>.
template <typename T, auto Free>
using GPtr = std::unique_ptr<T, GFree<Free>>;

using VariantPtr = GPtr<GVariant, g_variant_unref>;
using UriPtr = GPtr<GUri, g_uri_unref>;
using BytesPtr = GPtr<GBytes, g_bytes_unref>;
// A string from GLib that the caller frees.
using CharPtr = GPtr<char, g_free>;

// Owns one reference of a GObject (or of any type with g_object_ref/unref).
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Adopts a reference the caller owns (as returned by *_new).
  explicit GObjectPtr(T* adopted) : ptr_(adopted) {}
  GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) {
      g_object_ref(ptr_);
    }
  }
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GObjectPtr() {
    if (ptr_ != nullptr) {
      g_object_unref(ptr_);
    }
  }

  // Takes a new reference of an object the caller does not own.
  static GObjectPtr ref(T* borrowed) {
    if (borrowed != nullptr) {
      g_object_ref(borrowed);
    }
    return GObjectPtr(borrowed);
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T* release() { return std::exchange(ptr_, nullptr); }
  void reset() { GObjectPtr().swap(*this); }
  void swap(GObjectPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

 private:
  T* ptr_ = nullptr;
};

// Connects a signal to a callable; the callable lives as long as the
// connection. Signature must match the signal's, without the user data.
template <typename Signature, typename F>
gulong connectSignal(gpointer instance, const char* signal, F&& callable);

namespace detail {

template <typename F, typename R, typename... Args>
struct SignalThunk {
  static R call(Args... args, gpointer data) { return (*static_cast<F*>(data))(args...); }
  static void destroy(gpointer data, GClosure* /*closure*/) { delete static_cast<F*>(data); }
};

template <typename Signature>
struct SignalTraits;

template <typename R, typename... Args>
struct SignalTraits<R(Args...)> {
  template <typename F>
  static gulong connect(gpointer instance, const char* signal, F&& callable) {
    using Fn = std::decay_t<F>;
    auto* heap = new Fn(std::forward<F>(callable));
    return g_signal_connect_data(instance, signal, G_CALLBACK((&SignalThunk<Fn, R, Args...>::call)),
                                 heap, &SignalThunk<Fn, R, Args...>::destroy, GConnectFlags{});
  }
};

}  // namespace detail

template <typename Signature, typename F>
gulong connectSignal(gpointer instance, const char* signal, F&& callable) {
  return detail::SignalTraits<Signature>::connect(instance, signal, std::forward<F>(callable));
}

}  // namespace gloamer
