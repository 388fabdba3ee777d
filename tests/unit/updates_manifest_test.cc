/*
 * Checks how platform_keys picks manifest keys for a target OS, and how parse_manifest and
 * choose_release read a release JSON. The tests cover which platform entry is chosen, which
 * members are ignored and how each failure is worded. They also check that the version is judged
 * against the running one before any platform entry is required. Every parse here uses the Windows
 * key list, so the nsis-suffixed key is tried before the plain one.
 */
#include <gtest/gtest.h>

#include "updates/manifest.h"

namespace orivane::updates {
namespace {

// The Windows keys in the order the first test expects platform_keys to give them for Windows;
// every parse below passes them in this order.
constexpr std::string_view kWindowsKeys[] = {"windows-x86_64-nsis", "windows-x86_64"};

TEST(Manifest, PlatformKeysFollowTheTarget) {
  // Windows yields two keys with the nsis-suffixed one first, so a manifest carrying both keys
  // prefers it.
  const auto windows = platform_keys(platform::TargetOs::kWindows);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], "windows-x86_64-nsis");
  EXPECT_EQ(windows[1], "windows-x86_64");
  const auto linux = platform_keys(platform::TargetOs::kLinux);
  ASSERT_EQ(linux.size(), 1u);
  EXPECT_EQ(linux[0], "linux-x86_64");
}

TEST(Manifest, EntryIsChosenInKeyOrder) {
  struct Case {
    const char* json;
    const char* url;
  };
  // Both Windows keys present picks the first key even though it comes later in the JSON; only the
  // second key picks it; no platforms object falls back to the top-level url and signature; a
  // platforms object wins over them.
  const Case cases[] = {
      {R"({"version":"0.2.7","platforms":{"windows-x86_64":{"url":"plain","signature":"s"},
           "windows-x86_64-nsis":{"url":"nsis","signature":"s"}}})",
       "nsis"},
      {R"({"version":"0.2.7","platforms":{"windows-x86_64":{"url":"plain","signature":"s"},
           "linux-x86_64":{"url":"linux","signature":"s"}}})",
       "plain"},
      {R"({"version":"0.2.7","url":"top","signature":"s"})", "top"},
      // A "platforms" object wins over top-level members.
      {R"({"version":"0.2.7","url":"top","signature":"s",
           "platforms":{"windows-x86_64":{"url":"plain","signature":"s"}}})",
       "plain"},
  };
  // Every case must parse and every signature is "s", so only the chosen url tells the cases
  // apart.
  for (const Case& c : cases) {
    auto release = parse_manifest(c.json, kWindowsKeys);
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->download_url, c.url);
    EXPECT_EQ(release->signature, "s");
  }
}

TEST(Manifest, ReleaseRecordKeepsCanonicalVersionAndMembersItDoesNotReadAreAccepted) {
  // Releases published so far carry "notes" and "pub_date"; whatever their form, they change
  // nothing.
  for (const char* json :
       {R"({"version":"v0.2.7","notes":"n","pub_date":"2024-05-01T10:00:00Z","url":"u","signature":"s"})",
        R"({"version":"v0.2.7","notes":{"ar":"n"},"pub_date":7,"url":"u","signature":"s"})"}) {
    auto release = parse_manifest(json, kWindowsKeys);
    ASSERT_TRUE(release) << json;
    // The leading v is stripped, so the stored version is the canonical text whichever form the
    // notes and date take.
    EXPECT_EQ(release->version, "0.2.7");
    EXPECT_EQ(release->download_url, "u");
  }
}

TEST(Manifest, FailuresAreNamed) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The first message lists the tried keys in order with their quotes escaped, so changing
  // kWindowsKeys changes the expected text; a missing url is reported against the release JSON but
  // a missing signature against the platform entry.
  const Case cases[] = {
      {R"({"version":"0.2.7","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response `platforms` object"},
      {"{", "the release JSON is not valid JSON"},
      {"[]", "the release JSON is not an object"},
      {R"({"url":"u","signature":"s"})", "the release JSON has no \"version\""},
      {R"({"version":7,"url":"u","signature":"s"})",
       "\"version\" in the release JSON is not a string"},
      {R"({"version":"soon","url":"u","signature":"s"})",
       "the release version \"soon\" is not a semantic version"},
      {R"({"version":"0.2.7","signature":"s"})", "the release JSON has no \"url\""},
      {R"({"version":"0.2.7","platforms":{"windows-x86_64":{"url":"u"}}})",
       "the platform entry has no \"signature\""},
      {R"({"version":"0.2.7","platforms":[]})",
       "\"platforms\" in the release JSON is not an object"},
  };
  for (const Case& c : cases) {
    auto release = parse_manifest(c.json, kWindowsKeys);
    // The error is read only after the failure is asserted.
    ASSERT_FALSE(release) << c.json;
    EXPECT_EQ(release.error().message, c.error);
  }
}

// choose_release gives a nested result: an outer error for a failure, an empty inner value for no
// news, or the Release to offer.
TEST(Manifest, VersionIsDecidedBeforeTheEntry) {
  const Version current = *parse_version("0.2.6");
  // Only a Linux entry, which the Windows keys never select, so any case that reaches the entry
  // fails.
  constexpr const char* kOnlyLinux = R"("platforms":{"linux-x86_64":{"url":"u","signature":"s"}})";
  struct Case {
    std::string json;
    bool allow_downgrades;
    const char* outcome;  // "none", "release" or the start of the error
  };
  // The first four are not newer than 0.2.6, since a pre-release of 0.2.6 ranks below it, so even
  // a platforms array or a non-object entry is never read; 0.2.5 with downgrades allowed is
  // offered, so the missing Windows entry then shows as an error.
  const Case cases[] = {
      // Not newer: no news, whatever the entry looks like.
      {std::string(R"({"version":"0.2.6",)") + kOnlyLinux + "}", false, "none"},
      {R"({"version":"0.2.5","platforms":[]})", false, "none"},
      {R"({"version":"0.2.6"})", false, "none"},
      {R"({"version":"0.2.6-rc.1","platforms":{"windows-x86_64":7}})", false, "none"},
      // Newer: the entry must be there and whole.
      {std::string(R"({"version":"0.2.7",)") + kOnlyLinux + "}", false, "None of the fallback"},
      {R"({"version":"0.2.7"})", false, "the release JSON has no \"url\""},
      {R"({"version":"0.2.7","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", false,
       "release"},
      // With downgrades allowed an older release is offered, so its entry matters.
      {std::string(R"({"version":"0.2.5",)") + kOnlyLinux + "}", true, "None of the fallback"},
      // The version itself is always read first.
      {R"({"platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", false,
       "the release JSON has no \"version\""},
      {"{", false, "the release JSON is not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto chosen = choose_release(c.json, kWindowsKeys, current, c.allow_downgrades);
    // Copied into a std::string so == compares text rather than pointers.
    const std::string outcome = c.outcome;
    if (outcome == "none") {
      ASSERT_TRUE(chosen) << chosen.error().message;
      EXPECT_FALSE(*chosen);
    } else if (outcome == "release") {
      ASSERT_TRUE(chosen) << chosen.error().message;
      ASSERT_TRUE(*chosen);
      EXPECT_EQ((*chosen)->download_url, "u");
    } else {
      ASSERT_FALSE(chosen);
      // Only the start of the message is matched, so the key list in the fallback message need not
      // be repeated.
      EXPECT_TRUE(chosen.error().message.starts_with(outcome)) << chosen.error().message;
    }
  }
}

}  // namespace
}  // namespace orivane::updates
