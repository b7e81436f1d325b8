#include "internal/jsonx/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/platform/memory.h"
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are: printable ASCII other than the quote and backslash.
bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Eight bytes at a time, for the long runs of indentation and plain text a large document is
// mostly made of.
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether any of the word's bytes is zero.
constexpr bool anyZero(std::uint64_t w) { return ((w - kEachByte) & ~w & (kEachByte * 0x80)) != 0; }

// Whether all eight bytes are plainByte ones: none below 0x20 or from 0x80 on, no quote, no
// backslash.
constexpr bool allPlain(std::uint64_t w) {
  const std::uint64_t below = (w - kEachByte * 0x20) & ~w;  // high bit set where a byte < 0x20 ...
  return ((below | w) & (kEachByte * 0x80)) == 0 &&         // ... or the byte is from 0x80 on
         !anyZero(w ^ (kEachByte * '"')) && !anyZero(w ^ (kEachByte * '\\'));
}

}  // namespace

class Parser {
  friend class Binder;
 public:
  Parser(std::string_view text, const ParseOptions& opts) : text_(text), opts_(opts) {}

  // The grammar only: texts and numbers are checked, not kept.
  Error check() {
    checking_ = true;
    next();
    if (!value(nullptr, 0) || !end()) return fail();
    return {};
  }

