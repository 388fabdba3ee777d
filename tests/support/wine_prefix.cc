#include "support/wine_prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;

// The folder that holds the prefix every test copies (prefix/), and home-at-boot, the home folder
// Wine linked the user's folders into. Made by the first test that needs it, under a lock, so
// that tests running side by side make it once; empty when Wine could not make it. It stays in
// the build folder: a later Wine brings a copy up to date on its first start there.
fs::path made_prefix(const fs::path& log) {
  const fs::path made = fs::path(ORIVANE_BINARY_DIR) / "tests/wine-prefix";
  fs::create_directories(made.parent_path());
  const int lock = ::open((made.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return {};
  }
  if (!fs::exists(made / "home-at-boot")) {
    // Made aside and moved in whole, so that a prefix cut off halfway is never copied.
    const fs::path partial = made.string() + ".partial-" + std::to_string(::getpid());
    fs::create_directories(partial / "prefix");
    fs::create_directories(partial / "home");
    const std::vector<std::string> environment = wine_environment(partial);
    auto wine = [&](const std::vector<std::string>& argv) {
      return wait_for_exit_code(spawn_process({.argv = argv,
                                               .environment = environment,
                                               .stdin_file = "/dev/null",
                                               .stdout_file = log,
                                               .stderr_to_stdout = true}));
    };
    // The server writes the registry out when it ends; only then is the prefix whole.
    if (wine({kWine, "wineboot", "-i"}) == 0 && wine({kWineServer, "-w"}) == 0 &&
        fs::exists(partial / "prefix/system.reg")) {
      std::ofstream(partial / "home-at-boot") << (partial / "home").string();
      fs::rename(partial, made);
    } else {
      std::error_code ignored;
      fs::remove_all(partial, ignored);  // made just above, under this process's own name
    }
  }
  ::close(lock);
  return fs::exists(made / "home-at-boot") ? made : fs::path();
}

}  // namespace

std::vector<std::string> wine_environment(const fs::path& root,
                                          const std::vector<std::string>& more) {
  std::vector<std::string> overrides = {
      "WINEPREFIX=" + (root / "prefix").string(),
      "HOME=" + (root / "home").string(),
      "WINEDEBUG=-all",
      // No menu entries in the (temporary) home, no Mono or Gecko downloads.
      "WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree,mshtml=",
      "DISPLAY=",
  };
  overrides.insert(overrides.end(), more.begin(), more.end());
  return environment_with(overrides);
}

bool copy_made_prefix(const fs::path& root, const fs::path& log) {
  const fs::path made = made_prefix(log);
  if (made.empty()) return false;
  const fs::path home = root / "home";
  fs::create_directories(home);
  fs::copy(made / "prefix", root / "prefix",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Wine links the user's folders (Desktop, Documents, ...) into the home it was started with:
  // in the copy they lead into this one's.
  const fs::path home_at_boot = read_text(made / "home-at-boot");
  std::vector<fs::path> links;
  for (const auto& entry : fs::recursive_directory_iterator(root / "prefix/drive_c/users"))
    if (entry.is_symlink()) links.push_back(entry.path());
  for (const fs::path& link : links) {
    const fs::path inside = fs::read_symlink(link).lexically_relative(home_at_boot);
    if (inside.empty() || *inside.begin() == "..") continue;
    fs::remove(link);
    fs::create_directory_symlink(inside == "." ? home : home / inside, link);
  }
  return true;
}

}  // namespace orivane::testing
