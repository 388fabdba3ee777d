// minisign public keys and signatures, checked in the order minisign itself uses: the algorithm
// ("Ed": Ed25519 over the whole file; "ED": Ed25519 over the file's BLAKE2b-512), the key id, the
// signature, then the global signature over the signature and the trusted comment. The
// cryptography is libgcrypt's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orivane::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; "Ed" is the legacy form over the whole file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a .pub file: an "untrusted comment:" line, then the Base64 of "Ed", the key id and
// the key. Thread: any.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The same, given as the Base64 of the whole file (the form the configuration holds).
// Thread: any.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_of_file);

// The text of a .minisig file (four lines). Thread: any.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);
// The same, given as the Base64 of the whole file (the form a release manifest holds).
// Thread: any.
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_of_file);

// Checks `message` against the signature and the key, including the trusted comment.
// Thread: any.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view message);

// The value of the "version:" field among the trusted comment's tab-separated fields.
// Thread: any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace orivane::updates
