// The zip reader of the Windows build: the archive's directory is read here, zlib inflates.
#include <zlib.h>

#include <cstring>

#include "platform/ascii.h"
#include "platform/zip_reader.h"

namespace orivane::platform {
namespace {

// Zip record signatures, read as little-endian 32-bit values. The sizes are each record's fixed
// part, before its variable-length name, extra field and comment.
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// These are the only two methods unpack handles.
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

Error unreadable(std::string_view reason) {
  return Error{"the archive cannot be read: " + std::string(reason)};
}

// Little-endian fields at `offset`; false when they would run past the end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  // Written so that nothing can overflow: with size 100, offset 90 and length 20, the check 20 <=
  // 10 fails.
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  // No bounds check here; every caller in this file checks has() first or reads inside the end
  // record it found.
  std::uint32_t u16(std::size_t offset) const { return byte(offset) | byte(offset + 1) << 8; }
  // u16 returns 32 bits, so the shift by 16 fits.
  std::uint32_t u32(std::size_t offset) const { return u16(offset) | u16(offset + 2) << 16; }
  std::string_view slice(std::size_t offset, std::size_t length) const {
    return data_.substr(offset, length);
  }
  std::size_t size() const { return data_.size(); }

 private:
  std::uint32_t byte(std::size_t offset) const { return static_cast<std::uint8_t>(data_[offset]); }
  std::string_view data_;
};

bool has_extension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && name[name.size() - extension.size() - 1] == '.' &&
         ends_with_ignoring_ascii_case(name, extension);
}

struct Entry {
  std::string_view name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t local_offset = 0;
};

// Checks run in order: encryption bit, local header signature, data range, method, size bound
// while unpacking, and the CRC last.
Result<std::string> unpack(const Bytes& archive, const Entry& entry, std::uint64_t limit) {
  if (entry.flags & 0x1) return unreadable("Encryption method not supported");
  if (!archive.has(entry.local_offset, kLocalHeaderSize) ||
      archive.u32(entry.local_offset) != kLocalHeader)
    return unreadable("Zip archive inconsistent");
  // Data follows the local header's own name and extra lengths (offsets 26 and 28), which can
  // differ from the directory's. For offset 0, a name of 9 and extra of 0, data starts at 39. The
  // sum is 64-bit.
  const std::uint64_t data_offset = std::uint64_t{entry.local_offset} + kLocalHeaderSize +
                                    archive.u16(entry.local_offset + 26) +
                                    archive.u16(entry.local_offset + 28);
  if (!archive.has(data_offset, entry.packed_size)) return unreadable("Zip archive inconsistent");
  const std::string_view packed =
      archive.slice(static_cast<std::size_t>(data_offset), entry.packed_size);
  const auto too_large = [&] {
    return Error{"the installer in the archive is larger than " + std::to_string(limit) + " bytes"};
  };
  std::string bytes;
  if (entry.method == kStored) {
    // A stored member's size is its packed size, so the bound is checked once.
    if (packed.size() > limit) return too_large();
    bytes.assign(packed);
  } else if (entry.method == kDeflated) {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header, the form a zip stores.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return unreadable("Malloc failure");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    char buffer[65536];
    int state = Z_OK;
    // The size the archive states is not trusted: the output is bounded as it grows.
    while (state != Z_STREAM_END) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      state = inflate(&stream, Z_NO_FLUSH);
      // Any other result from inflate ends the loop and becomes "Compressed data invalid" below.
      if (state != Z_OK && state != Z_STREAM_END) break;
      const std::size_t produced = sizeof buffer - stream.avail_out;
      // The bound is checked on each chunk before appending, so the output never holds more than
      // `limit` bytes.
      if (bytes.size() + produced > limit) {
        inflateEnd(&stream);
        return too_large();
      }
      bytes.append(buffer, produced);
      // Input spent with nothing produced and no stream end is taken as a cut-off stream, which
      // ends the loop.
      if (state == Z_OK && produced == 0 && stream.avail_in == 0) break;  // cut short
    }
    inflateEnd(&stream);
    if (state != Z_STREAM_END) return unreadable("Compressed data invalid");
  } else {
    return unreadable("Compression method not supported");
  }
  const auto crc =
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  // The CRC covers all unpacked bytes and must match the directory's value.
  if (crc != entry.crc) return unreadable("CRC error");
  return bytes;
}

}  // namespace

