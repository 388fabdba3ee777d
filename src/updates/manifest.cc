/*
 * Reads the update server's release JSON without exceptions. The text must parse to an object
 * whose "version" string is a semantic version. The download "url" and "signature" strings come
 * from that object itself, or from the first of the given keys found in a "platforms" object when
 * one is present. parse_manifest always builds the release. choose_release first asks should_offer
 * and returns an empty optional before touching any platform data, so a broken entry never fails a
 * manifest that offers nothing.
 */
#include "updates/manifest.h"

#include <nlohmann/json.hpp>

#include "updates/messages.h"

namespace orivane::updates {
namespace {

// Each list gives the order in which release_of tries the keys, so on Windows an entry under
// "windows-x86_64-nsis" wins over one under "windows-x86_64".
constexpr std::string_view kLinuxKeys[] = {"linux-x86_64"};
constexpr std::string_view kWindowsKeys[] = {"windows-x86_64-nsis", "windows-x86_64"};

using nlohmann::json;

// Tells a missing member apart from one of another type, and names `where` in either message.
Result<std::string> string_member(const json& object, const char* name, const char* where) {
  const auto found = object.find(name);
  if (found == object.end()) return Error{member_missing_message(where, name)};
  if (!found->is_string()) return Error{member_not_text_message(where, name)};
  return found->get<std::string>();
}

}  // namespace

// Any target other than Windows gets the Linux list.
std::span<const std::string_view> platform_keys(platform::TargetOs os) {
  if (os == platform::TargetOs::kWindows) return kWindowsKeys;
  return kLinuxKeys;
}

namespace {

// Why `manifest` cannot be a release JSON at all, if it cannot.
std::optional<Error> not_an_object(const json& manifest) {
  // With exceptions off, nlohmann::json marks unparseable text as a discarded value instead of
  // throwing.
  if (manifest.is_discarded()) return Error{std::string(kManifestNotJson)};
  if (!manifest.is_object()) return Error{std::string(kManifestNotObject)};
  return std::nullopt;
}

Result<Version> manifest_version(const json& manifest) {
  auto version_text = string_member(manifest, "version", "release JSON");
  if (!version_text) return version_text.error();
  const std::optional<Version> version = parse_version(*version_text);
  if (!version)
    return Error{release_version_invalid_message(*version_text)};
  return *version;
}

Result<Release> release_of(const json& manifest, const Version& version,
                           std::span<const std::string_view> keys) {
  Release release;
  release.version = version.text();

  // Without "platforms", the url and signature are read from the top level, and any error names
  // "release JSON".
  const json* entry = &manifest;
  const char* where = "release JSON";
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return Error{std::string(kPlatformsNotObject)};
    // Reset so that a null entry after the loop means no key matched, which includes an empty key
    // list.
    entry = nullptr;
    for (std::string_view key : keys) {
      const auto found = platforms->find(std::string(key));
      if (found != platforms->end()) {
        entry = &*found;
        break;
      }
    }
    if (!entry) return Error{platforms_missing_message(keys)};
    if (!entry->is_object()) return Error{std::string(kPlatformEntryNotObject)};
    where = "platform entry";
  }
  auto url = string_member(*entry, "url", where);
  if (!url) return url.error();
  auto signature = string_member(*entry, "signature", where);
  if (!signature) return signature.error();
  release.download_url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

}  // namespace

Result<Release> parse_manifest(std::string_view text, std::span<const std::string_view> keys) {
  const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (auto error = not_an_object(manifest)) return *error;
  auto version = manifest_version(manifest);
  if (!version) return version.error();
  return release_of(manifest, *version, keys);
}

Result<std::optional<Release>> choose_release(std::string_view text,
                                              std::span<const std::string_view> keys,
                                              const Version& current, bool allow_downgrades) {
  const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (auto error = not_an_object(manifest)) return *error;
  auto version = manifest_version(manifest);
  if (!version) return version.error();
  // A release that is not offered is no news, whatever the rest of the manifest holds.
  if (!should_offer(*version, current, allow_downgrades)) return std::optional<Release>();
  auto release = release_of(manifest, *version, keys);
  if (!release) return release.error();
  return std::optional<Release>(std::move(*release));
}

bool should_offer(const Version& remote, const Version& current, bool allow_downgrades) {
  // For example, with current 0.2.7: remote 0.2.6 is offered only when downgrades are allowed,
  // 0.2.8 is offered in both cases, and 0.2.7 is never offered.
  return allow_downgrades ? remote != current : remote > current;
}

}  // namespace orivane::updates
