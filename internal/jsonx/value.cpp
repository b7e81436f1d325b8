/*
 * Builds, copies, compares and edits JSON values in memory, and turns them into JSON text. A
 * value's kind says which union member is in use; arrays and objects own a heap block of children,
 * while texts sit in a string beside the union. Copying and destruction walk nested values through
 * work lists on the heap. Encoding goes the other way, by recursion: encode hands the tree to
 * Encoder, which writes into a private buffer and shares the string escaping with CompactWriter.
 * CompactWriter skips the tree and appends straight to the caller's string, so beginObject must
 * come before the first add, and endObject after the last.
 */
#include "internal/jsonx/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/textutil/textutil.h"

namespace jsonx {

// Stands in for the list of a value that has none, so the const accessor can return a reference
// without allocating. Every such value shares this one object, which is const for that reason.
const Value::Items& Value::noItems() {
  static const Items none;
  return none;
}

const Value::Members& Value::noMembers() {
  static const Members none;
  return none;
}

// The mutable lists of a value of another kind: empty, and never kept (nothing adds to them).
std::vector<Value>& Value::items() {
  if (kind_ == Kind::Array) {
    // array() leaves the pointer null, so the block is made on the first mutable access. An empty
    // array that is only read costs no allocation.
    if (!items_) items_ = new Items();
    return *items_;
  }
  static thread_local Items none;
  // Cleared on each call, so an element that a caller put in the shared scratch list does not show
  // up for the next caller on this thread.
  none.clear();
  return none;
}

std::vector<Member>& Value::members() {
  if (kind_ == Kind::Object) {
    if (!members_) members_ = new Members();
    return *members_;
  }
  static thread_local Members none;
  none.clear();
  return none;
}

// Frees only this level's block; the elements' own destructors run as part of the delete.
// Resetting the pointer keeps the kind valid as an empty list or record, and lets the destructor
// call this again without a double free.
void Value::releaseChildren() {
  if (kind_ == Kind::Array) {
    delete items_;
    items_ = nullptr;
  } else if (kind_ == Kind::Object) {
    delete members_;
    members_ = nullptr;
  }
}

// Nested values are taken apart through a work list rather than by each destructor calling
// the next: a child that has children of its own is moved into the list and emptied there,
// so no destructor ever runs more than one level deep.
Value::~Value() {
  if (!hasChildren()) {
    releaseChildren();
    return;
  }
  std::vector<Value> pending;
  // Must be given a value for which hasChildren() is true: it dereferences the block unchecked and
  // treats anything but an array as an object. Moving a child out leaves a Null in its place, so
  // releasing the block afterwards destroys only leaves and empty containers.
  auto takeChildren = [&pending](Value& v) {
    if (v.kind_ == Kind::Array) {
      for (auto& item : *v.items_)
        if (item.hasChildren()) pending.push_back(std::move(item));
    } else {
      for (auto& m : *v.members_)
        if (m.value.hasChildren()) pending.push_back(std::move(m.value));
    }
    v.releaseChildren();
  };
  takeChildren(*this);
  // For [[[1]]] the outer list queues [[1]]; that is popped, queues [1] and is freed; then [1] is
  // popped and has only a scalar to free. The queue grows on the heap while the stack stays flat.
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v);
  }
}

