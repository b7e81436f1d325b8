// Values from outside on report lines that other readers read back.
#include "internal/textutil/line_value.h"

#include "internal/textutil/textutil.h"

namespace textutil {

std::string exactLineValue(std::string_view value) {
  return !value.empty() && value.front() == '"' ? textutil::quote(value) : lineValue(value);
}

namespace {

// The value of n hexadecimal digits at s[i], or false when one is no digit.
bool hexRun(std::string_view s, std::size_t i, std::size_t n, char32_t& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const int d = hexDigit(s[i + k]);
    if (d < 0) return false;
    out = out * 16 + static_cast<char32_t>(d);
  }
  return true;
}

// The text quote() made of a double-quoted text, or false when it is none.
bool unquote(std::string_view s, std::string& out) {
  out.clear();
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  const std::string_view body = s.substr(1, s.size() - 2);
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return false;
    const char e = body[i + 1];
    i += 2;
    char32_t r = 0;
    switch (e) {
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
        if (!hexRun(body, i, 2, r)) return false;
        out += static_cast<char>(r);
        i += 2;
        break;
      case 'u':
      case 'U': {
        const std::size_t n = e == 'u' ? 4 : 8;
        if (!hexRun(body, i, n, r) || r > 0x10FFFF) return false;
        appendRune(out, r);
        i += n;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

std::string valueOfLine(std::string_view shown) {
  std::string value;
  if (unquote(shown, value)) return value;
  return std::string(shown);
}

}  // namespace textutil
