#include "internal/jsonx/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "internal/textutil/textutil.h"

namespace jsonx {

namespace {

// The reader takes every document RFC 8259's grammar allows, and reads leniently what the
// grammar allows but a string or a double cannot hold:
// - an escaped surrogate that is not half of a pair (\ud800 alone, a low half first) reads as
//   U+FFFD, and so does each byte of a string that is not part of a valid UTF-8 sequence (an
//   overlong form, a surrogate written in UTF-8 and a sequence cut short are one U+FFFD per
//   byte): the rule by which the writer turns such bytes into \ufffd, so that text read from
//   a file and the same text written from memory come out alike;
// - a number beyond the range of a double is kept as its text (Value::bigNumber); one too
//   small reads as zero of its sign.
// Syntax errors name the line and column where reading stopped and the grammar's word for
// what was found there, never the input's bytes.

enum class Token {
  Uninitialized, True, False, Null, String, Number, BeginArray, BeginObject, EndArray, EndObject,
  NameSeparator, ValueSeparator, ParseError, EndOfInput, LiteralOrValue
};

const char* tokenName(Token t) {
  switch (t) {
    case Token::Uninitialized: return "<uninitialized>";
    case Token::True: return "true literal";
    case Token::False: return "false literal";
    case Token::Null: return "null literal";
    case Token::String: return "string literal";
    case Token::Number: return "number literal";
    case Token::BeginArray: return "'['";
    case Token::BeginObject: return "'{'";
    case Token::EndArray: return "']'";
    case Token::EndObject: return "'}'";
    case Token::NameSeparator: return "':'";
    case Token::ValueSeparator: return "','";
    case Token::ParseError: return "<parse error>";
    case Token::EndOfInput: return "end of input";
    case Token::LiteralOrValue: return "'[', '{', or a literal";
  }
  return "<unknown>";
}

// What an unescaped control character in a string should have been written as.
std::string controlCharacterError(unsigned char c) {
  static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  static const char hex[] = "0123456789ABCDEF";
  std::string code = "U+00";
  code += hex[c >> 4];
  code += hex[c & 15];
  std::string out = "invalid string: control character " + code + " (" + names[c] + ") must be escaped to \\u" +
                    code.substr(2);
  switch (c) {
    case '\b': out += " or \\b"; break;
    case '\t': out += " or \\t"; break;
    case '\n': out += " or \\n"; break;
    case '\f': out += " or \\f"; break;
    case '\r': out += " or \\r"; break;
    default: break;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are: printable ASCII other than the quote and backslash.
bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

constexpr char kReplacement[] = "\xEF\xBF\xBD";

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& opts) : text_(text), opts_(opts) {}

  Error run(Value& out) {
    if (!value()) return fail();
    out = std::move(root_);
    return {};
  }

 private:
  // ---- the lexer: one token at a time, with how far it read ----

  // Reads the next token into token_. read_ is how many bytes the lexer has taken (the end of
  // input counting as one more byte), which places an error.
  Token next() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      pos_++;
    }
    if (pos_ == n) {
      read_ = n + 1;
      return token_ = Token::EndOfInput;
    }
    const char c = text_[pos_];
    switch (c) {
      case '[': return single(Token::BeginArray);
      case ']': return single(Token::EndArray);
      case '{': return single(Token::BeginObject);
      case '}': return single(Token::EndObject);
      case ':': return single(Token::NameSeparator);
      case ',': return single(Token::ValueSeparator);
      case 't': return literal("true", Token::True);
      case 'f': return literal("false", Token::False);
      case 'n': return literal("null", Token::Null);
      case '"': return string();
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return number();
      default:
        // A byte-order mark is refused before reading starts; the start of one that is cut
        // short or miswritten is named as such.
        if (pos_ == 0 && static_cast<unsigned char>(c) == 0xEF) {
          std::size_t at = 1;
          if (at < n && static_cast<unsigned char>(text_[at]) == 0xBB) at++;
          return lexFail("invalid BOM; must be 0xEF 0xBB 0xBF if given", at);
        }
        return lexFail("invalid literal", pos_);
    }
  }

