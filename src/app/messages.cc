#include "app/messages.h"

namespace orivane::app {

std::string instance_guard_failed_message(std::string_view reason) {
  return "تعذّر التأكد من أن البرنامج غير مفتوح مرة ثانية، لذلك لم يبدأ: " + std::string(reason);
}

std::string missing_command_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string oversized_arguments_message(std::string_view name, std::size_t limit) {
  return "the arguments of command " + std::string(name) + " are longer than " +
         std::to_string(limit / 1024) + " KiB";
}

std::string refused_command_message(std::string_view name) {
  return "command " + std::string(name) + " not allowed";
}

}  // namespace orivane::app
