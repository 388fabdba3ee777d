/*
 * Turns the updater settings into a usable Updater and runs the update routine. create validates
 * the endpoint, key, running version and install mode. check fetches and chooses a release, and
 * download fetches the installer through download_installer with verify as its test.
 * check_for_update chains these steps: it marks the version in `found` while downloading,
 * announces each stage to the page, and on success moves the installer into `ready`. Failures are
 * written to update.log and returned.
 */
#include "updates/updater.h"

#include "platform/ascii.h"
#include "updates/messages.h"
#include "updates/update_log.h"

namespace orivane::updates {
namespace {

std::optional<InstallMode> parse_install_mode(std::string_view text) {
  // An empty text counts as passive, so a missing setting gets the default. Matching is
  // case-sensitive, so "Quiet" yields nullopt and create fails.
  if (text == "passive" || text.empty()) return InstallMode::kPassive;
  if (text == "quiet") return InstallMode::kQuiet;
  if (text == "basicUi") return InstallMode::kBasicUi;
  return std::nullopt;
}

bool same_version(std::string_view signed_text, std::string_view announced_text) {
  // A leading v is dropped first, so "v1.2.0" and "1.2.0" compare as parsed versions. If either
  // side does not parse, the stripped texts must be identical.
  const std::string_view a = without_leading_v(signed_text);
  const std::string_view b = without_leading_v(announced_text);
  const auto a_version = parse_version(a);
  const auto b_version = parse_version(b);
  if (a_version && b_version) return *a_version == *b_version;
  return a == b;
}

}  // namespace

std::string updater_user_agent(std::string_view current_version) {
  return "Orivane-Updater/" + std::string(current_version);
}

platform::HttpOptions updater_http_options(std::string_view current_version,
                                           std::optional<platform::Path> extra_ca_file) {
  return platform::HttpOptions{updater_user_agent(current_version), std::move(extra_ca_file)};
}

Result<Updater> Updater::create(const UpdaterConfig& config) {
  Updater updater;
  // Checks run in order (endpoint, key, version, mode), and the first failure is returned,
  // discarding the half-built updater.
  updater.config_ = config;
  // The manifest is not signed: it must come over TLS from the configured host.
  if (!config.endpoint.starts_with("https://"))
    return Error{endpoint_not_https_message(config.endpoint)};
  auto key = decode_minisign_public_key(config.pubkey_base64);
  if (!key) return key.error();
  updater.key_ = *key;
  const auto current = parse_version(config.current_version);
  if (!current)
    return Error{running_version_invalid_message(config.current_version)};
  updater.current_ = *current;
  const auto mode = parse_install_mode(config.install_mode);
  if (!mode) return Error{unknown_install_mode_message(config.install_mode)};
  updater.install_mode_ = *mode;
  return updater;
}

Result<std::optional<Release>> Updater::check(platform::HttpClient& http,
                                              const platform::HttpLimits& limits) const {
  auto response = http.get(config_.endpoint, "application/json", limits);
  if (!response) return response.error();
  // 204 means no release to offer: an empty optional, not an error. Any other status outside 2xx
  // fails before the body is read.
  if (response->status == 204) return std::optional<Release>();
  if (response->status < 200 || response->status > 299)
    return Error{std::string(kManifestRequestFailed)};
  // choose_release gets the target OS's platform keys, the parsed running version and the
  // downgrade setting.
  return choose_release(response->body, platform_keys(platform::kTargetOs), current_,
                        config_.allow_downgrades);
}

Result<std::string> Updater::download(platform::HttpClient& http, const Release& release,
                                      const platform::HttpLimits& limits,
                                      const DownloadOptions& options) const {
  // A plain http address in the manifest is accepted (the installer is signed), but one that
  // starts on https stays on it: a redirect to plain http would hand the transfer to anyone on the
  // way, while the manifest named a protected one.
  platform::HttpLimits bounds = limits;
  if (platform::starts_with_ignoring_ascii_case(release.download_url, "https://"))
    bounds.https_only = true;
  return download_installer(http, release.download_url, release.version, bounds, options,
                            [&](std::string_view installer) { return verify(release, installer); });
}

Result<void> Updater::verify(const Release& release, std::string_view installer) const {
  auto signature = decode_minisign_signature(release.signature);
  if (!signature) return signature.error();
  // A bad signature returns before the version test. With require_signed_version off, a valid
  // signature alone passes.
  if (auto verified = verify_minisign(key_, *signature, installer); !verified) return verified;
  if (!config_.require_signed_version) return {};
  // signed_version reads the version from the signature's trusted comment; without one the
  // installer is refused.
  const std::optional<std::string> signed_for = signed_version(signature->trusted_comment);
  if (!signed_for)
    return Error{std::string(kSignedVersionMissing)};
  if (!same_version(*signed_for, release.version))
    return Error{signed_for_other_version_message(*signed_for, release.version)};
  return {};
}

void append_update_log(const UpdateContext& context, std::string_view message) {
  append_update_log(context.user_folders, context.identifier, message);
}

Result<void> check_for_update(UpdateContext& context) {
  // The script goes first and the news second, the order deliver_news is documented to follow.
  const auto announce = [&context](std::string script, const nlohmann::json& news) {
    if (context.evaluate_in_main) context.evaluate_in_main(std::move(script));
    if (context.deliver_news) context.deliver_news(news);
  };

  // Once a release is ready, or while one downloads, there is nothing to look for.
  if (context.ready.holds_release()) return {};
  if (context.found.version()) return {};

  auto updater = Updater::create(context.config);
  if (!updater) {
    append_update_log(context, "updater not available: " + updater.error().message);
    return updater.error();
  }

  auto checked = updater->check(context.http, context.bounds.manifest);
  if (!checked) {
    append_update_log(context, "check failed: " + checked.error().message);
    return checked.error();
  }
  // No release: nothing is logged or announced.
  if (!*checked) return {};
  Release release = std::move(**checked);
  // A copy, because `release` is moved into `ready` later. on_progress and the announcements still
  // use this copy.
  const std::string version = release.version;

  // Set before announcing, so update_ready answers with "ready" false for the whole download.
  context.found.set(version);
  announce(announce_update_script(version, false), update_news(version, false));

  DownloadOptions options;
  // A download cut off is kept in the application's own folder for the next run.
  if (auto folder = platform::app_data_dir(context.user_folders, context.identifier))
    options.folder = std::move(*folder);
  // With neither sink present, on_progress stays empty and no progress JSON is built.
  if (context.evaluate_in_main || context.deliver_progress)
    options.on_progress = [&context, &version](const DownloadProgress& progress) {
      const nlohmann::json detail = download_progress(version, progress.received, progress.total);
      if (context.evaluate_in_main) context.evaluate_in_main(announce_progress_script(detail));
      if (context.deliver_progress) context.deliver_progress(detail);
    };
  auto installer = updater->download(context.http, release, context.bounds.download, options);
  // Cleared on success and failure alike. Between this and `put`, update_ready answers null.
  context.found.clear();

  if (!installer) {
    append_update_log(context, "download of " + version + " failed: " + installer.error().message);
    // Null news tells the page that the announced release will not become ready.
    announce(std::string(kAnnounceNoUpdateScript), nullptr);
    return installer.error();
  }
  append_update_log(context, "version " + version + " downloaded");
  // The release and installer move into `ready`; `version` stays valid for the announcement that
  // follows.
  context.ready.put(DownloadedUpdate{std::move(release), std::move(*installer)});
  announce(announce_update_script(version, true), update_news(version, true));
  return {};
}

}  // namespace orivane::updates
