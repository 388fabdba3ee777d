// Answers path questions with the page's path rules, one JSON object a line on standard input
// ({"style": "posix" | "windows", "operation": "join", "arguments": [...], "workingDir": "..."}),
// one JSON text a line on standard output. compare.js asks the same questions of a script
// runtime's path module and compares the answers.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_api/path.h"

namespace {

namespace path_rules = orivane::page_api::path_rules;
using path_rules::Style;

std::string answer(const nlohmann::json& question) {
  const Style style = question.at("style") == "windows" ? Style::kWindows : Style::kPosix;
  const std::string operation = question.at("operation");
  const auto arguments = question.at("arguments").get<std::vector<std::string>>();
  const std::string first = arguments.empty() ? std::string() : arguments[0];
  if (operation == "join") return path_rules::join(style, arguments);
  if (operation == "resolve")
    return path_rules::resolve(style, arguments, question.at("workingDir").get<std::string>());
  if (operation == "normalize") return path_rules::normalize(style, first);
  if (operation == "basename")
    return arguments.size() > 1 ? path_rules::basename(style, first, arguments[1])
                                : path_rules::basename(style, first);
  if (operation == "dirname") return path_rules::dirname(style, first);
  if (operation == "extname") return path_rules::extname(style, first);
  if (operation == "isAbsolute") return path_rules::is_absolute(style, first) ? "true" : "false";
  if (operation == "sep") return std::string(path_rules::separator(style));
  if (operation == "delimiter") return std::string(path_rules::delimiter(style));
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
