// The Windows build's zip reader (the directory read here, zlib inflating) against archives
// written in the test: stored and deflated members, folders, a bomb, damage.
#include "platform/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace orivane::platform {
namespace {

// One entry to write into a test archive: deflate chooses zip method 8 (deflated) over method 0
// (stored bytes as they are).
struct Member {
  std::string name;
  std::string bytes;
  bool deflate = true;
};

// Zip fields are little-endian: 0x0403 goes out as the bytes 03 04, and only the low 16 bits of
// the value are kept.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}
// Low half first, then high half, so the signature 0x04034b50 is written as 50 4b 03 04.
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// Raw deflate (negative window bits: no zlib header or trailer), as zip members carry it.
std::string deflated(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound, so one Z_FINISH call completes the stream; the string is then cut to
  // total_out.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A plain zip archive (no data descriptors, no zip64), as release tools write them.
std::string zip(const std::vector<Member>& members, std::uint32_t crc_xor = 0) {
  // Local headers and data go into archive while the central entries build up in directory, which
  // is appended once every member is written.
  std::string archive;
  std::string directory;
  for (const Member& member : members) {
    const std::string packed = member.deflate ? deflated(member.bytes) : member.bytes;
    // The checksum covers the unpacked bytes; a nonzero crc_xor spoils it in both headers while
    // the data stay right.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(member.bytes.data()),
                                         static_cast<uInt>(member.bytes.size()))) ^
        crc_xor;
    // Taken before the local header is written, so the central entry points at that header.
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    const std::uint16_t method = member.deflate ? 8 : 0;
    put32(archive, 0x04034b50);
    // Version needed 20, flags, method, time and date.
    for (std::uint32_t field : {20u, 0u, std::uint32_t{method}, 0u, 0u}) put16(archive, field);
    put32(archive, crc);
    put32(archive, static_cast<std::uint32_t>(packed.size()));
    put32(archive, static_cast<std::uint32_t>(member.bytes.size()));
    // Name length, then an extra-field length of 0.
    put16(archive, static_cast<std::uint32_t>(member.name.size()));
    put16(archive, 0);
    archive += member.name + packed;

    put32(directory, 0x02014b50);
    // Version made by, version needed, flags, method, time and date.
    for (std::uint32_t field : {20u, 20u, 0u, std::uint32_t{method}, 0u, 0u})
      put16(directory, field);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(packed.size()));
    put32(directory, static_cast<std::uint32_t>(member.bytes.size()));
    put16(directory, static_cast<std::uint32_t>(member.name.size()));
    // Extra, comment, disk-start and internal-attribute fields, all 0; external attributes and the
    // local header's offset follow.
    for (int field = 0; field < 4; ++field) put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += member.name;
  }
  // The 22-byte end record: disk numbers 0, the entry count twice, the directory's size and
  // offset, no comment.
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(members.size()));
  put16(archive, static_cast<std::uint32_t>(members.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

// Matched without regard to case, as "Setup.EXE" below shows.
constexpr std::string_view kInstallerKinds[] = {"msi", "exe"};

TEST(WindowsZipReader, FirstInstallerInDirectoryOrderWhateverItsCaseOrPacking) {
  const std::string exe = "MZ" + std::string(100000, 'x');
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::optional<std::string> chosen;
  };
  // "x.exe/" is a folder entry and is passed over; "exe" has no dot, so no extension.
  const std::vector<Case> cases = {
      {"deflated exe", {{"readme.txt", "hi"}, {"Setup.EXE", exe}}, "Setup.EXE"},
      {"stored msi first", {{"a.msi", "\xD0\xCF", false}, {"b.exe", exe}}, "a.msi"},
      {"folder named like one", {{"x.exe/", ""}, {"y.exe", exe}}, "y.exe"},
      {"no installer", {{"notes.txt", "n"}, {"exe", "no dot"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto member = first_zip_member_with_extension(zip(c.members), kInstallerKinds, 1 << 20);
    // Outer failure means an error; an empty inner value means no member matched.
    ASSERT_TRUE(member) << c.name << ": " << member.error().message;
    ASSERT_EQ(member->has_value(), c.chosen.has_value()) << c.name;
    if (!c.chosen) continue;
    EXPECT_EQ((*member)->name, *c.chosen) << c.name;
    for (const Member& m : c.members)
      if (m.name == *c.chosen) EXPECT_EQ((*member)->bytes, m.bytes) << c.name;
  }
}

TEST(WindowsZipReader, BoundsAndDamageAreErrors) {
  // Ten megabytes of zeros pack into a few kilobytes; the bound stops the unpacking.
  const std::string bomb = zip({{"setup.exe", std::string(10 << 20, '\0')}});
  EXPECT_LT(bomb.size(), 50000u);
  const auto too_large = first_zip_member_with_extension(bomb, kInstallerKinds, 1 << 20);
  ASSERT_FALSE(too_large);
  // The message quotes the bound, 1 << 20 = 1048576.
  EXPECT_EQ(too_large.error().message, "the installer in the archive is larger than 1048576 bytes");

  const std::string good = zip({{"setup.exe", "MZ payload"}});
  // Dropping 30 bytes removes the 22-byte end record and part of the directory.
  const std::string truncated = good.substr(0, good.size() - 30);
  std::string flipped = good;
  // The local header is 30 bytes and "setup.exe" 9, so index 39 is the first packed byte and 40
  // the second.
  flipped[40] ^= 0x55;  // inside the packed bytes
  struct Case {
    const char* name;
    std::string archive;
  };
  const std::vector<Case> cases = {
      {"not a zip", "MZ just a program"}, {"empty", ""},
      {"cut short", truncated},           {"wrong checksum", zip({{"setup.exe", "MZ payload"}}, 1)},
      {"changed byte", flipped},
  };
  // Each damaged archive fails with the read-error prefix, unlike the size bound's message.
  for (const Case& c : cases) {
    const auto result = first_zip_member_with_extension(c.archive, kInstallerKinds, 1 << 20);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().message.starts_with("the archive cannot be read: "))
        << c.name << ": " << result.error().message;
  }
}

}  // namespace
}  // namespace orivane::platform
