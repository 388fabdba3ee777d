// The release manifest the update server answers with, and the choice of a release in it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/target.h"
#include "updates/version.h"

namespace orivane::updates {

// The release record: what the check found, kept with the installer bytes until installing.
struct Release {
  std::string version;  // canonical semantic version text, for example "0.2.7"
  std::string download_url;
  std::string signature;  // Base64 of the .minisig file
  // A manifest may carry more ("notes", "pub_date"): members the shell does not read are ignored.
};

// The platform keys tried in the "platforms" object, in order.
std::span<const std::string_view> platform_keys(platform::TargetOs os);

// Parses a manifest and picks this platform's entry. Fails when the JSON is unreadable, lacks a
// required member, or has "platforms" without any of `keys`. Thread: any.
Result<Release> parse_manifest(std::string_view json, std::span<const std::string_view> keys);

// The release a manifest offers to a program running `current`, or nothing. The version is
// decided first: a manifest that offers nothing is no news even when it lacks this platform's
// entry or the entry is broken. Thread: any.
Result<std::optional<Release>> choose_release(std::string_view json,
                                              std::span<const std::string_view> keys,
                                              const Version& current, bool allow_downgrades);

// Whether `remote` is offered to a program running `current`: only a newer version, unless
// downgrades are allowed, in which case any other version. Thread: any.
bool should_offer(const Version& remote, const Version& current, bool allow_downgrades);

}  // namespace orivane::updates