  Error run(Value& out) {
    Value root;
    next();
    if (!value(&root, 0) || !end()) return fail();
    out = std::move(root);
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
      if (c == ' ' && pos_ + 8 <= n && word(text_.data() + pos_) == kEachByte * ' ') {
        pos_ += 8;  // indentation
        continue;
      }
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
  [[gnu::noinline]] Token lexFail(std::string message, std::size_t at) {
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

  [[gnu::noinline]] Token number() {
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
    if (!checking_) number_ = numberValue(text_.substr(start, i - start), integral);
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

  // A string token. Its text is text_ itself where the string holds no escape and no byte
  // read as U+FFFD (most strings), and otherwise str_: strView_ is the text either way, and
  // owned_ tells which.
  [[gnu::noinline]] Token string() {
    const std::size_t n = text_.size();
    const std::size_t start = pos_ + 1;
    std::size_t i = start;
    bool verbatim = true;
    // From here on the text differs from the input: what was read so far is copied out.
    auto diverge = [&] {
      if (!verbatim) return;
      str_.assign(text_.data() + start, checking_ ? 0 : i - start);
      verbatim = false;
    };
    for (;;) {
      std::size_t run = plainRun(i);
      while (run < n && plainByte(static_cast<unsigned char>(text_[run]))) run++;
      if (!verbatim && !checking_) str_.append(text_.data() + i, run - i);
      i = run;
      if (i == n) return lexFail("invalid string: missing closing quote", n);
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') {
        owned_ = !verbatim;
        strView_ = verbatim ? text_.substr(start, i - start) : std::string_view(str_);
        pos_ = read_ = i + 1;
        return token_ = Token::String;
      }
      if (c == '\\') {
        diverge();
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
      if (r == 0xFFFD && len == 1) {
        diverge();
        str_ += kReplacement;
      } else if (!verbatim && !checking_) {
        str_.append(text_.data() + i, len);
      }
      i += len;
    }
  }

  // The text of the string token just read, as a string of its own.
  std::string takeString() { return owned_ ? std::move(str_) : std::string(strView_); }
  void takeString(std::string& into) {
    if (owned_) into.swap(str_);
    else into.assign(strView_);
  }

  // Past the plainByte bytes from `at`, sixteen or eight at a time; the last few are left to
  // the caller.
  std::size_t plainRun(std::size_t at) const {
    const std::size_t n = text_.size();
#if defined(__SSE2__)
    // A signed comparison: a byte from 0x80 on is below 0x20 too.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (at + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)))
        return at + static_cast<std::size_t>(__builtin_ctz(mask));
      at += 16;
    }
#endif
    while (at + 8 <= n && allPlain(word(text_.data() + at))) at += 8;
    return at;
  }

  // The code unit of the \u escape at text_[at], or, when one of its four digits is not
  // hexadecimal, -1 - (the index of that digit among the four).
  long escapedUnit(std::size_t at) const {
    long unit = 0;
    for (std::size_t k = 0; k < 4; k++) {
      const std::size_t j = at + 2 + k;
      const int h = j < text_.size() ? textutil::hexDigit(text_[j]) : -1;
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

  bool tooDeep() {
    error_ = "json: nesting deeper than " + std::to_string(kMaxDepth) + " levels";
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

  // After the whole value: nothing but white space.
  bool end() {
    if (next() != Token::EndOfInput) return syntax(Token::EndOfInput, "value");
    return true;
  }

  // After an object's key, its separator and the first token of its value.
  bool memberKey() {
    if (token_ != Token::String) return syntax(Token::String, "object key");
    if (owned_) {
      key_.swap(str_);
      keyView_ = key_;
    } else {
      keyView_ = strView_;
    }
    if (next() != Token::NameSeparator) return syntax(Token::NameSeparator, "object separator");
    next();
    return true;
  }

  // One open array or object: the value being built (none when the value is only checked).
  struct Frame {
    Value* value;
    bool array;
    std::size_t index;  // of an array, among the arrays of the text in order
  };

  // Places a value in the innermost open container (or at `out` when none is open) and
  // returns where it went; nothing is kept when only checking.
  // A scalar value: made only when the value is kept (a value is built whole or not at all).
  template <typename Make>
  void scalar(Value* out, Make&& make) {
    if (out) place(out, make());
    else countItem();
  }

  // One more item in the innermost open array, when the arrays are counted.
  void countItem() {
    if (counts_ && !frames_.empty() && frames_.back().array) (*counts_)[frames_.back().index]++;
  }

  Value* place(Value* out, Value&& v) {
    countItem();
    if (frames_.empty()) {
      if (out) *out = std::move(v);
      return out;
    }
    Value* top = frames_.back().value;
    if (!top) return nullptr;
    if (frames_.back().array) {
      top->items_->push_back(std::move(v));
      return &top->items_->back();
    }
    top->members_->push_back(Member{std::string(keyView_), std::move(v)});
    return &top->members_->back().value;
  }

  bool open(Value* out, int depth, bool array) {
    if (static_cast<std::size_t>(depth) + frames_.size() >= static_cast<std::size_t>(kMaxDepth)) return tooDeep();
    Value* at = nullptr;
    if (array) {
      Value v = Value::array();
      if (out) v.items_ = new Value::Items();
      at = place(out, std::move(v));
    } else {
      Value v = opts_.generic ? Value::map() : Value::object();
      if (out) v.members_ = new Value::Members();
      at = place(out, std::move(v));
    }
    frames_.push_back(Frame{at, array, array ? openArray() : 0});
    return true;
  }

  void close() {
    Value* top = frames_.back().value;
    if (top) {
      if (frames_.back().array) {
        top->items_->shrink_to_fit();
      } else {
        if (opts_.generic) keepLastOfEachKey(*top);
        top->members_->shrink_to_fit();
      }
    }
    frames_.pop_back();
  }

  // One whole value from its first token (token_), with `depth` containers already open
  // around it, into *out (or only checked, when out is null). Ends on the value's last token.
  bool value(Value* out, int depth) {
    const std::size_t base = frames_.size();
    for (;;) {
      // A value starts at token_.
      switch (token_) {
        case Token::BeginObject:
          if (!open(out, depth, false)) return false;
          if (next() == Token::EndObject) {
            close();
            break;
          }
          if (!memberKey()) return false;
          continue;
        case Token::BeginArray:
          if (!open(out, depth, true)) return false;
          if (next() == Token::EndArray) {
            close();
            break;
          }
          continue;
        case Token::True: scalar(out, [] { return Value(true); }); break;
        case Token::False: scalar(out, [] { return Value(false); }); break;
        case Token::Null: scalar(out, [] { return Value(); }); break;
        case Token::String: scalar(out, [this] { return Value(takeString()); }); break;
        case Token::Number: scalar(out, [this] { return std::move(number_); }); break;
        case Token::ParseError: return syntax(Token::Uninitialized, "value");
        default: return syntax(Token::LiteralOrValue, "value");
      }
      // After a value: a separator and the next value, or the end of one or more containers.
      for (;;) {
        if (frames_.size() == base) return true;
        const bool array = frames_.back().array;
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
  std::string_view strView_;
  bool owned_ = false;
  Value number_;

  // The number of each array's items, in the order the arrays open, when counted (by the
  // check before a record is read, so that its lists are made at their size).
  std::size_t openArray() {
    if (counts_) counts_->push_back(0);
    return arrays_++;
  }

  bool checking_ = false;
  std::vector<std::uint32_t>* counts_ = nullptr;
  std::size_t arrays_ = 0;
  std::vector<Frame> frames_;
  std::string key_;  // an object key's text when it is not the input's own
  std::string_view keyView_;
  std::string error_;
  bool located_ = false;
};

namespace {

bool allSpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The kind name of the value a token starts, as kindName() names the value.
const char* tokenKind(const Value& number, Token t) {
  switch (t) {
    case Token::True:
    case Token::False: return "bool";
    case Token::Null: return "null";
    case Token::String: return "string";
    case Token::Number: return kindName(number);
    case Token::BeginArray: return "array";
    case Token::BeginObject: return "object";
    default: return "value";
  }
}

Error kindError(const char* kind, const std::string& path, std::string_view want) {
  return Error::make("json: cannot unmarshal " + std::string(kind) + " into field " + path + " of type " +
                     std::string(want));
}

Error recordError(const char* kind, const std::string& type) {
  return Error::make("json: cannot unmarshal " + std::string(kind) + " into value of type " + type);
}

// A field's path, given as text or as what spells it out when an error needs it.
const std::string& pathText(const std::string& path) { return path; }
template <typename Spell>
std::string pathText(const Spell& spell) {
  return spell();
}

// The typed reads of a number, shared by the tree and the text forms.
template <typename Path>
Error numberInto(const Value& v, const Path& path, std::int64_t& out) {
  if (v.kind() != Value::Kind::Int) return typeError(v, pathText(path), "int");
  out = v.asInt();
  return {};
}

template <typename Path>
Error numberInto(const Value& v, const Path& path, int& out) {
  std::int64_t x = out;
  if (Error e = numberInto(v, path, x)) return e;
  if (x < INT32_MIN || x > INT32_MAX) return typeError(v, pathText(path), "int");
  out = static_cast<int>(x);
  return {};
}

template <typename Path>
Error numberInto(const Value& v, const Path& path, double& out) {
  if (!v.isNumber()) return typeError(v, pathText(path), "float64");
  out = v.asDouble();
  return {};
}

}  // namespace

// Reads a record's text straight into its fields: the parser's tokens, with a tree built only
// for the fields that keep a value. Syntax errors win over type errors, as they do when the
// whole text is parsed first.
class Binder {
 public:
  explicit Binder(std::string_view text) : opts_(), p_(text, opts_) {}

  // The text is checked whole first, so that a record is left as it was by a text that is no
  // document, as by one that cannot be parsed into a tree.
  Error run(const RecordReader& r) {
    Parser check(p_.text_, opts_);
    check.counts_ = &counts_;
    if (Error e = check.check()) return e;
    p_.next();
    Error first;
    if (!record(r, 0, 0, first) || !p_.end()) return p_.fail();
    return first;
  }

 private:
  using Field = RecordReader::Field;
  using Kind = RecordReader::Kind;

  // A record from its first token; `offset` moves every field of r (an item of a list).
  bool record(const RecordReader& r, std::ptrdiff_t offset, int depth, Error& first) {
    if (p_.token_ == Token::Null) return true;
    if (p_.token_ != Token::BeginObject) {
      if (!first && startsValue()) first = recordError(tokenKind(p_.number_, p_.token_), r.type_);
      return skip(depth);
    }
    if (depth >= kMaxDepth) return p_.tooDeep();
    if (p_.next() == Token::EndObject) return true;
    for (;;) {
      if (!p_.memberKey()) return false;
      const Field* f = r.match(p_.keyView_);
      if (!f) {
        if (!skip(depth + 1)) return false;
      } else if (p_.token_ == Token::Null) {
        RecordReader::makeAbsent(*f, offset);
      } else {
        Error e;
        if (!field(r, *f, offset, depth + 1, e)) return false;
        if (e && !first) first = std::move(e);
      }
      if (p_.next() == Token::ValueSeparator) {
        p_.next();
        continue;
      }
      if (p_.token_ == Token::EndObject) return true;
      return p_.syntax(Token::EndObject, "object");
    }
  }

  bool startsValue() const {
    switch (p_.token_) {
      case Token::True: case Token::False: case Token::Null: case Token::String: case Token::Number:
      case Token::BeginArray: case Token::BeginObject:
        return true;
      default:
        return false;
    }
  }

  // A value no field keeps (or one of the wrong type): checked, not kept.
  bool skip(int depth) { return p_.value(nullptr, depth); }

  // A whole value kept as a tree.
  bool tree(Value& out, int depth) { return p_.value(&out, depth); }

  template <typename T>
  static T* at(const Field& f, std::ptrdiff_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(f.dst) + offset);
  }

  // A wrong type: the error, and the value passed over.
  bool wrong(const std::string& path, std::string_view want, int depth, Error& e) {
    e = kindError(tokenKind(p_.number_, p_.token_), path, want);
    return skip(depth);
  }

  bool field(const RecordReader& r, const Field& f, std::ptrdiff_t offset, int depth, Error& e) {
    // The field's path names it in errors only, so it is spelled out only for one.
    auto path = [&] { return r.type_ + "." + f.name; };
    const Token t = p_.token_;
    switch (f.kind) {
      case Kind::String:
        if (t != Token::String) return wrong(path(), "string", depth, e);
        p_.takeString(*at<std::string>(f, offset));
        return true;
      case Kind::Bool:
        if (t != Token::True && t != Token::False) return wrong(path(), "bool", depth, e);
        *at<bool>(f, offset) = t == Token::True;
        return true;
      case Kind::Int64:
      case Kind::Int:
      case Kind::Double:
        if (t != Token::Number) {
          return wrong(path(), f.kind == Kind::Double ? "float64" : "int", depth, e);
        }
        if (f.kind == Kind::Int64) e = numberInto(p_.number_, path, *at<std::int64_t>(f, offset));
        else if (f.kind == Kind::Int) e = numberInto(p_.number_, path, *at<int>(f, offset));
        else e = numberInto(p_.number_, path, *at<double>(f, offset));
        return true;
      case Kind::Strings:
      case Kind::OptionalStrings: {
        if (t != Token::BeginArray) return wrong(path(), "[]string", depth, e);
        std::vector<std::string> got;
        if (!strings(r, f, depth, got, e)) return false;
        if (f.kind == Kind::Strings) *at<std::vector<std::string>>(f, offset) = std::move(got);
        else *at<std::optional<std::vector<std::string>>>(f, offset) = std::move(got);
        return true;
      }
      case Kind::Record:
        return record(*f.nested, offset, depth, e);
      case Kind::Records:
        if (t != Token::BeginArray) return wrong(path(), f.list->listType, depth, e);
        return records(*f.list, depth, e);
      case Kind::Any:
      case Kind::Custom: {
        Value v;
        if (!tree(v, depth)) return false;
        e = r.apply(f, v, offset);
        return true;
      }
    }
    return true;
  }

  // The items of a list of texts, from its '['.
  bool strings(const RecordReader& r, const Field& f, int depth, std::vector<std::string>& got, Error& e) {
    if (depth >= kMaxDepth) return p_.tooDeep();
    got.reserve(items());
    if (p_.next() == Token::EndArray) return true;
    for (;;) {
      std::string& item = got.emplace_back();
      if (p_.token_ == Token::String) {
        p_.takeString(item);
      } else if (p_.token_ != Token::Null) {
        Error wrongItem;
        if (!wrong(r.type_ + "." + f.name, "string", depth + 1, wrongItem)) return false;
        if (!e) e = std::move(wrongItem);
      }
      if (p_.next() == Token::ValueSeparator) {
        p_.next();
        continue;
      }
      if (p_.token_ == Token::EndArray) return true;
      return p_.syntax(Token::EndArray, "array");
    }
  }

  // The items of a list of records, from its '['.
  bool records(RecordReader::ListSink& list, int depth, Error& e) {
    if (depth >= kMaxDepth) return p_.tooDeep();
    // Every item is made first, so none moves while it is read: the list keeps its items
    // side by side, the last one made found at the end.
    const std::uint32_t count = items();
    list.start(count);
    const bool movable = list.itemReader->within(list.prototype, list.itemSize);
    char* first = nullptr;
    for (std::uint32_t i = 0; i < count; i++)
      first = static_cast<char*>(list.append()) - static_cast<std::ptrdiff_t>(i * list.itemSize);
    if (p_.next() != Token::EndArray) {
      for (std::size_t index = 0;; index++) {
        void* item = first + index * list.itemSize;
        if (movable) {
          const std::ptrdiff_t offset = static_cast<const char*>(item) - static_cast<const char*>(list.prototype);
          if (!record(*list.itemReader, offset, depth + 1, e)) return false;
        } else {
          RecordReader own(list.itemType);
          list.bindItem(own, item);
          if (!record(own, 0, depth + 1, e)) return false;
        }
        if (p_.next() == Token::ValueSeparator) {
          p_.next();
          continue;
        }
        if (p_.token_ == Token::EndArray) break;
        return p_.syntax(Token::EndArray, "array");
      }
    }
    list.finish();
    return true;
  }

  // The item count of the array that opens now.
  std::uint32_t items() { return counts_[p_.openArray()]; }

  ParseOptions opts_;
  Parser p_;
  std::vector<std::uint32_t> counts_;
};

std::string_view stripBOM(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

namespace {

// The errors of a text that is no document at all, before any token is read.
Error unreadable(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return Error::make("invalid character '\xC3\xAF' looking for beginning of value");
  if (allSpace(text)) return Error::make("unexpected end of JSON input");
  return {};
}

// A large document is read into about twice its size of values or records, allocated in many
// small pieces: the heap is readied for them at once.
void readyFor(std::string_view text) {
  constexpr std::size_t kLarge = std::size_t{4} << 20;
  if (text.size() >= kLarge) platform::prepareHeap(2 * text.size());
}

}  // namespace

Error parse(std::string_view text, Value& out, const ParseOptions& opts) {
  if (Error e = unreadable(text)) return e;
  readyFor(text);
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
  return kindError(kindName(got), path, want);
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
  return numberInto(v, path, out);
}

Error readStrings(const Value& v, const std::string& path, std::vector<std::string>& out) {
  if (v.isNull()) {
    out.clear();
    return {};
  }
  if (!v.isArray()) return typeError(v, path, "[]string");
  std::vector<std::string> got;
  got.reserve(v.items().size());
  Error first;
  for (const auto& item : v.items()) {
    std::string s;
    if (Error e = readString(item, path, s); e && !first) first = e;
    got.push_back(std::move(s));
  }
  out = std::move(got);
  return first;
}

Error refuseRepeatedNames(const Value& document, std::string_view typeName) {
  // The walk holds the objects and arrays from the document down to the one it stands in,
  // each with the number of its children taken so far: the place of a value is spelt out only
  // for the message, so the walk costs no more than the names it folds.
  struct Level {
    const Value* value;
    std::size_t taken;
  };
  std::vector<Level> levels;
  const auto place = [&]() {
    std::string path(typeName);
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      const Value& parent = *levels[i].value;
      const std::size_t at = levels[i].taken - 1;
      if (parent.isObject())
        path += "." + parent.members()[at].key;
      else
        path += "[" + std::to_string(at) + "]";
    }
    return path;
  };
  // An object's own names, checked when the walk enters it: before those of the objects in it.
  const auto repeated = [&](const Value& object) -> Error {
    const auto& members = object.members();
    if (members.size() < 2) return {};
    std::unordered_map<std::string, const std::string*> seen;
    seen.reserve(members.size());
    for (const Member& m : members) {
      const auto [earlier, fresh] = seen.emplace(textutil::textFoldKey(m.key), &m.key);
      if (!fresh)
        return Error::make("json: member " + textutil::quote(m.key) + " of " + textutil::lineValue(place()) +
                           " repeats the name of member " + textutil::quote(*earlier->second) +
                           " (names are matched without regard to letter case)");
    }
    return {};
  };
  levels.push_back({&document, 0});
  if (Error e = repeated(document)) return e;
  while (!levels.empty()) {
    Level& at = levels.back();
    const Value& v = *at.value;
    const std::size_t count = v.isObject() ? v.members().size() : v.items().size();
    if (at.taken == count) {
      levels.pop_back();
      continue;
    }
    const Value& child = v.isObject() ? v.members()[at.taken].value : v.items()[at.taken];
    ++at.taken;
    if (!child.isObject() && !child.isArray()) continue;
    levels.push_back({&child, 0});
    if (Error e = repeated(child)) return e;
  }
  return {};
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

RecordReader& RecordReader::add(std::string name, Kind kind, void* dst) {
  Field f;
  f.name = std::move(name);
  f.kind = kind;
  f.dst = dst;
  fields_.push_back(std::move(f));
  return *this;
}

RecordReader& RecordReader::field(std::string name, std::string* dst) { return add(std::move(name), Kind::String, dst); }
RecordReader& RecordReader::field(std::string name, bool* dst) { return add(std::move(name), Kind::Bool, dst); }
RecordReader& RecordReader::field(std::string name, std::int64_t* dst) { return add(std::move(name), Kind::Int64, dst); }
RecordReader& RecordReader::field(std::string name, int* dst) { return add(std::move(name), Kind::Int, dst); }
RecordReader& RecordReader::field(std::string name, double* dst) { return add(std::move(name), Kind::Double, dst); }
RecordReader& RecordReader::field(std::string name, std::vector<std::string>* dst) {
  return add(std::move(name), Kind::Strings, dst);
}
RecordReader& RecordReader::field(std::string name, std::optional<std::vector<std::string>>* dst) {
  return add(std::move(name), Kind::OptionalStrings, dst);
}
RecordReader& RecordReader::field(std::string name, Value* dst) { return add(std::move(name), Kind::Any, dst); }

RecordReader& RecordReader::record(std::string name, std::string typeName,
                                   const std::function<void(RecordReader&)>& bind) {
  auto nested = std::make_shared<RecordReader>(std::move(typeName));
  bind(*nested);
  add(std::move(name), Kind::Record, nullptr);
  fields_.back().nested = std::move(nested);
  return *this;
}

RecordReader& RecordReader::addRecords(std::string name, std::shared_ptr<ListSink> sink) {
  add(std::move(name), Kind::Records, nullptr);
  fields_.back().list = std::move(sink);
  return *this;
}

RecordReader& RecordReader::custom(std::string name, std::function<Error(const Value&, const std::string&)> read,
                                   std::function<void()> absent) {
  add(std::move(name), Kind::Custom, nullptr);
  fields_.back().set = std::move(read);
  fields_.back().absent = std::move(absent);
  return *this;
}

const RecordReader::Field* RecordReader::match(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.name == key) return &f;
  for (const auto& f : fields_)
    if (textutil::equalFold(f.name, key)) return &f;
  return nullptr;
}

bool RecordReader::within(const void* base, std::size_t size) const {
  const char* from = static_cast<const char*>(base);
  for (const auto& f : fields_) {
    switch (f.kind) {
      case Kind::Custom:
      case Kind::Records: return false;
      case Kind::Record:
        if (!f.nested->within(base, size)) return false;
        break;
      default: {
        const char* at = static_cast<const char*>(f.dst);
        if (at < from || at >= from + size) return false;
      }
    }
  }
  return true;
}

// One field from its (non-null) value in a tree.
Error RecordReader::apply(const Field& f, const Value& v, std::ptrdiff_t offset) const {
  const std::string path = type_ + "." + f.name;
  auto dst = [&](auto* typed) { return reinterpret_cast<decltype(typed)>(static_cast<char*>(f.dst) + offset); };
  switch (f.kind) {
    case Kind::String: return readString(v, path, *dst(static_cast<std::string*>(nullptr)));
    case Kind::Bool: return readBool(v, path, *dst(static_cast<bool*>(nullptr)));
    case Kind::Int64: return numberInto(v, path, *dst(static_cast<std::int64_t*>(nullptr)));
    case Kind::Int: return numberInto(v, path, *dst(static_cast<int*>(nullptr)));
    case Kind::Double: return numberInto(v, path, *dst(static_cast<double*>(nullptr)));
    case Kind::Strings: return readStrings(v, path, *dst(static_cast<std::vector<std::string>*>(nullptr)));
    case Kind::OptionalStrings: {
      if (!v.isArray()) return typeError(v, path, "[]string");
      std::vector<std::string> got;
      Error e = readStrings(v, path, got);
      *dst(static_cast<std::optional<std::vector<std::string>>*>(nullptr)) = std::move(got);
      return e;
    }
    case Kind::Any: {
      if (Error e = checkNumberRange(v, path)) return e;
      *dst(static_cast<Value*>(nullptr)) = v;
      return {};
    }
    case Kind::Custom: return f.set(v, path);
    case Kind::Record: return f.nested->readAt(v, offset);
    case Kind::Records: {
      if (!v.isArray()) return typeError(v, path, f.list->listType);
      ListSink& list = *f.list;
      const bool movable = list.itemReader->within(list.prototype, list.itemSize);
      Error first;
      list.start(v.items().size());
      for (const auto& item : v.items()) {
        void* at = list.append();
        Error e;
        if (movable) {
          e = list.itemReader->readAt(item, static_cast<const char*>(at) - static_cast<const char*>(list.prototype));
        } else {
          RecordReader own(list.itemType);
          list.bindItem(own, at);
          e = own.readAt(item, 0);
        }
        if (e && !first) first = std::move(e);
      }
      list.finish();
      return first;
    }
  }
  return {};
}

void RecordReader::makeAbsent(const Field& f, std::ptrdiff_t offset) {
  if (f.absent) {
    f.absent();
    return;
  }
  // The address is made only for the kinds written through it: a record or a list of records
  // has no dst (null), and moving null by an item's offset is undefined.
  auto at = [&] { return static_cast<char*>(f.dst) + offset; };
  switch (f.kind) {
    case Kind::Strings: reinterpret_cast<std::vector<std::string>*>(at())->clear(); break;
    case Kind::OptionalStrings: reinterpret_cast<std::optional<std::vector<std::string>>*>(at())->reset(); break;
    case Kind::Any: *reinterpret_cast<Value*>(at()) = Value(); break;
    case Kind::Records: f.list->absent(); break;
    default: break;
  }
}

Error RecordReader::readAt(const Value& v, std::ptrdiff_t offset) const {
  if (v.isNull()) return {};
  if (!v.isObject()) return recordError(kindName(v), type_);
  Error first;
  for (const auto& m : v.members()) {
    const Field* f = match(m.key);
    if (!f) continue;
    if (m.value.isNull()) {
      makeAbsent(*f, offset);
      continue;
    }
    if (Error e = apply(*f, m.value, offset); e && !first) first = e;
  }
  return first;
}

Error RecordReader::read(const Value& v) const { return readAt(v, 0); }

Error RecordReader::readText(std::string_view text) const {
  if (Error e = unreadable(text)) return e;
  readyFor(text);
  return Binder(text).run(*this);
}

}  // namespace jsonx
