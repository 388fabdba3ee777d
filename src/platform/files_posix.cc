#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/regular_file.h"
#include "platform/scoped_fd_posix.h"

namespace orivane::platform {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

namespace {

Result<void> write_with_flags(const Path& path, std::string_view bytes, int flags) {
  ScopedFd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return os_error(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::close(fd.release()) != 0) return os_error(errno);
  return {};
}

class PosixRegularFile final : public RegularFile {
 public:
  PosixRegularFile(ScopedFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t size() const override { return size_; }

  Result<std::size_t> read_some_at(std::uint64_t offset, char* into, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::pread(fd_.get(), into, size, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return os_error(errno);
    }
  }

 private:
  ScopedFd fd_;
  std::uint64_t size_;
};

}  // namespace

// Opening does not block even on a FIFO with no writer (O_NONBLOCK); anything but a regular file
// is then refused before a read could block or run on for ever (a link to /dev/zero).
Result<std::unique_ptr<RegularFile>> open_regular_file(const Path& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return os_error(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error{path_text(path) + " is not a regular file"};
  return std::unique_ptr<RegularFile>(
      std::make_unique<PosixRegularFile>(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
}

Result<std::string> read_file(const Path& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return os_error(errno);
  std::string content;
  // Sized once from the file's length (a file that changes while read still reads whole).
  struct stat info;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

Result<void> write_file(const Path& path, std::string_view bytes) {
  // The folder may be shared with others (the write check runs in whatever folder the user
  // picked); a link planted at `path` must not turn this into a write to some other file.
  return write_with_flags(path, bytes, O_TRUNC | O_NOFOLLOW);
}

Result<void> append_to_file(const Path& path, std::string_view bytes) {
  return write_with_flags(path, bytes, O_APPEND);
}

Result<void> write_file_atomically(const Path& path, std::string_view bytes) {
  Path temporary = path;
  temporary += ".tmp-XXXXXX";
  std::string name = temporary.native();
  ScopedFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return os_error(errno);
  // mkostemp makes the file 0600; the remembered-folder file is an ordinary user file.
  ::fchmod(fd.get(), 0644);
  Result<void> outcome = write_all(fd.get(), bytes);
  if (outcome && ::fsync(fd.get()) != 0) outcome = os_error(errno);
  if (::close(fd.release()) != 0 && outcome) outcome = os_error(errno);
  if (outcome && ::rename(name.c_str(), path.c_str()) != 0) outcome = os_error(errno);
  if (!outcome) {
    ::unlink(name.c_str());
    return outcome;
  }
  // Make the rename itself durable.
  if (ScopedFd folder(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder)
    ::fsync(folder.get());
  return {};
}

Result<void> make_one_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (error != EEXIST) return os_error(error);
  // Made meanwhile by someone else, or named twice ("/x/" after "/x").
  if (directory_exists(path)) return {};
  return os_error(ENOTDIR);
}

bool anything_at(const Path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool directory_is_empty(const Path& path) {
  std::error_code error;
  std::filesystem::directory_iterator it(path, error);
  if (error) return false;
  return it == std::filesystem::directory_iterator();
}

bool directory_exists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool regular_file_exists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<std::uint64_t> size_of_file(const Path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

Result<void> rename_file(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

Result<void> create_private_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

Result<void> write_new_private_file(const Path& path, std::string_view bytes, bool executable) {
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     executable ? 0700 : 0600));
  if (!fd) return os_error(errno);
  // The creation mode is narrowed by the umask; the installer needs exactly these rights.
  if (::fchmod(fd.get(), executable ? 0700 : 0600) != 0) return os_error(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::close(fd.release()) != 0) return os_error(errno);
  return {};
}

}  // namespace orivane::platform
