// Owner of a Win32 kernel handle; closes it once. Both failure values (null and
// INVALID_HANDLE_VALUE) count as no handle.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/result.h"
#include "platform/scoped_handle.h"

namespace orivane::platform {

struct KernelHandleTraits {
  using Native = HANDLE;
  static HANDLE empty() { return nullptr; }
  static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { ::CloseHandle(handle); }
};
using ScopedHandle = ScopedNativeHandle<KernelHandleTraits>;

// Writes all of `bytes`, going on after short writes.
Result<void> write_all(HANDLE file, std::string_view bytes);

}  // namespace orivane::platform
