// File operations the logic needs, with OS failures as text. Every file is closed before the
// function returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

// All of these: Thread: any.

// The whole content of a file.
Result<std::string> read_file(const Path& path);
// The whole content of a regular file (links followed) of at most `max_bytes`. Anything else (a
// FIFO, a device, a folder) fails at once without blocking and without a byte read, as does a
// longer file: for files that someone else may have put in place of the expected one.
Result<std::string> read_regular_file(const Path& path, std::uint64_t max_bytes);

// The last bytes of a regular file; `whole` when they start at the file's first byte.
struct FileEnd {
  std::string bytes;
  bool whole = false;
};
// At most the last `max_bytes` of a regular file (links followed), read without touching the rest
// of it. Fails for anything but a regular file, as read_regular_file does.
Result<FileEnd> read_file_end(const Path& path, std::uint64_t max_bytes);
// Creates or truncates `path` and writes `bytes`. A symbolic link at `path` is refused, not
// followed.
Result<void> write_file(const Path& path, std::string_view bytes);
// Replaces `path` with `bytes` so that a crash leaves either the old or the new content: the bytes
// go to a temporary file in the same folder, reach the disk, and are renamed over `path`.
Result<void> write_file_atomically(const Path& path, std::string_view bytes);
// Opens `path` for appending (creating it), writes `bytes`, closes it.
Result<void> append_to_file(const Path& path, std::string_view bytes);
// Creates the folder and its missing parents; an existing folder is success.
Result<void> make_directories(const Path& path);
// Links followed; any failure answers false.
bool directory_exists(const Path& path);
bool regular_file_exists(const Path& path);
Result<std::uint64_t> size_of_file(const Path& path);
// Renames, replacing an existing target.
Result<void> rename_file(const Path& from, const Path& to);
Result<void> remove_file(const Path& path);
// Creates a new folder that only this user can enter; an existing path is a failure, so a folder
// planted in a shared temporary folder is never reused.
Result<void> create_private_directory(const Path& path);
// Creates a new file (an existing one is a failure) readable and writable by this user only,
// and also executable when `executable`, and writes `bytes` to it.
Result<void> write_new_private_file(const Path& path, std::string_view bytes, bool executable);
// True when the folder can be listed and has no entry; a failed listing or an unreadable first
// entry counts as not empty.
bool directory_is_empty(const Path& path);

}  // namespace orivane::platform
