// The zip reader, on a downloaded archive: what it returns is a member named for one of the
// wanted extensions and no larger than the bound, however the archive describes itself.
#include <algorithm>
#include <cctype>

#include "fuzz/fuzz_check.h"
#include "platform/zip_reader.h"

using namespace orivane;

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kExtensions[] = {"exe", "msi"};
  constexpr std::uint64_t kBound = 64 * 1024;
  const auto member =
      platform::first_zip_member_with_extension(fuzz::as_text(data, size), kExtensions, kBound);
  if (!member || !*member) return 0;
  FUZZ_CHECK(ends_with_ignoring_case((*member)->name, ".exe") ||
             ends_with_ignoring_case((*member)->name, ".msi"));
  FUZZ_CHECK((*member)->bytes.size() <= kBound);
  return 0;
}
