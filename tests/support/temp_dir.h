// A temporary folder for one test, removed with everything in it when the test ends. Tests work
// inside it and never in the real home folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace orivane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative, with its parent folders created.
  std::filesystem::path make_dir(std::string_view relative) const;
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

}  // namespace orivane::testing
