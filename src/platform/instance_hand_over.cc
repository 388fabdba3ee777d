// The hand-over's wire form, the same on both systems.
#include "platform/instance_guard.h"

namespace orivane::platform {
namespace {

constexpr std::string_view kTag = "orivane-hand-over-1";

}  // namespace

std::string encode_hand_over(const HandOver& over) {
  std::string bytes;
  bytes.append(kTag).push_back('\0');
  bytes.append(path_bytes(over.cwd)).push_back('\0');
  for (const auto& arg : over.args) {
    // The running copy ignores them, and a longer message would be refused.
    if (bytes.size() + arg.size() + 1 > kMaxHandOverBytes) break;
    bytes.append(arg).push_back('\0');
  }
  return bytes;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    auto end = bytes.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (fields.size() < 2 || fields[0] != kTag) return std::nullopt;
  HandOver over;
  try {
    over.cwd = Path(std::u8string(fields[1].begin(), fields[1].end()));
  } catch (const std::exception&) {
    return std::nullopt;  // not UTF-8 where the system needs it to be
  }
  over.args.assign(std::make_move_iterator(fields.begin() + 2),
                   std::make_move_iterator(fields.end()));
  return over;
}

}  // namespace orivane::platform
