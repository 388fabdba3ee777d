// Answers path questions with the page's path rules, one JSON object a line on standard input
// ({"style": "posix" | "windows", "operation": "join", "arguments": [...], "workingDir": "..."}),
// one JSON text a line on standard output. compare.js asks the same questions of a script
// runtime's path module and compares the answers.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/page_path.h"

namespace {

using orivane::app::page_path::Style;
namespace page_path = orivane::app::page_path;

std::string answer(const nlohmann::json& question) {
  const Style style = question.at("style") == "windows" ? Style::kWindows : Style::kPosix;
  const std::string operation = question.at("operation");
  const auto arguments = question.at("arguments").get<std::vector<std::string>>();
  const std::string first = arguments.empty() ? std::string() : arguments[0];
  if (operation == "join") return page_path::join(style, arguments);
  if (operation == "resolve")
    return page_path::resolve(style, arguments, question.at("workingDir").get<std::string>());
  if (operation == "normalize") return page_path::normalize(style, first);
  if (operation == "basename")
    return arguments.size() > 1 ? page_path::basename(style, first, arguments[1])
                                : page_path::basename(style, first);
  if (operation == "dirname") return page_path::dirname(style, first);
  if (operation == "extname") return page_path::extname(style, first);
  if (operation == "isAbsolute") return page_path::is_absolute(style, first) ? "true" : "false";
  if (operation == "sep") return std::string(page_path::separator(style));
  if (operation == "delimiter") return std::string(page_path::delimiter(style));
  return "(no such operation: " + operation + ")";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto question = nlohmann::json::parse(line, nullptr, false);
    if (question.is_discarded()) {
      std::cerr << "not a question: " << line << "\n";
      return 2;
    }
    std::cout << nlohmann::json(answer(question))
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  }
  return 0;
}
