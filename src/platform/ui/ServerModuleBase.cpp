/*
 * HTML-escapes text and fills page templates. renderTemplate escapes the message and the address
 * once, substitutes them into every line's placeholders, and ends each line with CR LF.
 */
#include "platform/ui/ServerModuleBase.h"

#include "platform/base/Text.h"

namespace orva::ui {

std::string htmlEscape(std::string_view text) {
  std::string out;
  // Reserves only the input's size; each escaped character grows the string beyond it.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string renderTemplate(const std::vector<std::string>& lines, const std::string& message, const std::string& url) {
  const std::string msg = htmlEscape(message), href = htmlEscape(url);
  std::string page;
  for (const auto& line : lines) {
    page += text::replaceAll(text::replaceAll(line, "[###message###]", msg), "[###url###]", href);
    // Every line, the last one included, ends with CR LF.
    page += "\r\n";
  }
  return page;
}

}  // namespace orva::ui