// A copy is made level by level from a work list of (source, destination) pairs. Each
// destination list is given its full size before any of its elements is queued, so the
// queued addresses stay valid.
Value::Value(const Value& other) : i_(0) {
  // The destination starts as a null value and each pair fills in one node, children being queued
  // rather than copied by a nested constructor call. The order in which pairs are taken does not
  // matter, since each writes to its own slot.
  std::vector<std::pair<const Value*, Value*>> work{{&other, this}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    dst->kind_ = src->kind_;
    dst->b_ = src->b_;
    dst->sorted_ = src->sorted_;
    dst->negativeZero_ = src->negativeZero_;
    dst->s_ = src->s_;
    if (src->kind_ == Kind::Array) {
      // Creates the full number of null elements at once. The source's null block pointer stays
      // null in the copy, so an untouched empty array is still free of allocation.
      dst->items_ = src->items_ ? new Items(src->items_->size()) : nullptr;
      for (std::size_t i = 0; dst->items_ && i < src->items_->size(); i++)
        work.emplace_back(&(*src->items_)[i], &(*dst->items_)[i]);
    } else if (src->kind_ == Kind::Object) {
      dst->members_ = nullptr;
      if (src->members_) {
        dst->members_ = new Members();
        dst->members_->reserve(src->members_->size());
        // All keys are placed first with null values, and the addresses of those values are taken
        // only in the next loop, when the list no longer grows.
        for (const auto& m : *src->members_) dst->members_->push_back(Member{m.key, Value()});
        for (std::size_t i = 0; i < src->members_->size(); i++)
          work.emplace_back(&(*src->members_)[i].value, &(*dst->members_)[i].value);
      }
    } else {
      // Copies the eight bytes of the union whichever of the integer or double members is in use.
      // Arrays and objects must not reach this line, or two values would own the same block.
      dst->u_ = src->u_;
    }
  }
}

// Both assignments build the new content first and hand the old one to a temporary, so a
// value may be assigned one of its own descendants.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // For v = v.items()[0] the child is copied while the old tree is still whole; the swap then
    // puts that tree into the temporary, which frees it at the end of the block.
    Value copy(other);
    swap(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Taking the content first leaves the source Null. If the source was inside this value, the
    // old tree that goes away with the temporary no longer holds what was taken.
    Value taken(std::move(other));
    swap(taken);
  }
  return *this;
}

void Value::swap(Value& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(b_, other.b_);
  std::swap(sorted_, other.sorted_);
  std::swap(negativeZero_, other.negativeZero_);
  // Exchanging one union member moves whatever the union holds, block pointers included, so
  // ownership changes hands together with the kind swapped above. A field added to the class has
  // to be swapped here too.
  std::swap(u_, other.u_);
  s_.swap(other.s_);
}

// The kind stays Int with the value 0 and the sign lives in a separate flag. Comparing it with a
// plain 0 therefore gives true, while asDouble() yields -0.0, which is how the encoder notices the
// sign.
Value Value::negativeZero() {
  Value v(0);
  v.negativeZero_ = true;
  return v;
}

// The text is stored unchecked and the encoder later writes it without quotes or escaping, so the
// caller must pass a valid JSON number.
Value Value::bigNumber(std::string_view text) {
  Value v;
  v.kind_ = Kind::BigNumber;
  v.s_ = text;
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  // The null pointer stands for an empty list. It has to be set along with the kind, because the
  // accessors and the destructor read the union as a block pointer once the kind is Array.
  v.items_ = nullptr;
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = nullptr;
  return v;
}

// Only the flag differs from object(): members are still stored in the order added, and the
// sorting happens when the value is encoded.
Value Value::map() {
  Value v = object();
  v.sorted_ = true;
  return v;
}

Value Value::strings(const std::vector<std::string>& items) {
  Value v = array();
  auto& list = v.items();
  list.reserve(items.size());
  for (const auto& s : items) list.emplace_back(s);
  return v;
}

Value Value::stringsOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return Value();
  return strings(items);
}

// A double loses its fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Kinds that are not
// numbers give 0, which looks the same as a real zero; check the kind first where that matters.
std::int64_t Value::asInt() const {
  switch (kind_) {
    case Kind::Int: return i_;
    case Kind::Uint: return static_cast<std::int64_t>(u_);
    case Kind::Double: return static_cast<std::int64_t>(d_);
    default: return 0;
  }
}

double Value::asDouble() const {
  switch (kind_) {
    case Kind::Int: return negativeZero_ ? -0.0 : static_cast<double>(i_);
    case Kind::Uint: return static_cast<double>(u_);
    case Kind::Double: return d_;
    default: return 0;
  }
}