Result<std::optional<ZipMember>> first_zip_member_with_extension(
    std::string_view data, std::span<const std::string_view> extensions,
    std::uint64_t max_unpacked_bytes) {
  const Bytes archive(data);
  // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
  if (archive.size() < kEndRecordSize) return unreadable("Not a zip archive");
  // The last place an end record can start; the scan goes backwards from here.
  std::size_t end = archive.size() - kEndRecordSize;
  // For a 100-byte archive, end is 78 and earliest is 0; the first signature found from the end
  // wins.
  const std::size_t earliest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (archive.u32(end) != kEndRecord) {
    if (end == earliest) return unreadable("Not a zip archive");
    --end;
  }
  // The total entry count, the directory's size and its offset, at offsets 10, 12 and 16 of the
  // end record.
  const std::uint32_t count = archive.u16(end + 10);
  const std::uint32_t directory_size = archive.u32(end + 12);
  const std::uint32_t directory_offset = archive.u32(end + 16);
  // All-ones values mean the real numbers live in Zip64 records.
  if (count == 0xFFFF || directory_offset == 0xFFFFFFFF)
    return unreadable("Zip64 archives are not supported");
  // The directory must lie inside the data; each entry is still checked below, since the count and
  // the size may disagree.
  if (!archive.has(directory_offset, directory_size)) return unreadable("Zip archive inconsistent");

  std::uint64_t at = directory_offset;
  for (std::uint32_t index = 0; index < count; ++index) {
    if (!archive.has(at, kDirectoryEntrySize) ||
        archive.u32(static_cast<std::size_t>(at)) != kDirectoryEntry)
      return unreadable("Zip archive inconsistent");
    // `at` is 64-bit, so its running sum cannot wrap, and it fits size_t once has() has passed.
    const auto field = static_cast<std::size_t>(at);
    Entry entry;
    entry.flags = static_cast<std::uint16_t>(archive.u16(field + 8));
    entry.method = static_cast<std::uint16_t>(archive.u16(field + 10));
    entry.crc = archive.u32(field + 16);
    entry.packed_size = archive.u32(field + 20);
    // The name, extra and comment lengths sit at offsets 28, 30 and 32; the local header offset
    // sits at 42.
    const std::uint32_t name_length = archive.u16(field + 28);
    const std::uint32_t extra_length = archive.u16(field + 30);
    const std::uint32_t comment_length = archive.u16(field + 32);
    entry.local_offset = archive.u32(field + 42);
    if (!archive.has(at + kDirectoryEntrySize, name_length))
      return unreadable("Zip archive inconsistent");
    // The name is a view into the archive's bytes, copied only when a member is returned.
    entry.name = archive.slice(field + kDirectoryEntrySize, name_length);
    // The extra field and comment are skipped unchecked; the next entry's has() catches any
    // overrun.
    at += kDirectoryEntrySize + name_length + extra_length + comment_length;

    // Empty names are skipped along with folders.
    if (entry.name.empty() || entry.name.ends_with('/')) continue;  // a folder
    bool wanted = false;
    for (std::string_view extension : extensions)
      wanted = wanted || has_extension(entry.name, extension);
    if (!wanted) continue;
    // The first wanted entry decides the result: if it fails to unpack, the error is returned and
    // no later entry is tried.
    auto bytes = unpack(archive, entry, max_unpacked_bytes);
    if (!bytes) return bytes.error();
    return std::optional<ZipMember>(ZipMember{std::string(entry.name), std::move(*bytes)});
  }
  return std::optional<ZipMember>();
}

}  // namespace orivane::platform