  Token single(Token t) {
    read_ = ++pos_;
    return token_ = t;
  }

  // A lexer error at the byte at index `at` (text_.size() for the end of input), which counts
  // as read.
  Token lexFail(std::string message, std::size_t at) {
    lexError_ = std::move(message);
    read_ = std::min(at, text_.size()) + 1;
    return token_ = Token::ParseError;
  }

  Token literal(std::string_view word, Token t) {
    for (std::size_t k = 1; k < word.size(); k++)
      if (pos_ + k >= text_.size() || text_[pos_ + k] != word[k]) return lexFail("invalid literal", pos_ + k);
    pos_ += word.size();
    read_ = pos_;
    return token_ = t;
  }

  Token number() {
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    std::size_t i = pos_;
    auto at = [&](std::size_t k) { return k < n ? text_[k] : '\0'; };
    if (at(i) == '-') {
      i++;
      if (!isDigit(at(i))) return lexFail("invalid number; expected digit after '-'", i);
    }
    bool integral = true;
    if (at(i) == '0') {
      i++;
    } else {
      while (isDigit(at(i))) i++;
    }
    if (at(i) == '.') {
      integral = false;
      i++;
      if (!isDigit(at(i))) return lexFail("invalid number; expected digit after '.'", i);
      while (isDigit(at(i))) i++;
    }
    if (at(i) == 'e' || at(i) == 'E') {
      integral = false;
      i++;
      if (at(i) == '+' || at(i) == '-') {
        i++;
        if (!isDigit(at(i))) return lexFail("invalid number; expected digit after exponent sign", i);
      } else if (!isDigit(at(i))) {
        return lexFail("invalid number; expected '+', '-', or digit after exponent", i);
      }
      while (isDigit(at(i))) i++;
    }
    pos_ = read_ = i;
    number_ = numberValue(text_.substr(start, i - start), integral);
    return token_ = Token::Number;
  }