Value& Value::push(Value v) {
  // A value of another kind loses its content and becomes an array, so a default-constructed Null
  // can be pushed to directly. The returned reference holds until the list next reallocates.
  if (kind_ != Kind::Array) *this = array();
  auto& list = items();
  list.push_back(std::move(v));
  return list.back();
}

std::size_t Value::size() const { return kind_ == Kind::Array ? items().size() : members().size(); }

// Looks through the members one by one, so building a record of n fields this way takes on the
// order of n squared comparisons; add() avoids that. A replaced member keeps its position, and
// with it its place in the written text.
Value& Value::set(std::string_view key, Value v) {
  if (kind_ != Kind::Object) *this = object();
  auto& list = members();
  for (auto& m : list)
    if (m.key == key) {
      m.value = std::move(v);
      return m.value;
    }
  list.push_back(Member{std::string(key), std::move(v)});
  return list.back().value;
}

// Repeated names are kept as separate members and all of them are written. find(), set() and
// erase() then act on the first one.
Value& Value::add(std::string_view key, Value v) {
  if (kind_ != Kind::Object) *this = object();
  auto& list = members();
  list.push_back(Member{std::string(key), std::move(v)});
  return list.back().value;
}

const Value* Value::find(std::string_view key) const {
  for (const auto& m : members())
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  // Tests the pointer itself instead of calling the mutable members(), which would allocate a
  // block for an empty object just to search it.
  if (kind_ != Kind::Object || !members_) return nullptr;
  for (auto& m : *members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

bool Value::erase(std::string_view key) {
  if (kind_ != Kind::Object || !members_) return false;
  auto it = std::find_if(members_->begin(), members_->end(), [&](const Member& m) { return m.key == key; });
  if (it == members_->end()) return false;
  // Later members move down one place, so the order is kept, but pointers and references to them
  // obtained earlier no longer refer to the same members.
  members_->erase(it);
  return true;
}

std::string Value::getString(std::string_view key) const {
  const Value* v = find(key);
  return v && v->isString() ? v->s_ : std::string();
}

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // One double is enough to compare both sides as doubles: the integer 1 equals 1.0, and NaN
    // differs even from itself.
    if (a.kind_ == Value::Kind::Double || b.kind_ == Value::Kind::Double) return a.asDouble() == b.asDouble();
    if (a.kind_ == b.kind_) return a.kind_ == Value::Kind::Int ? a.i_ == b.i_ : a.u_ == b.u_;
    return a.asInt() >= 0 && b.asInt() >= 0 && a.asUint() == b.asUint();
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.b_ == b.b_;
    case Value::Kind::String:
    // Compared as text, so 1e999 and 10e998 are different although they denote the same number.
    case Value::Kind::BigNumber: return a.s_ == b.s_;
    case Value::Kind::Array: return a.items() == b.items();
    // Members are compared position by position: {"a":1,"b":2} differs from {"b":2,"a":1}, even
    // for two maps that would be written alike. The sorted flag itself is not compared.
    case Value::Kind::Object: {
      const auto& am = a.members();
      const auto& bm = b.members();
      if (am.size() != bm.size()) return false;
      for (std::size_t i = 0; i < am.size(); i++)
        if (am[i].key != bm[i].key || !(am[i].value == bm[i].value)) return false;
      return true;
    }
    default: return false;
  }
}

// ---- encoding ----

std::string formatNumber(double d) {
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // Exponents are written without a leading zero: 1e-07 becomes 1e-7.
    std::size_t n = s.size();
    // Matches only a two-digit negative exponent that starts with 0. 1e-10 is left alone, and so
    // is 1e+21, because positive exponents here start at 21.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  // Plain notation carries the same shortest digits, padded with zeros: the fixed form of
  // to_chars would instead spell out every digit of a large integral value
  // (12345678901234567168 where 12345678901234567000 reads back the same).
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string out;
  std::string_view mantissa = sci.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view expText = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign, so "+02" would fail to parse and leave the
  // exponent at 0.
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  // 0.00012 arrives as 1.2e-04: the digits are 12 and the exponent is -4, so three zeros go
  // between the point and the digits.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // The count of digits before the point. 1500 arrives as 1.5e+03, digits 15 and whole 4, so two
  // zeros are appended; 123.45 has digits 12345 and whole 3, so the point goes after 123. Zero has
  // the single digit 0 and comes out as 0.
  const std::size_t whole = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    return out;
  }
  out += digits.substr(0, whole);
  out += '.';
  out += digits.substr(whole);
  return out;
}

