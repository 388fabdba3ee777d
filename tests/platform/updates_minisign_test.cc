// The minisign check against signatures and keys made by the real minisign tool.
#include <gmock/gmock.h>

#include "helpers/update_fixtures.h"
#include "updates/minisign.h"

namespace orivane::updates {
namespace {

using orivane::testing::MinisignKeys;
using orivane::testing::TempDir;

// Shares one temporary folder, two key pairs and the message file across the suite, since making
// keys runs the tool. They are built in SetUpTestSuite and freed in reverse order, so the folder
// outlives the keys and the file in it.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = new MinisignKeys(*dir_, "release");
    other_ = new MinisignKeys(*dir_, "other");
    file_ = new std::filesystem::path(dir_->write("installer.bin", kMessage));
  }
  static void TearDownTestSuite() {
    delete file_;
    delete other_;
    delete keys_;
    delete dir_;
  }

  // Decodes the Base64 public key. On failure it records the error and returns an empty key, so
  // the check that follows fails instead of the test crashing.
  static MinisignPublicKey key(const MinisignKeys& keys) {
    auto parsed = decode_minisign_public_key(keys.public_key_base64());
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed ? *parsed : MinisignPublicKey{};
  }

  // Returns "ok" or the first error message, from parsing or from verifying, so each check
  // compares one string.
  static std::string verify(const MinisignPublicKey& key, const std::string& signature_text,
                            std::string_view message = kMessage) {
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return signature.error().message;
    auto verified = verify_minisign(key, *signature, message);
    return verified ? "ok" : verified.error().message;
  }

  // The same bytes are written to installer.bin, so signing the file and verifying this string
  // cover identical content.
  static constexpr std::string_view kMessage = "an installer, byte for byte\n";
  static inline TempDir* dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_ = nullptr;
  static inline std::filesystem::path* file_ = nullptr;
};

TEST_F(Minisign, BothFormsVerifyAndCarryTheTrustedComment) {
  // Covers both the prehashed and the legacy form. The parsed prehashed flag follows the form, and
  // the trusted comment comes back byte for byte, tab included.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string text = keys_->sign(*file_, "timestamp:9\tversion:0.2.7", legacy);
    EXPECT_EQ(verify(key(*keys_), text), "ok");
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "timestamp:9\tversion:0.2.7");
    EXPECT_EQ(signed_version(signature->trusted_comment), "0.2.7");
  }
}

TEST_F(Minisign, EveryChangeIsCaught) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string text = keys_->sign(*file_, "version:0.2.7", legacy);

    std::string changed_message(kMessage);
    // Flipping the lowest bit of the last byte changes the message but keeps its length; dropping
    // the first byte below checks a shorter message.
    changed_message.back() ^= 0x01;
    EXPECT_EQ(verify(key(*keys_), text, changed_message),
              "the update signature does not match the downloaded file");
    EXPECT_EQ(verify(key(*keys_), text, kMessage.substr(1)),
              "the update signature does not match the downloaded file");

    // The trusted comment is covered by the global signature: naming another version must fail.
    std::string forged = text;
    // 13 is the length of "version:0.2.7"; it is replaced by a text of the same length, so only
    // the signed content differs.
    forged.replace(forged.find("version:0.2.7"), 13, "version:0.2.9");
    EXPECT_EQ(verify(key(*keys_), forged),
              "the trusted comment of the update signature does not match its signature");

    EXPECT_THAT(verify(key(*other_), text),
                ::testing::StartsWith("the update was signed with another key"));

    // The right key id with another key's bytes: the id alone must not be trusted.
    MinisignPublicKey impostor = key(*other_);
    // Copying only the key id gets past the id check, so the signature is tested against the wrong
    // key bytes.
    impostor.key_id = key(*keys_).key_id;
    EXPECT_EQ(verify(impostor, text), "the update signature does not match the downloaded file");
  }
}

TEST_F(Minisign, LegacyFormOfALargeFileIsRefusedNotMisread) {
  // The crypto library's S-expressions cannot hold a file near 64 KiB; such a legacy signature is
  // refused with a reason instead of being checked against a cut-off file (or aborting).
  const std::string fits(63 * 1024, 'a');
  const auto fits_file = dir_->write("fits.bin", fits);
  EXPECT_EQ(verify(key(*keys_), keys_->sign(fits_file, "version:0.2.7", true), fits), "ok");
  const std::string large(65 * 1024, 'a');
  const auto large_file = dir_->write("large.bin", large);
  EXPECT_THAT(verify(key(*keys_), keys_->sign(large_file, "version:0.2.7", true), large),
              ::testing::StartsWith("a legacy minisign signature can be checked only for files"));
  EXPECT_EQ(verify(key(*keys_), keys_->sign(large_file, "version:0.2.7", false), large), "ok");
}

TEST_F(Minisign, KeyIdIsNamedAsMinisignShowsIt) {
  const std::string text = keys_->sign(*file_, "version:0.2.7");
  // The .pub comment line ends with the id as minisign prints it (no leading zeros).
  const std::string pub = keys_->public_key_file_text();
  // The first line of the .pub text; the id is its last space-separated word.
  const std::string comment = pub.substr(0, pub.find('\n'));
  const std::string id = comment.substr(comment.rfind(' ') + 1);
  EXPECT_THAT(verify(key(*other_), text), ::testing::HasSubstr("expected "));
  EXPECT_THAT(verify(key(*other_), text), ::testing::HasSubstr("key id " + id));
}

TEST_F(Minisign, MalformedInputIsRefused) {
  const std::string good = keys_->sign(*file_, "version:0.2.7");
  const std::string pub = keys_->public_key_file_text();
  std::string bad_algorithm = good;
  {
    // Re-encode the signature line with an unknown algorithm name.
    const size_t start = bad_algorithm.find('\n') + 1;
    const size_t end = bad_algorithm.find('\n', start);
    std::string bytes = *platform::decode_base64(bad_algorithm.substr(start, end - start));
    // Overwrites the second of the two algorithm bytes at the start of the decoded signature line.
    bytes[1] = 'X';
    bad_algorithm.replace(start, end - start, platform::encode_base64(bytes));
  }
  struct Case {
    std::string signature;
    std::string error;
  };
  // The cases are nothing, a text cut before its trusted comment, a signature line that is not
  // Base64, and the changed algorithm.
  const Case cases[] = {
      {"", "the update signature is not a minisign signature"},
      {good.substr(0, good.rfind("trusted comment")),
       "the update signature is not a minisign signature"},
      {"untrusted comment: x\n!!!!\ntrusted comment: y\nAAAA\n",
       "the update signature is not a minisign signature"},
      {bad_algorithm, "the update signature uses an unsupported algorithm"},
  };
  for (const Case& c : cases) EXPECT_EQ(verify(key(*keys_), c.signature), c.error) << c.signature;

  EXPECT_EQ(decode_minisign_public_key("not base64").error().message,
            "the update public key is not valid Base64");
  EXPECT_EQ(decode_minisign_public_key(platform::encode_base64("just text\n")).error().message,
            "the update public key is not a minisign public key");
  EXPECT_EQ(decode_minisign_signature("*").error().message,
            "the update signature is not valid Base64");
  // The file text itself, with CRLF line ends, reads the same.
  std::string crlf;
  // Turns every LF into CR LF.
  for (char c : pub) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_minisign_public_key(crlf));
}

}  // namespace
}  // namespace orivane::updates
