// The instance hand-over decoder: bytes from another process of the same user. What it accepts
// must encode back to the very same bytes, so no two messages read alike.
#include "fuzz/fuzz_check.h"
#include "platform/instance_guard.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const auto over = platform::decode_hand_over(bytes);
  if (!over) return 0;
  FUZZ_CHECK(platform::encode_hand_over(*over) == bytes);
  return 0;
}
