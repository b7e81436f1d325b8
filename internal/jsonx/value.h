// JSON values built in order, and their exact text form.
//
// A record (Value::object) keeps the order in which its fields were added; a string-keyed
// map (Value::map) is written with its keys sorted by bytes. Lists can be written as null
// (an absent list), as [] or left out by the record that holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"

namespace jsonx {

using Error = platform::Error;

struct Member;

// A Value owns its nested values. Destroying and copying one never recurses through its
// nesting, so a value of any depth is safe to copy, move and drop.
class Value {
 public:
  // BigNumber: a number whose magnitude is beyond the range of a double (1e999), kept as its
  // text. It is no number to the typed reads (isNumber() is false, so a field that takes a
  // number fails on it as on any other wrong type) and is written again exactly as read.
  enum class Kind { Null, Bool, Int, Uint, Double, String, Array, Object, BigNumber };

  // The constructors are defined below, once Member is a complete type.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int v);
  Value(long v);
  Value(long long v);
  Value(unsigned v);
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double v);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  ~Value();
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  // The integer written -0: equal to 0 as an integer, yet written as -0 and read as the
  // double -0.0, so that its sign survives a generic re-encoding.
  static Value negativeZero();
  // A number beyond the range of a double, given as its JSON text (the reader's own form).
  static Value bigNumber(std::string_view text);
  static Value array();
  static Value object();  // a record: fields in the order added
  static Value map();     // a string-keyed map: keys sorted when written
  // A list of texts; an absent (nullopt-like) list is written with Value() instead.
  static Value strings(const std::vector<std::string>& items);
  // A list of texts that is written as null when empty.
  static Value stringsOrNull(const std::vector<std::string>& items);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Uint || kind_ == Kind::Double; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool sortedKeys() const { return sorted_; }

  bool asBool() const { return b_; }
  std::int64_t asInt() const;
  std::uint64_t asUint() const { return kind_ == Kind::Uint ? u_ : 0; }
  double asDouble() const;
  const std::string& asString() const { return s_; }
  // The text of a BigNumber, as read.
  const std::string& numberText() const { return s_; }

  // Arrays.
  Value& push(Value v);
  // A value of another kind has no items (and no members below).
  const std::vector<Value>& items() const { return kind_ == Kind::Array && items_ ? *items_ : noItems(); }
  std::vector<Value>& items();
  std::size_t size() const;

  // Objects. set() replaces an existing key in place, otherwise appends.
  Value& set(std::string_view key, Value v);
  // add() appends without looking for an existing key (records built field by field).
  Value& add(std::string_view key, Value v);
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool erase(std::string_view key);
  const std::vector<Member>& members() const { return kind_ == Kind::Object && members_ ? *members_ : noMembers(); }
  std::vector<Member>& members();
  // Turns this object into a sorted-key map or an ordered record, at this level only.
  void setSortedKeys(bool sorted) { sorted_ = sorted; }

  // Text-valued lookups for generic documents: the member's string, or "" when absent
  // or not a string.
  std::string getString(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Texts (strings, and the text of a BigNumber) live in s_; a list or a record owns one
  // heap block of its elements, reached through the union, so a value is small whatever it
  // holds and a scalar costs no allocation.
  using Items = std::vector<Value>;
  using Members = std::vector<Member>;

  Kind kind_ = Kind::Null;
  bool b_ = false;
  bool sorted_ = false;
  bool negativeZero_ = false;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
    Items* items_;
    Members* members_;
  };
  std::string s_;

  void swap(Value& other) noexcept;
  bool hasChildren() const;
  // Takes the children out of this value (it becomes an empty list or record), for the
  // destructor's work list.
  void releaseChildren();
  static const Items& noItems();
  static const Members& noMembers();

  friend class Parser;
};

struct Member {
  std::string key;
  Value value;
};

inline Value::Value() : i_(0) {}
inline Value::Value(std::nullptr_t) : i_(0) {}
inline Value::Value(bool b) : kind_(Kind::Bool), b_(b), i_(0) {}
inline Value::Value(int v) : kind_(Kind::Int), i_(v) {}
inline Value::Value(long v) : kind_(Kind::Int), i_(v) {}
inline Value::Value(long long v) : kind_(Kind::Int), i_(v) {}
inline Value::Value(unsigned v) : kind_(Kind::Int), i_(v) {}
inline Value::Value(unsigned long v) : kind_(Kind::Uint), u_(v) {}
inline Value::Value(unsigned long long v) : kind_(Kind::Uint), u_(v) {}
inline Value::Value(double v) : kind_(Kind::Double), d_(v) {}
inline Value::Value(const char* s) : kind_(Kind::String), i_(0), s_(s) {}
inline Value::Value(std::string s) : kind_(Kind::String), i_(0), s_(std::move(s)) {}
inline Value::Value(std::string_view s) : kind_(Kind::String), i_(0), s_(s) {}
inline Value::Value(Value&& other) noexcept
    : kind_(other.kind_), b_(other.b_), sorted_(other.sorted_), negativeZero_(other.negativeZero_), u_(other.u_),
      s_(std::move(other.s_)) {
  other.kind_ = Kind::Null;
  other.u_ = 0;
}

inline bool Value::hasChildren() const {
  return (kind_ == Kind::Array && items_ && !items_->empty()) || (kind_ == Kind::Object && members_ && !members_->empty());
}

struct EncodeOptions {
  bool escapeHTML = true;     // "<", ">" and "&" as \u003c, \u003e, \u0026
  std::string indent = "  ";  // empty: compact form
  bool finalNewline = true;
};

// Encodes a value; fails only for a number that has no JSON form (NaN, infinities).
Error encode(const Value& v, const EncodeOptions& opts, std::string& out);
// Convenience for values known to be encodable (texts, lists, finite numbers).
std::string encodeOrDie(const Value& v, const EncodeOptions& opts);

// Evidence JSON: two-space indent, HTML escaped, final newline.
std::string evidenceJSON(const Value& v);

// Shortest text that reads back as the same double, plain for 1e-6 <= |x| < 1e21.
std::string formatNumber(double d);

// Appends the quoted JSON string form.
void appendString(std::string& out, std::string_view s, bool escapeHTML);

// Compact text written straight from a record's members, byte for byte as encode() with
// EncodeOptions{escapeHTML, "", false} writes the same members built into a record: for the
// records written in bulk (a large manifest hashed node by node), where building each value
// first would cost more than its text.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out, bool escapeHTML = true) : out_(out), escapeHTML_(escapeHTML) {}
  void beginObject();
  void endObject();
  void add(std::string_view key, std::string_view text);
  void add(std::string_view key, const std::string& text) { add(key, std::string_view(text)); }
  void add(std::string_view key, const char* text) { add(key, std::string_view(text)); }
  void add(std::string_view key, bool b);
  // A list of texts, or null when absent.
  void add(std::string_view key, const std::optional<std::vector<std::string>>& list);

 private:
  void key(std::string_view k);
  std::string& out_;
  bool escapeHTML_;
  bool first_ = true;
};

// A list of records, each written by its own toJSON().
template <typename T>
Value listOf(const std::vector<T>& items) {
  Value v = Value::array();
  for (const auto& item : items) v.push(item.toJSON());
  return v;
}

}  // namespace jsonx
