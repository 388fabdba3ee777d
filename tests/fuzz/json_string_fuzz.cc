// The JSON string encoder of the page scripts: its output must always be one JSON string that a
// JSON parser reads back as the input (ill-formed UTF-8 replaced by U+FFFD).
#include <nlohmann/json.hpp>

#include "app/scripts.h"
#include "fuzz/fuzz_check.h"
#include "platform/utf8.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::string literal = app::json_string_literal(text);
  const auto parsed = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(parsed.is_string());
  const std::string expected =
      platform::is_valid_utf8(text) ? std::string(text) : platform::to_valid_utf8(text);
  FUZZ_CHECK(parsed.get<std::string>() == expected);
  // The webview refuses a whole script for one stray byte.
  FUZZ_CHECK(platform::is_valid_utf8(literal));
  return 0;
}
