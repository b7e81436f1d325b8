// Reading JSON documents: generic values and typed records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"

namespace jsonx {

// The deepest nesting of arrays and objects a document may have; a deeper one is refused
// with a parse error before any of its deeper levels is built.
constexpr int kMaxDepth = 512;

// The largest JSON document read from a file, in bytes; far above any real document.
constexpr std::int64_t kMaxDocumentBytes = std::int64_t{64} << 20;

struct ParseOptions {
  // Objects read as string-keyed maps (one value per key, a later member winning over an
  // earlier one; sorted when written again) and every number as a double (or, beyond a
  // double's range, as its text): the form a generic document takes when it is re-encoded.
  bool generic = false;
};

// Parses exactly one JSON value: text after it is an error, and so is a leading UTF-8
// byte-order mark (callers that tolerate one strip it first), and so is nesting deeper
// than kMaxDepth. Every document the JSON grammar allows is read: in a string an escaped
// surrogate that is not half of a pair, and each byte that is not part of valid UTF-8, read
// as U+FFFD; a number beyond the range of a double is kept as its text (Value::Kind::BigNumber,
// written again as read; no typed read takes it), one too small reads as a zero of its sign.
// A syntax error names the line and column and never quotes the input.
Error parse(std::string_view text, Value& out, const ParseOptions& opts = {});

// Drops one leading UTF-8 byte-order mark.
std::string_view stripBOM(std::string_view text);

// Refuses a document in which one object, at any depth, holds two members whose names are
// equal exactly or without regard to letter case (the way a record's fields are matched), so
// that no reader can take another member for the one a record reads. The error names the
// later member, the earlier one and the object's place below typeName; none when every name
// is distinct.
Error refuseRepeatedNames(const Value& document, std::string_view typeName);

// Binds the members of a JSON object to the fields of a record. A member matches the field
// of the same name exactly, otherwise the first field whose name equals it without regard
// to case; a later member wins over an earlier one; unknown members are ignored; absent
// members leave the field as it was; a null makes a list, map or any-valued field absent and
// leaves a text, boolean, number or record field as it was; a value of the wrong JSON type is
// an error (the first one is reported, the other fields are still filled), and so is a number
// beyond a double's range in whatever a field keeps, at any depth.
//
// readText reads the text straight into the fields, building a value only for a custom or
// any-valued field: a large record costs little more than its fields. It reads exactly as
// parse() followed by read() would, errors included.
class RecordReader {
 public:
  explicit RecordReader(std::string typeName) : type_(std::move(typeName)) {}

  RecordReader& field(std::string name, std::string* dst);
  RecordReader& field(std::string name, bool* dst);
  RecordReader& field(std::string name, std::int64_t* dst);
  RecordReader& field(std::string name, int* dst);
  RecordReader& field(std::string name, double* dst);
  RecordReader& field(std::string name, std::vector<std::string>* dst);
  // A list that may be absent: an absent member or a null leaves it absent (nullopt), while
  // [] makes it present and empty, so a record can tell the two apart when written again.
  RecordReader& field(std::string name, std::optional<std::vector<std::string>>* dst);
  // Any JSON value, kept as read; a null makes it null again.
  RecordReader& field(std::string name, Value* dst);
  // A nested record, whose fields `bind` adds to the reader it is given (named typeName in
  // errors); a null leaves it as it was, and so does an absent member.
  RecordReader& record(std::string name, std::string typeName, const std::function<void(RecordReader&)>& bind);
  // A list of records of type T, each item read by the fields `bind` gives to a new T (a null
  // item stays a new T); the whole list replaces the field, and a null makes it empty or
  // absent. listType names the list in the error for a value that is no list, itemType an
  // item in the error for an item that is no record.
  template <typename T>
  RecordReader& records(std::string name, std::string listType, std::string itemType, std::vector<T>* dst,
                        void (*bind)(RecordReader&, T&));
  template <typename T>
  RecordReader& records(std::string name, std::string listType, std::string itemType,
                        std::optional<std::vector<T>>* dst, void (*bind)(RecordReader&, T&));
  // A custom field: the reader is called with the (non-null) value and the field's path
  // for error messages. A null calls `absent` when given (a list, map or any-valued field,
  // which the null makes absent) and otherwise leaves the field as it was.
  RecordReader& custom(std::string name, std::function<Error(const Value&, const std::string& path)> read,
                       std::function<void()> absent = {});

  // Applies a parsed object; a non-object value is an error.
  Error read(const Value& v) const;
  // Parses text (one value, no BOM) and applies it.
  Error readText(std::string_view text) const;

