// Owner of one OS handle that closes it once: ScopedFd for a file descriptor
// (scoped_fd_posix.h), ScopedHandle for a Win32 kernel handle (scoped_handle_win.h). Each system
// says only what its empty value is, which values are handles and how one is closed.
#pragma once

#include <utility>

namespace orivane::platform {

// Traits: `Native` (the handle's type), `static Native empty()`, `static bool valid(Native)` and
// `static void close(Native)`.
template <class Traits>
class ScopedNativeHandle {
 public:
  using Native = typename Traits::Native;

  ScopedNativeHandle() = default;
  explicit ScopedNativeHandle(Native handle) : handle_(handle) {}
  ScopedNativeHandle(ScopedNativeHandle&& other) noexcept : handle_(other.release()) {}
  ScopedNativeHandle& operator=(ScopedNativeHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedNativeHandle(const ScopedNativeHandle&) = delete;
  ScopedNativeHandle& operator=(const ScopedNativeHandle&) = delete;
  ~ScopedNativeHandle() { reset(); }

  Native get() const { return handle_; }
  explicit operator bool() const { return Traits::valid(handle_); }
  Native release() { return std::exchange(handle_, Traits::empty()); }
  void reset(Native handle = Traits::empty()) {
    if (Traits::valid(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Native handle_ = Traits::empty();
};

}  // namespace orivane::platform
