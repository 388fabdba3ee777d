// The previous version that an update's installer keeps beside the new one until the new version
// has shown its studio. Only a folder the installer of this program put there and marked is ever
// found, removed or restored; anything else beside the program is left alone.
//
// Linux (packaging/linux/installer.sh): the program runs from <install>/versions/<name>/, which
// the link <install>/current names; the link <install>/previous names the kept version's folder
// versions/<kept>, which carries the installer's marker .orivane-version with its version text.
// Windows (packaging/windows/installer.nsi): the program runs from <install>\, which carries the
// marker .orivane-install; the kept version is <install>.old\, with the same marker reading
// "installed" and the file .orivane-version with its version text. The uninstaller that the new
// version's installer wrote does the restoring and the removing, by the list of files the
// installer left in each folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

struct KeptInstall {
  // The kept version's folder.
  Path folder;
  // The content of its version marker, as found (the logic checks it).
  std::string version_marker;
};

class KeptInstalls {
 public:
  virtual ~KeptInstalls() = default;
  // The kept version beside the running program, when its installer left one. Thread: any.
  virtual std::optional<KeptInstall> find() = 0;
  // Removes the kept version found by find(): only its installer's files go, and the install
  // offers no going back from then on. Thread: any.
  virtual Result<void> remove(const KeptInstall& kept) = 0;
  // Puts the kept version back in place of the running one and starts it in place of this
  // process; `before_start` runs just before (it gives up the single-instance guard). Call once
  // the backend is stopped. Returns only when it could not, with the reason; the running version
  // is then still in place. Thread: main.
  virtual Error go_back(const KeptInstall& kept, const std::function<void()>& before_start) = 0;
};

// The kept versions of the install that holds the program folder `program_dir`.
// Thread: any.
std::unique_ptr<KeptInstalls> make_kept_installs(Path program_dir);

}  // namespace orivane::platform