namespace {

// Past the bytes from `at` that are written as they are and need no look of their own
// (printable ASCII other than the quote, the backslash and, with escapeHTML, < > &), sixteen
// at a time; the last few are left to the caller.
std::size_t plainASCII(std::string_view s, std::size_t at, bool escapeHTML) {
#if defined(__SSE2__)
  // A signed comparison: a byte from 0x80 on is below 0x20 too.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
  // The load reads sixteen bytes, so the loop stops when fewer remain; this keeps it inside the
  // text.
  while (at + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (escapeHTML)
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                             _mm_cmpeq_epi8(v, amp)));
    // The mask has one bit per byte, the lowest for the first byte, so counting trailing zeros
    // gives the offset of the first byte that needs attention.
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)))
      return at + static_cast<std::size_t>(__builtin_ctz(mask));
    at += 16;
  }
#else
  (void)s;
  (void)escapeHTML;
#endif
  return at;
}

// Whether a byte is one plainASCII stops at.
bool needsLook(char c, bool escapeHTML) {
  // Computed at compile time, with one row for each escapeHTML setting. It must flag the same
  // bytes as the vector test above, or the result would depend on where a byte falls within a
  // block of sixteen.
  static constexpr auto table = [] {
    std::array<std::array<bool, 256>, 2> t{};
    for (int html = 0; html < 2; html++)
      for (int b = 0; b < 256; b++)
        t[html][b] = b < 0x20 || b >= 0x80 || b == '"' || b == '\\' || (html && (b == '<' || b == '>' || b == '&'));
    return t;
  }();
  // The cast keeps bytes from 0x80 on from becoming negative indexes where char is signed.
  return table[escapeHTML][static_cast<unsigned char>(c)];
}

}  // namespace

void appendString(std::string& out, std::string_view s, bool escapeHTML) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Marks the first byte not yet copied to the output. Plain stretches are appended in one go when
  // an escape interrupts them, so each branch that writes an escape must also move this past the
  // bytes it replaced.
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    i = plainASCII(s, i, escapeHTML);
    while (i < s.size() && !needsLook(s[i], escapeHTML)) i++;
    if (i == s.size()) break;
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // a byte written escaped
      out.append(s.substr(start, i - start));
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
      }
      i++;
      start = i;
      continue;
    }
    std::size_t n;
    char32_t r = textutil::decodeRune(s, i, n);
    // The length tells a bad byte from a real U+FFFD in the text, which takes three bytes in UTF-8
    // and is copied as it is.
    if (r == 0xFFFD && n == 1) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      i++;
      start = i;
      continue;
    }
    // JSON allows these two separators unescaped, but older JavaScript treats them as line ends
    // inside a string literal. They are escaped whatever escapeHTML says.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.substr(start, i - start));
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += n;
      start = i;
      continue;
    }
    i += n;
  }
  out.append(s.substr(start));
  out += '"';
}

namespace {

struct Encoder {
  const EncodeOptions& o;
  std::string& out;
  Error err;

  void newline(int depth) {
    if (o.indent.empty()) return;
    out += '\n';
    for (int i = 0; i < depth; i++) out += o.indent;
  }

