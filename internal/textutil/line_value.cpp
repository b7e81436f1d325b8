// Values from outside on report lines that other readers read back.
#include "internal/textutil/line_value.h"

#include <utility>

#include "internal/textutil/textutil.h"

namespace textutil {

std::string exactLineValue(std::string_view value) {
  return !value.empty() && value.front() == '"' ? textutil::quote(value) : lineValue(value);
}

// The text of the double-quoted form that starts at text[begin] (a '"'), as textutil::quote
// writes it, and the place after its closing quote; nullopt when no such form starts there.
std::optional<std::pair<std::string, std::size_t>> unquoteAt(std::string_view text, std::size_t begin) {
  std::string out;
  for (std::size_t i = begin + 1; i < text.size(); i++) {
    const char c = text[i];
    if (c == '"') return std::make_pair(std::move(out), i + 1);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t digits = text[i] == 'x' ? 2 : text[i] == 'u' ? 4 : 8;
        if (i + digits >= text.size()) return std::nullopt;
        char32_t r = 0;
        for (std::size_t k = 1; k <= digits; k++) {
          const int d = hexDigit(text[i + k]);
          if (d < 0) return std::nullopt;
          r = r * 16 + static_cast<char32_t>(d);
        }
        if (digits == 2)
          out += static_cast<char>(r);
        else if (r > 0x10FFFF)
          return std::nullopt;
        else
          appendRune(out, r);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string valueOfLine(std::string_view shown) {
  if (!shown.empty() && shown.front() == '"')
    if (auto value = unquoteAt(shown, 0); value && value->second == shown.size()) return std::move(value->first);
  return std::string(shown);
}

}  // namespace textutil
