// The minisign signature parser, on the text of a .minisig file and on its Base64 form (as a
// manifest holds it). A parsed signature is then checked against a key, which must refuse it
// without harm, and its trusted comment is searched for the signed version.
#include <array>

#include "fuzz/fuzz_check.h"
#include "platform/base64.h"
#include "updates/minisign.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)updates::decode_minisign_signature(text);
  const auto signature = updates::parse_minisign_signature(text);
  const auto encoded = updates::decode_minisign_signature(platform::encode_base64(text));
  FUZZ_CHECK(signature.has_value() == encoded.has_value());
  if (!signature) return 0;
  FUZZ_CHECK(signature->trusted_comment == encoded->trusted_comment);
  FUZZ_CHECK(signature->signature == encoded->signature);

  // Any key at all: a signature the fuzzer made up is never a valid one for it.
  updates::MinisignPublicKey key;
  key.key_id = signature->key_id;
  key.key.fill(0x42);
  FUZZ_CHECK(!updates::verify_minisign(key, *signature, "message"));
  (void)updates::signed_version(signature->trusted_comment);
  return 0;
}
