/*
 * Makes and removes the temporary folder for one test. The constructor claims a new, randomly
 * named folder under the system's temporary path. The helpers create files and folders inside it,
 * and the destructor gives back rights and deletes the whole tree.
 */
#include "support/temp_dir.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/random.h"

namespace orivane::testing {

TempDir::TempDir() {
  // A fresh random name, made only if nobody has it yet, as mkdtemp does on both systems.
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    std::uint8_t bytes[6];
    if (!platform::fill_random(bytes)) throw std::runtime_error("no random bytes");
    std::string name = "orivane-test-";
    // 256 is a multiple of 32, so byte % 32 picks each of the 32 symbols equally often; for
    // example, byte 200 gives index 8, which is "8". Six symbols give 32^6 possible names.
    for (std::uint8_t byte : bytes) name += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
    const auto candidate = std::filesystem::temp_directory_path() / name;
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may take write or search rights away; give them back so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are reset before increment() descends, so a folder a test made unreadable can still
    // be opened. Symlinks are skipped, so no target outside the tree is changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ignored);
  }
  // The root itself is never an entry of the iterator, so its rights are reset here.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::make_dir(std::string_view relative) const {
  auto dir = path_ / relative;
  // Throws filesystem_error when the folders cannot be made, unlike the destructor.
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
  auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  // A file that cannot be opened is left unwritten, and no error is reported.
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace orivane::testing