  // The value of a number's text: an integer that fits 64 bits keeps its integer form in a
  // record (and -0 its sign); everything else is a double, or the text itself when the
  // magnitude is beyond a double.
  Value numberValue(std::string_view text, bool integral) const {
    if (integral && !opts_.generic) {
      const bool negative = text[0] == '-';
      std::uint64_t u = 0;
      bool fits = true;
      for (std::size_t k = negative ? 1 : 0; k < text.size(); k++) {
        const auto d = static_cast<std::uint64_t>(text[k] - '0');
        if (u > (UINT64_MAX - d) / 10) {
          fits = false;
          break;
        }
        u = u * 10 + d;
      }
      if (fits && !negative) {
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
        return Value(static_cast<unsigned long long>(u));
      }
      if (fits && u == 0) return Value::negativeZero();
      if (fits && u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(-static_cast<long long>(u));
      if (fits && u == static_cast<std::uint64_t>(INT64_MAX) + 1) return Value(static_cast<long long>(INT64_MIN));
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the range either way: strtod says which (infinity, or a zero or subnormal of
      // the number's sign).
      const std::string copy(text);
      d = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(d)) return Value::bigNumber(text);
    }
    return Value(d);
  }

  Token string() {
    const std::size_t n = text_.size();
    std::size_t i = pos_ + 1;
    str_.clear();
    for (;;) {
      std::size_t run = i;
      while (run < n && plainByte(static_cast<unsigned char>(text_[run]))) run++;
      str_.append(text_.data() + i, run - i);
      i = run;
      if (i == n) return lexFail("invalid string: missing closing quote", n);
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') {
        pos_ = read_ = i + 1;
        return token_ = Token::String;
      }
      if (c == '\\') {
        if (i + 1 == n) return lexFail("invalid string: forbidden character after backslash", n);
        const char e = text_[i + 1];
        switch (e) {
          case '"': str_ += '"'; break;
          case '\\': str_ += '\\'; break;
          case '/': str_ += '/'; break;
          case 'b': str_ += '\b'; break;
          case 'f': str_ += '\f'; break;
          case 'n': str_ += '\n'; break;
          case 'r': str_ += '\r'; break;
          case 't': str_ += '\t'; break;
          case 'u': {
            const long unit = escapedUnit(i);
            if (unit < 0)
              return lexFail("invalid string: '\\u' must be followed by 4 hex digits",
                             i + 2 + static_cast<std::size_t>(-1 - unit));
            i += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              // Half of a pair only when the low half follows at once; anything else leaves
              // the high half alone, and what follows is read on its own.
              const long low = i + 1 < n && text_[i] == '\\' && text_[i + 1] == 'u' ? escapedUnit(i) : -1;
              if (low >= 0xDC00 && low <= 0xDFFF) {
                textutil::appendRune(str_, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                               (static_cast<char32_t>(low) - 0xDC00));
                i += 6;
              } else {
                str_ += kReplacement;
              }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
              str_ += kReplacement;
            } else {
              textutil::appendRune(str_, static_cast<char32_t>(unit));
            }
            continue;
          }
          default: return lexFail("invalid string: forbidden character after backslash", i + 1);
        }
        i += 2;
        continue;
      }
      if (c < 0x20) return lexFail(controlCharacterError(c), i);
      // At or above 0x80: a valid UTF-8 sequence is kept, each other byte is U+FFFD.
      std::size_t len = 1;
      const char32_t r = textutil::decodeRune(text_, i, len);
      if (r == 0xFFFD && len == 1)
        str_ += kReplacement;
      else
        str_.append(text_.data() + i, len);
      i += len;
    }
  }

  // The code unit of the \u escape at text_[at], or, when one of its four digits is not
  // hexadecimal, -1 - (the index of that digit among the four).
  long escapedUnit(std::size_t at) const {
    long unit = 0;
    for (std::size_t k = 0; k < 4; k++) {
      const std::size_t j = at + 2 + k;
      const int h = j < text_.size() ? hexDigit(text_[j]) : -1;
      if (h < 0) return -1 - static_cast<long>(k);
      unit = unit * 16 + h;
    }
    return unit;
  }

  // ---- the parser: values built straight into the tree ----

  // The syntax error for the token just read, in the context named.
  bool syntax(Token expected, const char* context) {
    std::string msg = "syntax error while parsing ";
    msg += context;
    msg += " - ";
    if (token_ == Token::ParseError) {
      msg += lexError_;
    } else {
      msg += "unexpected ";
      msg += tokenName(token_);
    }
    if (expected != Token::Uninitialized) {
      msg += "; expected ";
      msg += tokenName(expected);
    }
    error_ = std::move(msg);
    located_ = true;
    return false;
  }

  Error fail() const {
    if (!located_) return Error::make(error_);
    // The line and column where reading stopped, counted in bytes from 1; a line break read
    // last starts the next line at column 0.
    const std::size_t upto = std::min(read_, text_.size());
    std::size_t line = 1, lineStart = 0;
    for (const char* p = text_.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text_.data() + upto - p)));
         p++) {
      line++;
      lineStart = static_cast<std::size_t>(p - text_.data()) + 1;
    }
    return Error::make("parse error at line " + std::to_string(line) + ", column " +
                       std::to_string(read_ - lineStart) + ": " + error_);
  }

  Value* slot(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = stack_.back();
    if (top->isArray()) return &top->push(std::move(v));
    return &top->add(key_, std::move(v));
  }

  bool open(Value v) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = "json: nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(slot(std::move(v)));
    return true;
  }

  void close() {
    if (opts_.generic && stack_.back()->isObject()) keepLastOfEachKey(*stack_.back());
    stack_.pop_back();
  }

  // After an object's key, its separator and the first token of its value.
  bool memberKey() {
    if (token_ != Token::String) return syntax(Token::String, "object key");
    key_ = std::move(str_);
    if (next() != Token::NameSeparator) return syntax(Token::NameSeparator, "object separator");
    next();
    return true;
  }

  // One whole value from the next token, then nothing but white space.
  bool value() {
    next();
    for (;;) {
      // A value starts at token_.
      switch (token_) {
        case Token::BeginObject:
          if (!open(opts_.generic ? Value::map() : Value::object())) return false;
          if (next() == Token::EndObject) {
            close();
            break;
          }
          if (!memberKey()) return false;
          continue;
        case Token::BeginArray:
          if (!open(Value::array())) return false;
          if (next() == Token::EndArray) {
            close();
            break;
          }
          continue;
        case Token::True: slot(Value(true)); break;
        case Token::False: slot(Value(false)); break;
        case Token::Null: slot(Value()); break;
        case Token::String: slot(Value(std::move(str_))); break;
        case Token::Number: slot(std::move(number_)); break;
        case Token::ParseError: return syntax(Token::Uninitialized, "value");
        default: return syntax(Token::LiteralOrValue, "value");
      }
      // After a value: a separator and the next value, or the end of one or more containers.
      for (;;) {
        if (stack_.empty()) {
          if (next() != Token::EndOfInput) return syntax(Token::EndOfInput, "value");
          return true;
        }
        const bool array = stack_.back()->isArray();
        if (next() == Token::ValueSeparator) {
          next();
          if (!array && !memberKey()) return false;
          break;
        }
        if (array && token_ == Token::EndArray) {
          close();
          continue;
        }
        if (!array && token_ == Token::EndObject) {
          close();
          continue;
        }
        return array ? syntax(Token::EndArray, "array") : syntax(Token::EndObject, "object");
      }
    }
  }

  // A generic object is a map: one value per key, the later of two members winning.
  static void keepLastOfEachKey(Value& object) {
    auto& members = object.members();
    if (members.size() < 2) return;
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < members.size(); i++) last[members[i].key] = i;
    if (last.size() == members.size()) return;
    std::vector<bool> keep(members.size(), false);
    for (const auto& [key, index] : last) keep[index] = true;
    std::vector<Member> kept;
    kept.reserve(last.size());
    for (std::size_t i = 0; i < members.size(); i++)
      if (keep[i]) kept.push_back(std::move(members[i]));
    members = std::move(kept);
  }

  std::string_view text_;
  const ParseOptions& opts_;
  std::size_t pos_ = 0;
  std::size_t read_ = 0;
  Token token_ = Token::Uninitialized;
  std::string lexError_;
  std::string str_;
  Value number_;

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
  bool located_ = false;
};

