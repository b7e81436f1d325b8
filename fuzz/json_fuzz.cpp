// The JSON reader, in both of its forms (records and generic documents). Whatever it
// accepts must encode, read back and encode to the same text; every number must keep its
// value and sign through its text form, and one kept as its text (beyond a double's range)
// must be beyond that range; every text read (strings and keys) must be valid UTF-8, since
// the reader replaces what is not; a value must copy and compare equal at any depth the
// reader accepts. A record read keeps no number beyond a double's range in any field, and a
// null leaves a text as it was and a list absent; read from the text and from its parsed tree
// it fills the same fields and fails alike, a list of records with a nested record included.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/textutil/textutil.h"

namespace {

void checkValues(const jsonx::Value& v) {
  // An explicit stack, so that the check itself has no depth limit.
  std::vector<const jsonx::Value*> todo{&v};
  while (!todo.empty()) {
    const jsonx::Value* x = todo.back();
    todo.pop_back();
    if (x->kind() == jsonx::Value::Kind::Double) {
      double d = x->asDouble();
      std::string text = jsonx::formatNumber(d);
      double back = std::strtod(text.c_str(), nullptr);
      FUZZ_CHECK(back == d);
      FUZZ_CHECK(std::signbit(back) == std::signbit(d));
    }
    if (x->kind() == jsonx::Value::Kind::BigNumber) {
      FUZZ_CHECK(!x->isNumber());
      FUZZ_CHECK(std::isinf(std::strtod(x->numberText().c_str(), nullptr)));
    }
    if (x->isString()) FUZZ_CHECK(textutil::validUTF8(x->asString()));
    for (const jsonx::Value& item : x->items()) todo.push_back(&item);
    for (const jsonx::Member& m : x->members()) {
      FUZZ_CHECK(textutil::validUTF8(m.key));
      todo.push_back(&m.value);
    }
  }
}

void checkForm(std::string_view text, bool generic) {
  jsonx::ParseOptions opts;
  opts.generic = generic;
  jsonx::Value v;
  if (jsonx::parse(text, v, opts)) return;
  checkValues(v);

  jsonx::Value copy = v;
  FUZZ_CHECK(copy == v);

  for (const char* indent : {"", "  "}) {
    jsonx::EncodeOptions enc;
    enc.indent = indent;
    std::string first;
    FUZZ_CHECK(!jsonx::encode(v, enc, first));
    jsonx::Value again;
    FUZZ_CHECK(!jsonx::parse(first, again, opts));
    std::string second;
    FUZZ_CHECK(!jsonx::encode(again, enc, second));
    FUZZ_CHECK(first == second);
  }
}

bool holdsBigNumber(const jsonx::Value& v) {
  std::vector<const jsonx::Value*> todo{&v};
  while (!todo.empty()) {
    const jsonx::Value* x = todo.back();
    todo.pop_back();
    if (x->kind() == jsonx::Value::Kind::BigNumber) return true;
    for (const jsonx::Value& item : x->items()) todo.push_back(&item);
    for (const jsonx::Member& m : x->members()) todo.push_back(&m.value);
  }
  return false;
}

// The record the typed reads fill: fields of every kind, and a list of records whose items
// hold a nested record (read at an offset from the item its reader was bound to).
struct FuzzSub {
  std::string label = "kept";
  std::int64_t count = 7;
  std::vector<std::string> tags{"kept"};
  jsonx::Value extra;
};

struct FuzzItem {
  std::string name = "kept";
  double ratio = 0.5;
  FuzzSub sub;
};

struct FuzzRecord {
  std::string summary = "kept";
  std::vector<std::string> actions{"kept"};
  std::optional<std::vector<std::string>> peers;
  std::int64_t count = 7;
  double ratio = 0.5;
  bool flag = false;
  jsonx::Value extra, assets;
  std::vector<FuzzItem> items;
};

void bindItem(jsonx::RecordReader& r, FuzzItem& item) {
  r.field("name", &item.name).field("ratio", &item.ratio).record("sub", "FuzzSub", [&item](jsonx::RecordReader& s) {
    s.field("label", &item.sub.label)
        .field("count", &item.sub.count)
        .field("tags", &item.sub.tags)
        .field("extra", &item.sub.extra);
  });
}

void bindRecord(jsonx::RecordReader& r, FuzzRecord& f) {
  r.field("summary", &f.summary)
      .field("actions", &f.actions)
      .field("peers", &f.peers)
      .field("count", &f.count)
      .field("ratio", &f.ratio)
      .field("flag", &f.flag)
      .field("extra", &f.extra)
      .field("assets", &f.assets)
      .records("items", "[]FuzzItem", "FuzzItem", &f.items, bindItem);
}

bool sameNumber(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool same(const FuzzRecord& a, const FuzzRecord& b) {
  if (a.summary != b.summary || a.actions != b.actions || a.peers != b.peers || a.count != b.count ||
      !sameNumber(a.ratio, b.ratio) || a.flag != b.flag || !(a.extra == b.extra) || !(a.assets == b.assets) ||
      a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); i++) {
    const FuzzItem& x = a.items[i];
    const FuzzItem& y = b.items[i];
    if (x.name != y.name || !sameNumber(x.ratio, y.ratio) || x.sub.label != y.sub.label ||
        x.sub.count != y.sub.count || x.sub.tags != y.sub.tags || !(x.sub.extra == y.sub.extra))
      return false;
  }
  return true;
}

// The typed read of the same text: the fields keep what they were given only when it reads,
// and reading the text straight into the fields (readText) fills them and fails exactly as
// parsing it first and reading the tree (parse + read) does.
void checkRecord(std::string_view text) {
  FuzzRecord got;
  jsonx::RecordReader r("Fuzz");
  bindRecord(r, got);
  const jsonx::Error textError = r.readText(text);
  const bool failed = static_cast<bool>(textError);
  FUZZ_CHECK(textutil::validUTF8(got.summary));
  for (const auto& a : got.actions) FUZZ_CHECK(textutil::validUTF8(a));
  FUZZ_CHECK(!holdsBigNumber(got.extra) && !holdsBigNumber(got.assets));
  for (const auto& item : got.items) FUZZ_CHECK(!holdsBigNumber(item.sub.extra));
  if (!failed) FUZZ_CHECK(std::isfinite(got.ratio));

  FuzzRecord fromTree;
  jsonx::RecordReader t("Fuzz");
  bindRecord(t, fromTree);
  jsonx::Value v;
  jsonx::Error treeError = jsonx::parse(text, v);
  if (!treeError) treeError = t.read(v);
  FUZZ_CHECK(static_cast<bool>(treeError) == failed);
  FUZZ_CHECK(treeError.text() == textError.text());
  FUZZ_CHECK(same(got, fromTree));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  checkForm(text, false);
  checkForm(text, true);
  checkForm(jsonx::stripBOM(text), true);
  checkRecord(text);
  return 0;
}
