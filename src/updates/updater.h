// The self-updater: the settings it is built from, the exchange with the update server (check,
// download) and the signature test, and the context the update routines run in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/paths.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/partial_download.h"
#include "updates/update_state.h"

namespace orivane::updates {

struct UpdaterConfig {
  std::string endpoint;       // HTTPS URL of latest.json
  std::string pubkey_base64;  // Base64 of the minisign .pub file
  std::string current_version;
  bool require_signed_version = true;
  bool allow_downgrades = false;
  std::string install_mode = "passive";  // "passive", "quiet" or "basicUi"
};

enum class InstallMode { kPassive, kQuiet, kBasicUi };

// A manifest is a few hundred bytes; a megabyte is far beyond any real one and keeps a broken or
// hostile endpoint from filling memory.
inline constexpr std::uint64_t kManifestMaxBytes = 1024 * 1024;
// The installer is held whole in memory, so its size is capped too: the release installer with
// the backend and the media tools is a small fraction of this, and a body past it is refused
// (README, "Updates").
inline constexpr std::uint64_t kInstallerMaxBytes = 512ULL * 1024 * 1024;
// Each request ends by these deadlines however the server paces it: a server that sends a byte
// now and then keeps the low-speed limit at bay but not these. The download's allows the largest
// installer over a slow line (512 MiB in two hours is 75 KB/s).
inline constexpr std::chrono::milliseconds kManifestDeadline = std::chrono::minutes(2);
inline constexpr std::chrono::milliseconds kDownloadDeadline = std::chrono::hours(2);

struct RequestBounds {
  platform::HttpLimits manifest{.max_body_bytes = kManifestMaxBytes,
                                .overall_deadline = kManifestDeadline,
                                .https_only = true};
  platform::HttpLimits download{.max_body_bytes = kInstallerMaxBytes,
                                .overall_deadline = kDownloadDeadline};
};

// "Orivane-Updater/0.2.6": the User-Agent of every update request.
std::string updater_user_agent(std::string_view current_version);

// Options for make_http_client; `extra_ca_file` only in tests and the test build.
platform::HttpOptions updater_http_options(std::string_view current_version,
                                           std::optional<platform::Path> extra_ca_file = {});

class Updater {
 public:
  // Fails when a setting cannot be used: the key, the endpoint (HTTPS only), the running
  // version or the install mode. Thread: any.
  static Result<Updater> create(const UpdaterConfig& config);

  // One exchange with the server: a release to offer, or nothing. Thread: any.
  Result<std::optional<Release>> check(platform::HttpClient& http,
                                       const platform::HttpLimits& limits) const;
  // The whole installer, verified, resuming a download kept in `options.folder` (see
  // download_installer). Thread: any.
  Result<std::string> download(platform::HttpClient& http, const Release& release,
                               const platform::HttpLimits& limits,
                               const DownloadOptions& options = {}) const;
  // The signature test of the installer bytes, then the signed version. Thread: any.
  Result<void> verify(const Release& release, std::string_view installer) const;

  InstallMode install_mode() const { return install_mode_; }

 private:
  Updater() = default;

  UpdaterConfig config_;
  MinisignPublicKey key_;
  Version current_;
  InstallMode install_mode_ = InstallMode::kPassive;
};

struct UpdateContext {
  UpdaterConfig config;
  platform::UserFolders user_folders;
  std::string identifier;  // the app data folder is the roaming root joined with it
  platform::HttpClient& http;
  FoundUpdate& found;
  ReadyUpdate& ready;
  // Evaluates a script in the window "main"; does nothing when that window is gone. May be empty.
  // Thread: any.
  std::function<void(std::string)> evaluate_in_main;
  // What the installer is called and where it is written.
  std::string product_name = "Orivane";
  platform::Path temp_root;  // platform::system_temp_dir() in the program
  // The shell's own command-line arguments after the program path, handed on to the restarted
  // program by the installer.
  std::vector<std::string> shell_arguments;
  // platform::system_root() in the program; decides where msiexec.exe is.
  std::optional<platform::Path> system_root;
  RequestBounds bounds;
  // Hands the same update news (null, or {"ready","version"}) to the page's listeners of the
  // "tlx-update" event, after the script has sent the window event. May be empty. Thread: any.
  std::function<void(const nlohmann::json& news)> deliver_news;
  // Hands each download progress ({"received","total","version"}) to the page's listeners of the
  // "tlx-update-progress" event, after the script has sent the window event. May be empty.
  // Thread: any.
  std::function<void(const nlohmann::json& progress)> deliver_progress;
};

// Appends one entry to update.log of the context's application. Thread: any.
void append_update_log(const UpdateContext& context, std::string_view message);

// The update routine: finds a newer release, downloads and verifies it, keeps it in `ready` and
// tells the page. Ends without error when there is nothing to do. Blocks for the whole exchange
// and holds no lock meanwhile. Thread: any worker (never the main thread).
Result<void> check_for_update(UpdateContext& context);

}  // namespace orivane::updates