bool allSpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace

std::string_view stripBOM(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

Error parse(std::string_view text, Value& out, const ParseOptions& opts) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return Error::make("invalid character '\xC3\xAF' looking for beginning of value");
  if (allSpace(text)) return Error::make("unexpected end of JSON input");
  return Parser(text, opts).run(out);
}

const char* kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Double:
    case Value::Kind::BigNumber: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
  }
  return "value";
}

Error typeError(const Value& got, const std::string& path, std::string_view want) {
  return Error::make("json: cannot unmarshal " + std::string(kindName(got)) + " into field " + path + " of type " +
                     std::string(want));
}

Error readString(const Value& v, const std::string& path, std::string& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return typeError(v, path, "string");
  out = v.asString();
  return {};
}

Error readBool(const Value& v, const std::string& path, bool& out) {
  if (v.isNull()) return {};
  if (!v.isBool()) return typeError(v, path, "bool");
  out = v.asBool();
  return {};
}

Error readInt(const Value& v, const std::string& path, std::int64_t& out) {
  if (v.isNull()) return {};
  if (v.kind() == Value::Kind::Int) {
    out = v.asInt();
    return {};
  }
  if (v.isNumber()) return typeError(v, path, "int");
  return typeError(v, path, "int");
}

Error readStrings(const Value& v, const std::string& path, std::vector<std::string>& out) {
  if (v.isNull()) {
    out.clear();
    return {};
  }
  if (!v.isArray()) return typeError(v, path, "[]string");
  std::vector<std::string> got;
  Error first;
  for (const auto& item : v.items()) {
    std::string s;
    if (Error e = readString(item, path, s); e && !first) first = e;
    got.push_back(std::move(s));
  }
  out = std::move(got);
  return first;
}