  void value(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null: out += "null"; break;
      case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; break;
      case Value::Kind::Int:
        // An integer read as -0 keeps its sign.
        out += v.asInt() == 0 && std::signbit(v.asDouble()) ? "-0" : std::to_string(v.asInt());
        break;
      case Value::Kind::Uint: out += std::to_string(v.asUint()); break;
      case Value::Kind::Double: {
        double d = v.asDouble();
        if (!std::isfinite(d)) {
          // Only the first failure is kept. The null written after it just lets the walk go on;
          // encode() discards the whole text once an error is set.
          if (!err) err = Error::make("json: unsupported value: " + std::string(std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf")));
          out += "null";
          break;
        }
        out += formatNumber(d);
        break;
      }
      case Value::Kind::String: appendString(out, v.asString(), o.escapeHTML); break;
      // Kept as read: the reader took it from the number grammar, so it is valid JSON.
      case Value::Kind::BigNumber: out += v.numberText(); break;
      case Value::Kind::Array: {
        if (v.items().empty()) {
          out += "[]";
          break;
        }
        out += '[';
        bool first = true;
        for (const auto& item : v.items()) {
          if (!first) out += ',';
          first = false;
          newline(depth + 1);
          value(item, depth + 1);
        }
        // The closing bracket goes on its own line at the parent's depth. Empty lists and objects
        // returned earlier as [] and {}, so no blank line can appear between the brackets.
        newline(depth);
        out += ']';
        break;
      }
      case Value::Kind::Object: {
        if (v.members().empty()) {
          out += "{}";
          break;
        }
        out += '{';
        bool first = true;
        auto member = [&](const Member& m) {
          if (!first) out += ',';
          first = false;
          newline(depth + 1);
          appendString(out, m.key, o.escapeHTML);
          out += o.indent.empty() ? ":" : ": ";
          value(m.value, depth + 1);
        };
        if (v.sortedKeys()) {
          std::vector<const Member*> order;
          order.reserve(v.members().size());
          for (const auto& m : v.members()) order.push_back(&m);
          // Sorts pointers, leaving the value itself unchanged. std::string compares by unsigned
          // bytes, so "Z" comes before "a"; stability keeps members with equal keys in the order
          // added.
          std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
          for (const Member* m : order) member(*m);
        } else {
          for (const auto& m : v.members()) member(m);
        }
        newline(depth);
        out += '}';
        break;
      }
    }
  }
};

}  // namespace

Error encode(const Value& v, const EncodeOptions& opts, std::string& out) {
  // The text is built apart from the caller's string, so on an error that string keeps its old
  // content.
  std::string text;
  Encoder enc{opts, text, {}};
  enc.value(v, 0);
  if (enc.err) return enc.err;
  if (opts.finalNewline) text += '\n';
  out = std::move(text);
  return {};
}

std::string encodeOrDie(const Value& v, const EncodeOptions& opts) {
  std::string out;
  // A NaN or an infinity anywhere in the value ends the process here, so use encode() for numbers
  // that have not been checked.
  if (Error e = encode(v, opts, out)) std::abort();
  return out;
}

std::string evidenceJSON(const Value& v) { return encodeOrDie(v, EncodeOptions{}); }

void CompactWriter::beginObject() {
  out_ += '{';
  // Resetting the flag lets one writer produce several objects in turn. It is a single flag with
  // no stack, so it tracks the commas of one open object at a time.
  first_ = true;
}

void CompactWriter::endObject() { out_ += '}'; }

void CompactWriter::key(std::string_view k) {
  if (!first_) out_ += ',';
  first_ = false;
  appendString(out_, k, escapeHTML_);
  out_ += ':';
}

void CompactWriter::add(std::string_view k, std::string_view text) {
  key(k);
  appendString(out_, text, escapeHTML_);
}

void CompactWriter::add(std::string_view k, bool b) {
  key(k);
  out_ += b ? "true" : "false";
}

void CompactWriter::add(std::string_view k, const std::optional<std::vector<std::string>>& list) {
  key(k);
  // An absent list becomes null and a present but empty one becomes [], so a reader of the text
  // can still tell them apart.
  if (!list) {
    out_ += "null";
    return;
  }
  out_ += '[';
  for (std::size_t i = 0; i < list->size(); i++) {
    if (i) out_ += ',';
    appendString(out_, (*list)[i], escapeHTML_);
  }
  out_ += ']';
}

}  // namespace jsonx
