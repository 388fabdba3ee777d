// The manifest reader, on what an update server (or whoever answers in its place) sends. A release
// it accepts carries a canonical version; the choice of a release agrees with the reader and the
// order: what it offers is a readable release newer than the running version (or another one when
// downgrades are allowed), and what it declines is none.
#include "fuzz/fuzz_check.h"
#include "updates/manifest.h"

using namespace orivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto current = updates::parse_version("0.2.6");
  for (const auto os : {platform::TargetOs::kLinux, platform::TargetOs::kWindows}) {
    const auto keys = updates::platform_keys(os);
    const auto release = updates::parse_manifest(text, keys);
    if (release) {
      const auto version = updates::parse_version(release->version);
      FUZZ_CHECK(version);
      FUZZ_CHECK(version->text() == release->version);
    } else {
      FUZZ_CHECK(!release.error().message.empty());
    }
    for (const bool allow_downgrades : {false, true}) {
      const auto chosen = updates::choose_release(text, keys, *current, allow_downgrades);
      if (release) {
        // A readable manifest: offered exactly when the order says so.
        const bool offered = updates::should_offer(*updates::parse_version(release->version),
                                                   *current, allow_downgrades);
        FUZZ_CHECK(chosen);
        FUZZ_CHECK(chosen->has_value() == offered);
        if (offered) {
          FUZZ_CHECK((*chosen)->version == release->version);
          FUZZ_CHECK((*chosen)->download_url == release->download_url);
          FUZZ_CHECK((*chosen)->signature == release->signature);
        }
      } else {
        // An unreadable one may be declined on its version alone, but never offers anything.
        FUZZ_CHECK(!chosen || !chosen->has_value());
      }
    }
  }
  return 0;
}
