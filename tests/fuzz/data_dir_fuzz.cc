// The data_dir.txt reading rule, on a real file in a private temporary folder: whatever the file
// holds, resolving gives either the default folder or the remembered one, and the remembered one
// only when the file is valid UTF-8 of at most 128 KiB and the folder is the text with the white
// space around it (and nothing else) taken away. The launch then uses the folder only when it is
// an absolute path without a NUL.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/utf8.h"
#include "stories/resolve_folder.h"

using namespace orivane;
namespace fs = std::filesystem;

namespace {

struct Place {
  fs::path root;
  fs::path app_data;
  platform::UserFolders folders;

  Place() {
    std::string pattern = (fs::temp_directory_path() / "orivane-fuzz-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    app_data = root / "app";
    fs::create_directories(app_data);
    folders.profile = root / "home";
    folders.documents = root / "home/Documents";
    folders.app_data_root = root / "data";
  }
  ~Place() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// White space as a second reading: the Unicode White_Space characters at either end.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!fuzz::is_white_space(fuzz::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const bool space = fuzz::is_white_space(fuzz::next_code_point(text, at));
    if (!space) end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Place place;
  const std::string_view content = fuzz::as_text(data, size);
  std::ofstream(place.app_data / stories::kDataDirFileName, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));

  const auto folder = stories::resolve_data_dir(place.app_data, place.folders);
  FUZZ_CHECK(folder);
  if (stories::stories_folder_usable(*folder)) {
    FUZZ_CHECK(folder->native().starts_with('/'));
    FUZZ_CHECK(folder->native().find('\0') == std::string::npos);
  }
  const fs::path default_folder = place.root / "home/Documents/Orivane";
  if (*folder == default_folder) return 0;
  FUZZ_CHECK(content.size() <= stories::kDataDirFileMaxBytes);
  FUZZ_CHECK(platform::is_valid_utf8(content));
  FUZZ_CHECK(folder->native() == trimmed(content));
  return 0;
}
