// The page-call parser: any message a page's frame can make a host forward. A call it reads
// must be read the same again from its own plain JSON form.
#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "fuzz/fuzz_check.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto call = app::parse_page_call(fuzz::as_text(data, size));
  if (!call || call->refusal) return 0;
  const std::string args = call->args.dump();
  // Writing numbers out again may lengthen them past the bound; such a form is not read again.
  if (args.size() > app::kMaxCallArgumentsBytes) return 0;
  const nlohmann::json plain = {{"orivane-call", call->id}, {"name", call->command}, {"args", args}};
  const auto again = app::parse_page_call(plain.dump());
  FUZZ_CHECK(again && !again->refusal);
  FUZZ_CHECK(again->id == call->id);
  FUZZ_CHECK(again->command == call->command);
  FUZZ_CHECK(again->args == call->args);
  return 0;
}
