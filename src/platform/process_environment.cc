// The environment rules of child processes, shared by both systems.
#include <algorithm>

#include "platform/process.h"

namespace orivane::platform {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view name_of(std::string_view entry) {
  // Windows keeps per-drive folders in entries such as "=C:=C:\\x"; their name starts at the '='.
  const auto end = entry.find('=', entry.empty() ? 0 : 1);
  return entry.substr(0, end);
}

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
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
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
          return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
        });
  });
}

}  // namespace orivane::platform
