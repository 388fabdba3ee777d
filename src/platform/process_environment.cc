// The environment rules of child processes, shared by both systems.
#include <algorithm>

#include "platform/ascii.h"
#include "platform/process.h"

namespace orivane::platform {
namespace {

std::string_view name_of(std::string_view entry) {
  // Windows keeps per-drive folders in entries such as "=C:=C:\\x"; their name starts at the '='.
  const auto end = entry.find('=', entry.empty() ? 0 : 1);
  return entry.substr(0, end);
}

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? equals_ignoring_ascii_case(a, b) : a == b;
}

}  // namespace

std::vector<std::string> merge_environment(
    std::vector<std::string> base, const std::vector<std::pair<std::string, std::string>>& extra,
    bool names_ignore_case) {
  std::erase_if(base, [&](const std::string& entry) {
    return std::any_of(extra.begin(), extra.end(), [&](const auto& variable) {
      return same_name(name_of(entry), variable.first, names_ignore_case);
    });
  });
  for (const auto& [name, value] : extra) base.push_back(name + "=" + value);
  return base;
}

void sort_environment_block(std::vector<std::string>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    const std::string_view left = name_of(a), right = name_of(b);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char x, char y) {
                                          // Upper case, as the system sorts it: '_' comes after the
                                          // letters.
                                          return static_cast<unsigned char>(ascii_upper(x)) <
                                                 static_cast<unsigned char>(ascii_upper(y));
                                        });
  });
}

}  // namespace orivane::platform
