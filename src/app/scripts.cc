#include "app/scripts.h"

namespace orivane::app {

std::string json_string_literal(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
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
        if (byte < 0x20) {
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> show_error_scripts(std::string_view message) {
  std::vector<std::string> scripts;
  // textContent, never innerHTML: the message is shown as text and cannot become markup.
  scripts.push_back("var m=document.getElementById('msg');m.className='bad';m.textContent=" +
                    json_string_literal(message) + ";");
  if (message.starts_with(kPickButtonPrefix)) {
    scripts.push_back("document.getElementById('pick').hidden=false;");
  }
  return scripts;
}

std::string navigation_script(std::string_view url) {
  return "window.location.replace(" + json_string_literal(url) + ")";
}

}  // namespace orivane::app
