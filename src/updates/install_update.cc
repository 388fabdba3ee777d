#include "updates/install_update.h"

#include <array>
#include <memory>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/zip_reader.h"
#include "updates/messages.h"

namespace orivane::updates {
namespace {

// The installer to write: the downloaded bytes themselves, or a member unpacked from them.
struct InstallerFile {
  InstallerKind kind;
  // Empty unless unpacked: a downloaded installer is written from the bytes that ReadyUpdate
  // held, never from a copy of them (they may be hundreds of megabytes).
  std::string unpacked;
  std::string_view bytes;
};

// The installer itself, or the one inside a zip archive. Refers to `downloaded`, which must
// outlive the answer.
Result<std::unique_ptr<InstallerFile>> installer_file(std::string_view downloaded) {
  const std::optional<InstallerKind> kind = installer_kind(downloaded, platform::kTargetOs);
  if (!kind) return Error{std::string(kNotAnInstaller)};
  auto file = std::make_unique<InstallerFile>();
  if (*kind != InstallerKind::kZip) {
    file->kind = *kind;
    file->bytes = downloaded;
    return file;
  }

  constexpr std::string_view kExtensions[] = {"exe", "msi"};
  auto member = platform::first_zip_member_with_extension(downloaded, kExtensions,
                                                          kMaxUnpackedInstallerBytes);
  if (!member) return member.error();
  if (!*member) return Error{std::string(kNoInstallerInArchive)};
  // The member's name only tells its kind; the file written gets a name of our own, so nothing in
  // the archive decides where anything is written.
  const std::string& name = (*member)->name;
  const bool msi = platform::ends_with_ignoring_ascii_case(name, "msi");
  file->kind = msi ? InstallerKind::kWindowsInstaller : InstallerKind::kExecutable;
  file->unpacked = std::move((*member)->bytes);
  file->bytes = file->unpacked;
  return file;
}

Result<std::string> random_suffix() {
  // Rejection sampling may skip bytes; 64 leave a miss far beyond any real chance.
  std::array<std::uint8_t, 64> bytes{};
  if (auto filled = platform::fill_random(bytes); !filled) return filled.error();
  if (auto suffix = random_suffix_from(bytes)) return *suffix;
  return Error{std::string(kRandomUnusable)};
}

}  // namespace

Result<void> install_release(const UpdateContext& context, const DownloadedUpdate& update,
                             platform::InstallerLauncher& launcher) {
  auto updater = Updater::create(context.config);
  if (!updater) return updater.error();
  if (auto verified = updater->verify(update.release, update.installer); !verified) return verified;

  auto file = installer_file(update.installer);
  if (!file) return file.error();

  auto suffix = random_suffix();
  if (!suffix) return suffix.error();
  const std::string& version = update.release.version;
  const platform::Path folder =
      context.temp_root / installer_folder_name(context.product_name, version, *suffix);
  if (auto made = platform::create_private_directory(folder); !made) return made;
  const platform::Path path =
      folder / installer_file_name(context.product_name, version, (*file)->kind);
  const bool executable = (*file)->kind != InstallerKind::kWindowsInstaller;
  if (auto written = platform::write_new_private_file(path, (*file)->bytes, executable); !written)
    return written;

  const platform::InstallerCommand command =
      (*file)->kind == InstallerKind::kWindowsInstaller
          ? msi_installer_command(path, updater->install_mode(), context.shell_arguments,
                                  context.system_root)
          : executable_installer_command(path, updater->install_mode(), context.shell_arguments);
  if (auto started = launcher.start(command); !started) return started;
  launcher.exit_process(0);
  return {};
}

Result<void> install_update(UpdateContext& context, const std::function<void()>& stop_backend,
                            const std::function<void()>& restart,
                            platform::InstallerLauncher& launcher) {
  std::optional<DownloadedUpdate> update = context.ready.take();
  if (!update) return Error{std::string(kNoUpdateReady)};
  append_update_log(context, "installing " + update->release.version);
  stop_backend();
  auto installed = install_release(context, *update, launcher);
  if (installed) return {};  // only when a test's exit_process returned
  append_update_log(context, "install failed: " + installed.error().message);
  restart();
  return installed;
}

}  // namespace orivane::updates
