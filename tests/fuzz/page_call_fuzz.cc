// The page-call parser: any message a page's frame can make the relay forward. A call it reads
// must be read the same again from its own plain JSON form.
#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "fuzz/fuzz_check.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto call = app::parse_page_call(fuzz::as_text(data, size));
  if (!call) return 0;
  const nlohmann::json plain = {{"name", call->command}, {"origin", call->frame_origin}};
  const auto again = app::parse_page_call(plain.dump());
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->command == call->command);
  FUZZ_CHECK(again->frame_origin == call->frame_origin);
  return 0;
}
