#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/regular_file.h"
#include "platform/scoped_handle_win.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {

Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
      return system_error(::GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

namespace {

Result<void> close_checked(ScopedHandle& file) {
  if (!::CloseHandle(file.release())) return system_error(::GetLastError());
  return {};
}

// A security descriptor that lets only the current user in (and nobody inherit more), for the
// installer's folder and file in the shared temporary folder.
class PrivateSecurity {
 public:
  static Result<PrivateSecurity> make(bool container) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
      return system_error(::GetLastError());
    ScopedHandle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<std::byte[]> user(new std::byte[size]);
    if (!::GetTokenInformation(token, TokenUser, user.get(), size, &size))
      return system_error(::GetLastError());
    wchar_t* sid_text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid_text))
      return system_error(::GetLastError());
    // P: protected from the parent's inheritable entries; one entry: full access for this user.
    const std::wstring sddl =
        std::wstring(L"D:P(A;") + (container ? L"OICI" : L"") + L";FA;;;" + sid_text + L")";
    ::LocalFree(sid_text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
      return system_error(::GetLastError());
    return PrivateSecurity(descriptor);
  }
  PrivateSecurity(PrivateSecurity&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = nullptr;
  }
  ~PrivateSecurity() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  explicit PrivateSecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  PSECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

bool attributes_of(const Path& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

class WinRegularFile final : public RegularFile {
 public:
  WinRegularFile(ScopedHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }

  Result<std::size_t> read_some_at(std::uint64_t offset, char* into, std::size_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(file_.get(), into, wanted, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
      return system_error(::GetLastError());
    }
    return std::size_t{got};
  }

 private:
  ScopedHandle file_;
  std::uint64_t size_;
};

}  // namespace

// A folder cannot be opened this way, and a device or pipe is refused before anything is read.
Result<std::unique_ptr<RegularFile>> open_regular_file(const Path& path) {
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return system_error(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Error{path_text(path) + " is not a regular file"};
  return std::unique_ptr<RegularFile>(std::make_unique<WinRegularFile>(
      std::move(file), (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow));
}

Result<std::string> read_file(const Path& path) {
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return system_error(::GetLastError());
  std::string content;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
      return system_error(::GetLastError());
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

Result<void> write_file(const Path& path, std::string_view bytes) {
  // The folder may be shared with others; a link planted at `path` is opened as itself (not
  // followed) and refused.
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!file) return system_error(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return system_error(::GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return system_error(ERROR_CANT_ACCESS_FILE);
  if (!::SetEndOfFile(file.get())) return system_error(::GetLastError());
  if (auto written = write_all(file.get(), bytes); !written) return written;
  return close_checked(file);
}

Result<void> write_file_atomically(const Path& path, std::string_view bytes) {
  std::uint8_t random[8];
  if (auto filled = fill_random(random); !filled) return filled;
  std::wstring suffix = L".tmp-";
  for (std::uint8_t byte : random) suffix += L"0123456789abcdef"[byte & 0xf];
  Path temporary = path;
  temporary += suffix;
  ScopedHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return system_error(::GetLastError());
  Result<void> outcome = write_all(file.get(), bytes);
  if (outcome && !::FlushFileBuffers(file.get())) outcome = system_error(::GetLastError());
  if (auto closed = close_checked(file); !closed && outcome) outcome = closed;
  if (outcome && !::MoveFileExW(temporary.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    outcome = system_error(::GetLastError());
  if (!outcome) ::DeleteFileW(temporary.c_str());
  return outcome;
}

Result<void> append_to_file(const Path& path, std::string_view bytes) {
  ScopedHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return system_error(::GetLastError());
  if (auto written = write_all(file.get(), bytes); !written) return written;
  return close_checked(file);
}

// CreateDirectoryW, so that a failure carries the system's own code (a file in the way, a drive
// that is not there) rather than the C runtime's errno, as every other system error does.
Result<void> make_one_directory(const Path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD error = ::GetLastError();
  // Made meanwhile by someone else, or named twice ("C:\x\" after "C:\x").
  if (error == ERROR_ALREADY_EXISTS && directory_exists(path)) return {};
  return system_error(error);
}

bool anything_at(const Path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The attributes of what `path` names with every link on the way followed: a symbolic link or
// junction whose target is gone names nothing. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened.
std::optional<DWORD> target_attributes(const Path& path) {
  ScopedHandle target(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(target.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(target.get(), &info))
    return std::nullopt;
  return info.dwFileAttributes;
}

}  // namespace

bool directory_exists(const Path& path) {
  auto attributes = target_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// FindFirstFileExW rather than std::filesystem's listing, which would bring the C++ streams and
// locales into the program for this one question.
bool directory_is_empty(const Path& path) {
  const std::wstring pattern = (path / L"*").native();
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    // A drive's root holds no "." or "..": nothing found there means empty. A file, a missing
    // path or an unreadable folder fails otherwise, and counts as not empty.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND && directory_exists(path);
  }
  bool empty = true;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") {
      empty = false;
      break;
    }
  } while (::FindNextFileW(listing, &entry));
  // A listing that broke off before its end (anything but "no more files") is not known empty.
  if (empty && ::GetLastError() != ERROR_NO_MORE_FILES) empty = false;
  ::FindClose(listing);
  return empty;
}

bool regular_file_exists(const Path& path) {
  auto attributes = target_attributes(path);
  return attributes && !(*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

Result<std::uint64_t> size_of_file(const Path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributes_of(path, data)) return system_error(::GetLastError());
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<void> rename_file(const Path& from, const Path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return system_error(::GetLastError());
  return {};
}

Result<void> remove_file(const Path& path) {
  if (!::DeleteFileW(path.c_str())) return system_error(::GetLastError());
  return {};
}

Result<void> create_private_directory(const Path& path) {
  auto security = PrivateSecurity::make(true);
  if (!security) return security.error();
  // Fails when anything exists at the path, so a folder planted there is never reused.
  if (!::CreateDirectoryW(path.c_str(), security->attributes()))
    return system_error(::GetLastError());
  return {};
}

Result<void> write_new_private_file(const Path& path, std::string_view bytes, bool) {
  auto security = PrivateSecurity::make(false);
  if (!security) return security.error();
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, security->attributes(),
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return system_error(::GetLastError());
  if (auto written = write_all(file.get(), bytes); !written) return written;
  return close_checked(file);
}

}  // namespace orivane::platform