  // How a list of records keeps its items; one per records() field.
  class ListSink {
   public:
    virtual ~ListSink() = default;
    virtual void start(std::size_t count) = 0;  // a new list of `count` items, not yet in the field
    virtual void* append() = 0;  // a new item at the end of it
    virtual void finish() = 0;   // the list replaces the field
    virtual void absent() = 0;   // a null: the field becomes empty or absent
    // The item reader, bound once to `prototype`; each item's fields are found at the same
    // offsets from the item's address. Without one (a field outside the item), `bindItem`
    // binds a reader to each item.
    std::shared_ptr<RecordReader> itemReader;
    const void* prototype = nullptr;
    std::size_t itemSize = 0;
    std::function<void(RecordReader&, void*)> bindItem;
    std::string listType, itemType;
  };

 private:
  enum class Kind { String, Bool, Int64, Int, Double, Strings, OptionalStrings, Any, Custom, Record, Records };
  struct Field {
    std::string name;
    Kind kind;
    void* dst = nullptr;
    std::function<Error(const Value&, const std::string& path)> set;
    std::function<void()> absent;
    std::shared_ptr<RecordReader> nested;  // Record
    std::shared_ptr<ListSink> list;        // Records
  };
  std::string type_;
  std::vector<Field> fields_;

  RecordReader& add(std::string name, Kind kind, void* dst);
  RecordReader& addRecords(std::string name, std::shared_ptr<ListSink> sink);
  template <typename List, typename T>
  RecordReader& addList(std::string name, std::string listType, std::string itemType, List* dst,
                        void (*bind)(RecordReader&, T&));
  const Field* match(std::string_view key) const;
  // Every field within [base, base + size): the reader serves any item of that type, its
  // fields found at the same offsets from the item's address.
  bool within(const void* base, std::size_t size) const;
  // The reads from a tree, with every field moved by `offset` bytes.
  Error readAt(const Value& v, std::ptrdiff_t offset) const;
  Error apply(const Field& f, const Value& v, std::ptrdiff_t offset) const;
  // A null for a field: a custom field's `absent`, when it has one; otherwise lists and any
  // value become absent, and the other kinds stay as they were.
  static void makeAbsent(const Field& f, std::ptrdiff_t offset);

  friend class Binder;
};

namespace detail {

template <typename List, typename T>
class ListOf : public RecordReader::ListSink {
 public:
  explicit ListOf(List* dst) : dst_(dst) {}
  void start(std::size_t count) override {
    got_.clear();
    got_.reserve(count);
  }
  void* append() override { return &got_.emplace_back(); }
  void finish() override { *dst_ = std::move(got_); got_ = {}; }
  void absent() override { *dst_ = List{}; }

 private:
  List* dst_;
  std::vector<T> got_;
};

}  // namespace detail

template <typename List, typename T>
RecordReader& RecordReader::addList(std::string name, std::string listType, std::string itemType, List* dst,
                                    void (*bind)(RecordReader&, T&)) {
  auto sink = std::make_shared<detail::ListOf<List, T>>(dst);
  sink->listType = std::move(listType);
  sink->itemType = std::move(itemType);
  auto proto = std::make_shared<T>();
  sink->itemReader = std::make_shared<RecordReader>(sink->itemType);
  bind(*sink->itemReader, *proto);
  sink->prototype = proto.get();
  sink->itemSize = sizeof(T);
  sink->bindItem = [bind, proto](RecordReader& r, void* item) { bind(r, *static_cast<T*>(item)); };
  return addRecords(std::move(name), std::move(sink));
}

template <typename T>
RecordReader& RecordReader::records(std::string name, std::string listType, std::string itemType, std::vector<T>* dst,
                                    void (*bind)(RecordReader&, T&)) {
  return addList(std::move(name), std::move(listType), std::move(itemType), dst, bind);
}

template <typename T>
RecordReader& RecordReader::records(std::string name, std::string listType, std::string itemType,
                                    std::optional<std::vector<T>>* dst, void (*bind)(RecordReader&, T&)) {
  return addList(std::move(name), std::move(listType), std::move(itemType), dst, bind);
}

// The error for a value of the wrong JSON type.
Error typeError(const Value& got, const std::string& path, std::string_view want);
const char* kindName(const Value& v);

// Typed conversions used by RecordReader and custom fields.
Error readString(const Value& v, const std::string& path, std::string& out);
Error readBool(const Value& v, const std::string& path, bool& out);
Error readInt(const Value& v, const std::string& path, std::int64_t& out);
Error readStrings(const Value& v, const std::string& path, std::vector<std::string>& out);
// For a field that keeps a value as read (whole, or a list's items): the error for a number
// beyond a double's range anywhere in it, which no field can keep.
Error checkNumberRange(const Value& v, const std::string& path);

}  // namespace jsonx
