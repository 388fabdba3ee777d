#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/kept_install.h"
#include "platform/os_error.h"
#include "platform/restart.h"

namespace orivane::platform {
namespace {

namespace fs = std::filesystem;

// The names the Linux installer gives its files.
constexpr char kInstallMarker[] = ".orivane-install";
constexpr char kVersionMarker[] = ".orivane-version";
constexpr char kVersionsFolder[] = "versions";
constexpr char kCurrentLink[] = "current";
constexpr char kPreviousLink[] = "previous";
constexpr char kProgram[] = "orivane";
// A version marker holds one version text; anything much longer is not the installer's.
constexpr std::uint64_t kMaxMarkerBytes = 256;

// The target of the link `link`, when it is a link.
std::optional<std::string> link_target(const Path& link) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error)) || error) return std::nullopt;
  Path target = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  return target.native();
}

// "versions/<name>" as the installer writes its links: the name of one folder in versions/.
std::optional<std::string> version_folder_name(const std::string& target) {
  const std::string prefix = std::string(kVersionsFolder) + "/";
  if (!target.starts_with(prefix)) return std::nullopt;
  std::string name = target.substr(prefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  return name;
}

// A folder, not a link to one.
bool real_directory(const Path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

class PosixKeptInstalls final : public KeptInstalls {
 public:
  explicit PosixKeptInstalls(Path program_dir) : program_dir_(std::move(program_dir)) {}

  std::optional<KeptInstall> find() override {
    if (program_dir_.filename().empty() || program_dir_.parent_path().filename() != kVersionsFolder)
      return std::nullopt;
    const Path install = install_folder();
    const std::string own_name = program_dir_.filename().native();
    if (!regular_file_exists(install / kInstallMarker)) return std::nullopt;
    // The running program is the version in use, not an older one started from its folder.
    const auto current = link_target(install / kCurrentLink);
    if (!current || version_folder_name(*current) != own_name) return std::nullopt;
    const auto previous = link_target(install / kPreviousLink);
    if (!previous) return std::nullopt;
    const auto kept_name = version_folder_name(*previous);
    if (!kept_name || *kept_name == own_name) return std::nullopt;
    const Path folder = install / kVersionsFolder / *kept_name;
    if (!real_directory(folder) || ::access((folder / kProgram).c_str(), X_OK) != 0)
      return std::nullopt;
    auto marker = read_regular_file(folder / kVersionMarker, kMaxMarkerBytes);
    if (!marker) return std::nullopt;
    return KeptInstall{folder, std::move(*marker)};
  }

  Result<void> remove(const KeptInstall& kept) override {
    auto found = still_kept(kept);
    if (!found) return found.error();
    // The link first: a removal cut off half way leaves a marked folder that the next install
    // removes, never an offer of a version that is no longer whole.
    if (::unlink((install_folder() / kPreviousLink).c_str()) != 0 && errno != ENOENT)
      return Error{last_os_error_text()};
    std::error_code error;
    fs::remove_all(kept.folder, error);
    if (error) return Error{path_text(kept.folder) + ": " + error.message()};
    return {};
  }

  Error go_back(const KeptInstall& kept, const std::function<void()>& before_start) override {
    auto found = still_kept(kept);
    if (!found) return found.error();
    const Path program = kept.folder / kProgram;
    if (::access(program.c_str(), X_OK) != 0) return Error{path_text(program) + ": " + last_os_error_text()};
    // The switch is one rename of a new link over "current", as the installer makes it.
    const Path install = install_folder();
    const Path staged_link = install / ".current.back";
    const std::string target = std::string(kVersionsFolder) + "/" + kept.folder.filename().native();
    (void)::unlink(staged_link.c_str());
    if (::symlink(target.c_str(), staged_link.c_str()) != 0) return Error{last_os_error_text()};
    if (::rename(staged_link.c_str(), (install / kCurrentLink).c_str()) != 0) {
      Error failed{last_os_error_text()};
      (void)::unlink(staged_link.c_str());
      return failed;
    }
    (void)::unlink((install / kPreviousLink).c_str());
    // The version that did not start goes: its folder is the installer's (it carries the
    // marker, and "current" named it). What stays of it after a failure here is marked, and the
    // next install removes it.
    if (regular_file_exists(program_dir_ / kVersionMarker)) {
      std::error_code error;
      fs::remove_all(program_dir_, error);
    }
    if (before_start) before_start();
    start_program_instead(install / kCurrentLink / kProgram);
  }

 private:
  Path install_folder() const { return program_dir_.parent_path().parent_path(); }

  // The kept version found earlier is still the one the install keeps.
  Result<void> still_kept(const KeptInstall& kept) {
    auto now = find();
    if (!now || now->folder != kept.folder || now->version_marker != kept.version_marker)
      return Error{"the previous version is no longer kept in " + path_text(install_folder())};
    return {};
  }

  Path program_dir_;
};

}  // namespace

std::unique_ptr<KeptInstalls> make_kept_installs(Path program_dir) {
  return std::make_unique<PosixKeptInstalls>(std::move(program_dir));
}

}  // namespace orivane::platform
