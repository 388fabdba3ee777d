// The readiness line parser against a second reading: a port is found only in "TLX_READY port="
// followed by white space, at most one "+", one run of digits worth that port, and white space.
#include <string>

#include "backend/readiness_line.h"
#include "fuzz/fuzz_check.h"
#include "platform/utf8.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::as_text(data, size);
  // The output reader hands the parser valid UTF-8 only.
  if (!platform::is_valid_utf8(line)) return 0;
  const auto port = backend::parse_readiness_line(line);
  if (!port) return 0;

  FUZZ_CHECK(line.starts_with(backend::kReadinessPrefix));
  const std::string_view rest = line.substr(backend::kReadinessPrefix.size());
  enum { kLeadingSpace, kDigits, kTrailingSpace } state = kLeadingSpace;
  bool plus = false;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t at = 0; at < rest.size();) {
    const char32_t c = fuzz::next_code_point(rest, at);
    const bool digit = c >= '0' && c <= '9';
    if (state == kLeadingSpace && fuzz::is_white_space(c) && !plus) continue;
    if (state == kLeadingSpace && c == '+' && !plus) {
      plus = true;
      continue;
    }
    if ((state == kLeadingSpace || state == kDigits) && digit) {
      state = kDigits;
      value = value * 10 + (c - '0');
      FUZZ_CHECK(value <= 65535);
      ++digits;
      continue;
    }
    FUZZ_CHECK(state != kLeadingSpace);
    FUZZ_CHECK(fuzz::is_white_space(c));
    state = kTrailingSpace;
  }
  FUZZ_CHECK(digits > 0);
  FUZZ_CHECK(value == *port);
  return 0;
}
