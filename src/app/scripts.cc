#include "app/scripts.h"

#include <cstddef>

#include "platform/utf8.h"
#include "stories/messages.h"

namespace orivane::app {

std::string json_string_literal(std::string_view text) {
  // The webview refuses a script that is not valid UTF-8 as a whole, so one stray byte in a
  // message would leave the page on its first text; such bytes are shown as U+FFFD instead.
  if (!platform::is_valid_utf8(text)) return json_string_literal(platform::to_valid_utf8(text));
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const auto needs_escape = [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  };
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Messages are mostly plain text; copy each unescaped run in one piece.
    std::size_t run = i;
    while (run < text.size() && !needs_escape(text[run])) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) break;
    const char c = text[run];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\u00";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0x0F];
      }
    }
    i = run + 1;
  }
  out += '"';
  return out;
}

std::string show_go_back_script(std::string_view label) {
  return "var b=document.getElementById('go-back');b.textContent=" + json_string_literal(label) +
         ";b.hidden=false;";
}

std::vector<std::string> show_error_scripts(std::string_view message) {
  std::vector<std::string> scripts;
  // textContent, never innerHTML: the message is shown as text and cannot become markup.
  scripts.push_back("var m=document.getElementById('msg');m.className='bad';m.textContent=" +
                    json_string_literal(message) + ";");
  if (stories::reports_missing_folder(message)) {
    scripts.push_back("document.getElementById('pick').hidden=false;");
  }
  return scripts;
}

}  // namespace orivane::app
