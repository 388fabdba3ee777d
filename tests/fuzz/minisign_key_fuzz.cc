// The minisign public-key parser, on the text of a .pub file and on the Base64 form the build
// configuration holds: both forms of the same text give the same key.
#include "fuzz/fuzz_check.h"
#include "platform/base64.h"
#include "updates/minisign.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)updates::decode_minisign_public_key(text);
  const auto key = updates::parse_minisign_public_key(text);
  const auto encoded = updates::decode_minisign_public_key(platform::encode_base64(text));
  FUZZ_CHECK(key.has_value() == encoded.has_value());
  if (!key) return 0;
  FUZZ_CHECK(key->key_id == encoded->key_id);
  FUZZ_CHECK(key->key == encoded->key);
  return 0;
}