Error checkNumberRange(const Value& v, const std::string& path) {
  std::vector<const Value*> pending{&v};
  while (!pending.empty()) {
    const Value* at = pending.back();
    pending.pop_back();
    if (at->kind() == Value::Kind::BigNumber) return typeError(*at, path, "float64");
    for (const auto& item : at->items()) pending.push_back(&item);
    for (const auto& m : at->members()) pending.push_back(&m.value);
  }
  return {};
}

RecordReader& RecordReader::field(std::string name, std::string* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) { return readString(v, p, *dst); });
}
RecordReader& RecordReader::field(std::string name, bool* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) { return readBool(v, p, *dst); });
}
RecordReader& RecordReader::field(std::string name, std::int64_t* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) { return readInt(v, p, *dst); });
}
RecordReader& RecordReader::field(std::string name, int* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) -> Error {
    std::int64_t x = *dst;
    if (Error e = readInt(v, p, x)) return e;
    if (x < INT32_MIN || x > INT32_MAX) return typeError(v, p, "int");
    *dst = static_cast<int>(x);
    return {};
  });
}
RecordReader& RecordReader::field(std::string name, double* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) -> Error {
    if (v.isNull()) return {};
    if (!v.isNumber()) return typeError(v, p, "float64");
    *dst = v.asDouble();
    return {};
  });
}
RecordReader& RecordReader::field(std::string name, std::vector<std::string>* dst) {
  return custom(
      std::move(name), [dst](const Value& v, const std::string& p) { return readStrings(v, p, *dst); },
      [dst] { dst->clear(); });
}
RecordReader& RecordReader::field(std::string name, std::optional<std::vector<std::string>>* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) -> Error {
    if (!v.isArray()) return typeError(v, p, "[]string");
    std::vector<std::string> got;
    Error e = readStrings(v, p, got);
    *dst = std::move(got);
    return e;
  }, [dst] { dst->reset(); });
}
RecordReader& RecordReader::field(std::string name, Value* dst) {
  return custom(
      std::move(name),
      [dst](const Value& v, const std::string& p) -> Error {
        if (Error e = checkNumberRange(v, p)) return e;
        *dst = v;
        return {};
      },
      [dst] { *dst = Value(); });
}

RecordReader& RecordReader::custom(std::string name, std::function<Error(const Value&, const std::string&)> read,
                                   std::function<void()> absent) {
  fields_.push_back(Field{std::move(name), std::move(read), std::move(absent)});
  return *this;
}

Error RecordReader::read(const Value& v) const {
  if (v.isNull()) return {};
  if (!v.isObject()) return Error::make("json: cannot unmarshal " + std::string(kindName(v)) + " into value of type " + type_);
  Error first;
  for (const auto& m : v.members()) {
    const Field* match = nullptr;
    for (const auto& f : fields_)
      if (f.name == m.key) {
        match = &f;
        break;
      }
    if (!match)
      for (const auto& f : fields_)
        if (textutil::equalFold(f.name, m.key)) {
          match = &f;
          break;
        }
    if (!match) continue;
    if (m.value.isNull()) {
      if (match->absent) match->absent();
      continue;
    }
    if (Error e = match->set(m.value, type_ + "." + match->name); e && !first) first = e;
  }
  return first;
}

Error RecordReader::readText(std::string_view text) const {
  Value v;
  if (Error e = parse(text, v)) return e;
  return read(v);
}

}  // namespace jsonx
