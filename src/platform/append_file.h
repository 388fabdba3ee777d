// A file opened for appending: every write lands at the file's end, even when another process
// (the backend, through a duplicate handle as its stderr) writes to the same file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

class AppendFile {
 public:
  // Opens `path` for appending, creating it when missing. Others may read, write, rename and
  // delete it while it is open. Thread: any.
  static Result<AppendFile> open(const Path& path);

  AppendFile() = default;
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  explicit operator bool() const { return native_ != kInvalid; }

  // Writes all of `bytes` at the end of the file. Thread: any (one writer at a time).
  Result<void> write(std::string_view bytes) const;
  // A second handle of the same open file, not inherited by children unless handed over as one of
  // their standard handles. Thread: any.
  Result<AppendFile> duplicate() const;

  // The OS handle (fd on POSIX, HANDLE on Windows), still owned by this object.
  std::intptr_t native() const { return native_; }

 private:
  static constexpr std::intptr_t kInvalid = -1;
  explicit AppendFile(std::intptr_t native) : native_(native) {}
  void close();

  std::intptr_t native_ = kInvalid;
};

}  // namespace orivane::platform
