/*
 * Finds the first wanted member of an in-memory zip with libzip. The bytes are wrapped in a buffer
 * source and opened read-only, and entries are scanned in index order. The first non-folder entry
 * with a wanted extension is read in 64 KiB chunks against a running size bound, and nothing after
 * it is looked at. Error texts carry libzip's own message.
 */
#include "platform/zip_reader.h"

#include <zip.h>

#include <memory>

#include "platform/ascii.h"

namespace orivane::platform {
namespace {

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which suits a read-only archive.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool has_extension(std::string_view name, std::string_view extension) {
  // The character before the extension must be a dot: "setup.EXE" matches "exe", but "setupexe"
  // and "exe" do not.
  return name.size() > extension.size() && name[name.size() - extension.size() - 1] == '.' &&
         ends_with_ignoring_ascii_case(name, extension);
}

std::string zip_error_text(zip_error_t* error) {
  return std::string("the archive cannot be read: ") + zip_error_strerror(error);
}

}  // namespace

Result<std::optional<ZipMember>> first_zip_member_with_extension(
    std::string_view archive, std::span<const std::string_view> extensions,
    std::uint64_t max_unpacked_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0, libzip does not free the buffer; `archive` stays the caller's.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return Error{text};
  }
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // A failed open leaves the source to be freed here; after a successful open, the archive holds
    // it and zip_discard releases it.
    zip_source_free(source);
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return Error{text};
  }
  // Errors from here on are read from the archive or the open file.
  zip_error_fini(&error);

  // A negative count skips the loop, so the answer is no member.
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* raw_name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(index), 0);
    if (!raw_name) continue;
    const std::string_view name(raw_name);
    if (name.ends_with('/')) continue;  // a folder
    bool wanted = false;
    for (std::string_view extension : extensions) wanted = wanted || has_extension(name, extension);
    if (!wanted) continue;

    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file)
      return Error{std::string("the archive cannot be read: ") +
                   zip_error_strerror(zip_get_error(zip.get()))};
    ZipMember member{std::string(name), {}};
    char buffer[65536];
    for (;;) {
      const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
      if (got < 0)
        return Error{std::string("the archive cannot be read: ") +
                     zip_error_strerror(zip_file_get_error(file.get()))};
      if (got == 0) break;
      // Checked before appending, so the bytes never exceed the bound; a member of exactly
      // max_unpacked_bytes is accepted.
      if (member.bytes.size() + static_cast<std::uint64_t>(got) > max_unpacked_bytes)
        return Error{"the installer in the archive is larger than " +
                     std::to_string(max_unpacked_bytes) + " bytes"};
      member.bytes.append(buffer, static_cast<size_t>(got));
    }
    // Only this first wanted entry is read; a later match is never considered.
    return std::optional<ZipMember>(std::move(member));
  }
  return std::optional<ZipMember>();
}

}  // namespace orivane::platform
