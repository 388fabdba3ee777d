#include <windows.h>

#include <utility>

#include "platform/append_file.h"
#include "platform/os_error.h"
#include "platform/scoped_handle_win.h"

namespace orivane::platform {
namespace {

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

Result<AppendFile> AppendFile::open(const Path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the end, also for
  // the backend writing through its duplicate. Others may read, write, rename and delete (the
  // log is rotated while the backend still writes).
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return system_error(::GetLastError());
  return AppendFile(reinterpret_cast<std::intptr_t>(handle));
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native_(std::exchange(other.native_, kInvalid)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, kInvalid);
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (native_ != kInvalid) ::CloseHandle(handle_of(native_));
  native_ = kInvalid;
}

Result<void> AppendFile::write(std::string_view bytes) const {
  return write_all(handle_of(native_), bytes);
}

Result<AppendFile> AppendFile::duplicate() const {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle_of(native_), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
    return system_error(::GetLastError());
  return AppendFile(reinterpret_cast<std::intptr_t>(copy));
}

}  // namespace orivane::platform
