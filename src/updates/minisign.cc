/*
 * Parses minisign key and signature files and checks a file against them with libgcrypt's Ed25519.
 * Both parsers split the text into lines, decode the Base64 line, check its length and its two
 * algorithm bytes, and then copy out the fixed-width fields; the decode_ variants first undo an
 * outer Base64 layer. verify_minisign sets libgcrypt up once, compares key ids, verifies the file
 * or its digest, and then verifies the signature bytes followed by the trusted comment.
 */
#include "updates/minisign.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base64.h"
#include "updates/messages.h"

namespace orivane::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The decoded layout is two algorithm bytes, an eight-byte key id, then the 32-byte key or the
// 64-byte signature; the parsers read these at offsets 0, 2 and 10.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;
// libgcrypt keeps S-expression lengths in 16 bits: a value near 64 KiB or longer is silently cut
// (a wrong answer) or trips its internal checks (an abort). The legacy form signs the whole file,
// so it is checked only for files well inside that bound (63 KiB, tested against minisign's own
// signatures); releases sign with the prehashed form, which has no such bound.
constexpr size_t kMaxSexpValueBytes = 63 * 1024;

// std::call_once makes the setup run at most once per process, even when several threads verify at
// the same time.
void ensure_gcrypt_ready() {
  static std::once_flag ready;
  std::call_once(ready, [] {
    // Another library in the process may have set libgcrypt up already; its choices stand.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    // libgcrypt must see gcry_check_version before other calls; passing nullptr asks for no
    // minimum version.
    gcry_check_version(nullptr);
    // Only public keys are handled here; no secret needs locked memory.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

struct SexpDeleter {
  void operator()(gcry_sexp* sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// Splits into lines, accepting LF or CRLF and a missing final line break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty line is kept, but a final line break adds none. So "a\n\n" gives "a" and "", and a
  // key file with a trailing blank line has three lines and is refused.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign shows the id as a little-endian 64-bit number in upper-case hexadecimal, without
  // leading zeros.
  std::uint64_t value = 0;
  // Bytes are folded from the last to the first, so id bytes 01 00 00 00 00 00 00 00 give 1,
  // printed as "1". The 17-byte buffer fits 16 hex digits and the terminator.
  for (size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

template <size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature,
                    std::string_view message) {
  // This also bounds the global check: a trusted comment past about 63 KiB makes it false, which
  // is then reported as a trusted-comment mismatch.
  if (message.size() > kMaxSexpValueBytes) return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  Sexp public_key(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32,
                      signature + 32) != 0)
    return false;
  Sexp signature_value(raw);
  // The eddsa flag with SHA-512 asks libgcrypt for Ed25519 verification over the raw value, so the
  // caller passes the file itself or its digest.
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  Sexp data(raw);
  return gcry_pk_verify(signature_value.get(), data.get(), public_key.get()) == 0;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const std::vector<std::string_view> lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return Error{std::string(kKeyNotMinisign)};
  const std::optional<std::string> bytes = platform::decode_base64(lines[1]);
  if (!bytes || bytes->size() != kPublicKeyBytes)
    return Error{std::string(kKeyNotMinisign)};
  // Only "Ed" is accepted for keys, so a key whose algorithm bytes read "ED" is unsupported here,
  // even though signatures may use "ED".
  if (bytes->substr(0, 2) != "Ed")
    return Error{std::string(kKeyAlgorithmUnsupported)};
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_of_file) {
  const std::optional<std::string> text = platform::decode_base64(base64_of_file);
  if (!text) return Error{std::string(kKeyNotBase64)};
  return parse_minisign_public_key(*text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const std::vector<std::string_view> lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return Error{std::string(kSignatureNotMinisign)};
  const std::optional<std::string> signature = platform::decode_base64(lines[1]);
  const std::optional<std::string> global = platform::decode_base64(lines[3]);
  // Sizes are checked before the algorithm, so a wrong-length signature is reported as not
  // minisign whatever its first two bytes are.
  if (!signature || signature->size() != kSignatureBytes || !global || global->size() != 64)
    return Error{std::string(kSignatureNotMinisign)};
  MinisignSignature parsed;
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm == "ED")
    parsed.prehashed = true;
  else if (algorithm != "Ed")
    return Error{std::string(kSignatureAlgorithmUnsupported)};
  copy_into(parsed.key_id, std::string_view(*signature).substr(2, 8));
  copy_into(parsed.signature, std::string_view(*signature).substr(10, 64));
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(parsed.global_signature, *global);
  return parsed;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view base64_of_file) {
  const std::optional<std::string> text = platform::decode_base64(base64_of_file);
  if (!text) return Error{std::string(kSignatureNotBase64)};
  return parse_minisign_signature(*text);
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view message) {
  ensure_gcrypt_ready();
  // The key id is compared before any cryptography, so a file signed by another key reports both
  // ids in hexadecimal instead of a plain mismatch.
  if (signature.key_id != key.key_id)
    return Error{other_key_message(key_id_text(signature.key_id), key_id_text(key.key_id))};

  bool valid = false;
  if (signature.prehashed) {
    std::array<std::uint8_t, 64> digest{};
    // In the prehashed form the 64-byte BLAKE2b-512 digest is the signed message, so the file's
    // size is not bounded.
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), message.data(), message.size());
    valid = ed25519_verify(
        key.key, signature.signature.data(),
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  } else {
    // Checked here so that the legacy form over a large file gets its own explanation, instead of
    // the false that ed25519_verify would return as a mismatch.
    if (message.size() > kMaxSexpValueBytes)
      return Error{legacy_signature_too_long_message(kMaxSexpValueBytes)};
    valid = ed25519_verify(key.key, signature.signature.data(), message);
  }
  if (!valid) return Error{std::string(kSignatureMismatch)};

  // The global message is the 64 signature bytes followed by the trusted comment text, checked
  // against the global signature with the same key.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature.data(), global_message))
    return Error{std::string(kTrustedCommentMismatch)};
  return {};
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  for (;;) {
    const size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    // The first field beginning with "version:" wins. "timestamp:1\tversion:0.2.7" gives "0.2.7",
    // "version:" alone gives an empty string, and a comment with no such field gives nothing.
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace orivane::updates
