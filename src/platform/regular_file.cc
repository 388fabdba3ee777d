// The size policy of the bounded readers, the same on every system.
#include "platform/regular_file.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/os_error.h"

namespace orivane::platform {

Result<std::string> RegularFile::read_at(std::uint64_t offset, std::uint64_t limit) {
  std::string content(static_cast<std::size_t>(limit), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    auto got = read_some_at(offset + filled, content.data() + filled, content.size() - filled);
    if (!got) return got.error();
    if (*got == 0) break;
    filled += *got;
  }
  content.resize(filled);
  return content;
}

Result<std::string> read_regular_file(const Path& path, std::uint64_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return file.error();
  const std::uint64_t size = (*file)->size();
  if (size > max_bytes) return os_error(EFBIG);
  // One byte more than allowed tells a file that grew meanwhile from one that fits.
  auto content = (*file)->read_at(0, size + 1);
  if (content && content->size() > max_bytes) return os_error(EFBIG);
  return content;
}

Result<FileEnd> read_file_end(const Path& path, std::uint64_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return file.error();
  const std::uint64_t size = (*file)->size();
  const std::uint64_t offset = size > max_bytes ? size - max_bytes : 0;
  auto bytes = (*file)->read_at(offset, max_bytes);
  if (!bytes) return bytes.error();
  return FileEnd{std::move(*bytes), offset == 0};
}

}  // namespace orivane::platform
