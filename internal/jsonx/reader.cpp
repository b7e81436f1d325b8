#include "internal/jsonx/reader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "internal/textutil/textutil.h"

namespace jsonx {

namespace {

// Builds our Value straight from the parser's events, keeping members in input order
// (duplicates included, so that "the later one wins" can be applied by the reader).
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(const ParseOptions& o) : opts_(o) {}
  Value root;
  std::string error;

  bool null() override { return put(Value()); }
  bool boolean(bool v) override { return put(Value(v)); }
  // Integers without a sign arrive as unsigned numbers, so a signed zero here was written -0.
  bool number_integer(number_integer_t v) override {
    if (v == 0) return opts_.generic ? put(Value(-0.0)) : put(Value::negativeZero());
    return opts_.generic ? put(Value(static_cast<double>(v))) : put(Value(static_cast<long long>(v)));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (opts_.generic) return put(Value(static_cast<double>(v)));
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return put(Value(static_cast<long long>(v)));
    return put(Value(static_cast<unsigned long long>(v)));
  }
  bool number_float(number_float_t v, const string_t& raw) override {
    if (!std::isfinite(v)) {
      error = "json: number " + raw + " out of range";
      return false;
    }
    return put(Value(static_cast<double>(v)));
  }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Value o = opts_.generic ? Value::map() : Value::object();
    return open(std::move(o));
  }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    if (opts_.generic) keepLastOfEachKey(*stack_.back());
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    auto p = what.find("] ");
    error = p == std::string::npos ? what : what.substr(p + 2);
    return false;
  }

 private:
  Value* slot(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* top = stack_.back();
    if (top->isArray()) return &top->push(std::move(v));
    return &top->add(key_, std::move(v));
  }
  bool put(Value v) {
    slot(std::move(v));
    return true;
  }
  bool open(Value v) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error = "json: nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(slot(std::move(v)));
    return true;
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

  const ParseOptions& opts_;
  std::vector<Value*> stack_;
  std::string key_;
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
  Builder b(opts);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return Error::make(ex.what());
  }
  if (!ok) return Error::make(b.error.empty() ? "invalid JSON" : b.error);
  out = std::move(b.root);
  return {};
}

const char* kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Double: return "number";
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
  return custom(std::move(name), [dst](const Value& v, const std::string& p) { return readStrings(v, p, *dst); });
}
RecordReader& RecordReader::field(std::string name, std::optional<std::vector<std::string>>* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string& p) -> Error {
    if (!v.isArray()) return typeError(v, p, "[]string");
    std::vector<std::string> got;
    Error e = readStrings(v, p, got);
    *dst = std::move(got);
    return e;
  });
}
RecordReader& RecordReader::field(std::string name, Value* dst) {
  return custom(std::move(name), [dst](const Value& v, const std::string&) -> Error {
    *dst = v;
    return {};
  });
}

RecordReader& RecordReader::custom(std::string name, std::function<Error(const Value&, const std::string&)> read) {
  fields_.push_back(Field{std::move(name), std::move(read)});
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
    if (m.value.isNull()) continue;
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
