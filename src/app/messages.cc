/*
 * Builds the messages that splice in a value; arguments are appended as given.
 */
#include "app/messages.h"

namespace orivane::app {

std::string instance_guard_failed_message(std::string_view reason) {
  return "تعذّر التأكد من أن البرنامج غير مفتوح مرة ثانية، لذلك لم يبدأ: " + std::string(reason);
}

// limit / 1024 rounds down, so a 5000-byte limit reads "4 KiB".
std::string oversized_arguments_message(std::string_view name, std::size_t limit) {
  return "the arguments of command " + std::string(name) + " are longer than " +
         std::to_string(limit / 1024) + " KiB";
}

}  // namespace orivane::app
