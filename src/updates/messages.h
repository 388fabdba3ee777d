// What the update routines tell the user: the errors that the update commands answer the page
// with and that update.log records, when the manifest, the signature, the download or the
// installation fails. Every such text is written here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orivane::updates {

// The manifest.
inline constexpr std::string_view kManifestRequestFailed =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kManifestNotJson = "the release JSON is not valid JSON";
inline constexpr std::string_view kManifestNotObject = "the release JSON is not an object";
inline constexpr std::string_view kPlatformsNotObject =
    "\"platforms\" in the release JSON is not an object";
inline constexpr std::string_view kPlatformEntryNotObject =
    "the platform entry of the release JSON is not an object";
// `where` is "release JSON" or "platform entry".
std::string member_missing_message(std::string_view where, std::string_view name);
std::string member_not_text_message(std::string_view where, std::string_view name);
std::string release_version_invalid_message(std::string_view version_text);
// None of the platform keys tried (`keys`) is in the manifest's "platforms" object.
std::string platforms_missing_message(std::span<const std::string_view> keys);

// The updater's own settings.
std::string endpoint_not_https_message(std::string_view endpoint);
std::string running_version_invalid_message(std::string_view version_text);
std::string unknown_install_mode_message(std::string_view mode);

// The key and the signature.
inline constexpr std::string_view kKeyNotMinisign =
    "the update public key is not a minisign public key";
inline constexpr std::string_view kKeyAlgorithmUnsupported =
    "the update public key uses an unsupported signature algorithm";
inline constexpr std::string_view kKeyNotBase64 = "the update public key is not valid Base64";
inline constexpr std::string_view kSignatureNotMinisign =
    "the update signature is not a minisign signature";
inline constexpr std::string_view kSignatureAlgorithmUnsupported =
    "the update signature uses an unsupported algorithm";
inline constexpr std::string_view kSignatureNotBase64 = "the update signature is not valid Base64";
inline constexpr std::string_view kSignatureMismatch =
    "the update signature does not match the downloaded file";
inline constexpr std::string_view kTrustedCommentMismatch =
    "the trusted comment of the update signature does not match its signature";
inline constexpr std::string_view kSignedVersionMissing =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";
// The key ids as minisign shows them (upper-case hexadecimal).
std::string other_key_message(std::string_view signature_key_id, std::string_view expected_key_id);
std::string legacy_signature_too_long_message(std::size_t max_bytes);
std::string signed_for_other_version_message(std::string_view signed_for,
                                             std::string_view announced);

// The download.
// The standard reason phrase of an HTTP status code (RFC 9110 and its registry), or "" for an
// unregistered one. The server's own phrase is not used: it may be missing (HTTP/2) or anything.
std::string_view reason_phrase(int status);
// "404 Not Found"; just the number for an unregistered code.
std::string status_text(int status);
std::string download_failed_message(int status);
// The body went on past the length its server stated.
inline constexpr std::string_view kDownloadLongerThanStated =
    "the download is longer than its stated length";
// The body ended before the length its server stated.
std::string download_cut_short_message(std::uint64_t received, std::uint64_t total);

// The installation.
inline constexpr std::string_view kNoUpdateReady = "no update is ready";
inline constexpr std::string_view kNotAnInstaller = "invalid updater binary format";
inline constexpr std::string_view kNoInstallerInArchive =
    "binary for the current target not found in the archive";
inline constexpr std::string_view kRandomUnusable =
    "the system's random source gave unusable bytes";

// Going back to the version an update replaced.
// The rejection of a request to go back when none is offered.
inline constexpr std::string_view kNothingToGoBackTo = "there is no previous version to go back to";
// The status page's button after a failed start ("go back to version <version>").
std::string go_back_button_text(std::string_view version);
// The status page's message when going back failed (`reason` says why); the version that did not
// start is still the one installed.
std::string go_back_failed_message(std::string_view version, std::string_view reason);
// The program's own log, when the kept version could not be removed after the studio was shown.
std::string kept_version_not_removed_note(std::string_view version, std::string_view reason);

}  // namespace orivane::updates
