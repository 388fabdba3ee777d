/*
 * Parses semantic version text into a Version, prints it back with text(), and orders two
 * versions. parse_version strips leading 'v's, cuts off the build part at the first '+', then the
 * pre-release part at the first '-' of what remains, and requires three dot-separated numbers.
 * compare_versions compares major, minor and patch, then pre-release identifiers, then build
 * identifiers, handing identifier lists to compare_identifiers and digit-only pairs to
 * compare_numeric.
 */
#include "updates/version.h"

#include <charconv>

namespace orivane::updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_all_digits(text)) return std::nullopt;
  // A lone "0" passes, but "07" is refused.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports an error for values above the uint64 range, such as a 21-digit major, which
  // is then refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Always returns at least one part. An empty text gives one empty part, and "1..2" gives "1", ""
// and "2". Callers reject empty parts themselves.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Pre-release identifiers must not have leading zeros when numeric; build identifiers may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_zeros_allowed) {
  std::vector<std::string> identifiers;
  for (std::string_view part : split(text, '.')) {
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_identifier_char(c)) return std::nullopt;
    // Only pre-release identifiers are held to this, so "1.0.0-01" is refused while "1.0.0+01"
    // parses.
    if (!numeric_zeros_allowed && is_all_digits(part) && part.size() > 1 && part[0] == '0')
      return std::nullopt;
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Digit strings of any length, by value; equal values by their text.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  std::string_view a_value = a, b_value = b;
  while (a_value.size() > 1 && a_value[0] == '0') a_value.remove_prefix(1);
  while (b_value.size() > 1 && b_value[0] == '0') b_value.remove_prefix(1);
  // After leading zeros are dropped, the longer digit string is the larger value. "007" against
  // "10" compares "7" with "10" and gives less, with no parse, so identifiers beyond 64 bits still
  // order.
  if (auto order = a_value.size() <=> b_value.size(); order != 0) return order;
  if (auto order = a_value.compare(b_value) <=> 0; order != 0) return order;
  // Equal values fall back to the raw text. "01" against "1" gives less because '0' < '1'.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = is_all_digits(a[i]);
    const bool b_numeric = is_all_digits(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (a_numeric && b_numeric)
      order = compare_numeric(a[i], b[i]);
    else if (a_numeric != b_numeric)
      order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      order = a[i].compare(b[i]) <=> 0;
    if (order != 0) return order;
  }
  // When every shared identifier is equal, the shorter list comes first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

}  // namespace

std::string Version::text() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Empty lists add nothing, so a version parsed from "1.2.3" prints back as "1.2.3".
  if (!pre_release.empty()) text += "-" + join(pre_release);
  if (!build.empty()) text += "+" + join(build);
  return text;
}

std::string_view without_leading_v(std::string_view text) {
  while (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  return text;
}

std::optional<Version> parse_version(std::string_view text) {
  text = without_leading_v(text);
  Version version;
  // '+' is split off before '-' because build identifiers may contain '-'. For "1.0.0+exp-1",
  // searching for '-' first would cut inside the build part.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), true);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), false);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A version without a pre-release part ranks above one with it.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
  // This is the reverse of the pre-release rule: a missing build part ranks lower, so 0.2.6 <
  // 0.2.6+1.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace orivane::updates
