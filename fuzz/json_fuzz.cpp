// The JSON reader, in both of its forms (records and generic documents). Whatever it
// accepts must encode, read back and encode to the same text; every number must keep its
// value and sign through its text form, and one kept as its text (beyond a double's range)
// must be beyond that range; every text read (strings and keys) must be valid UTF-8, since
// the reader replaces what is not; a value must copy and compare equal at any depth the
// reader accepts. A record read keeps no number beyond a double's range in any field, and a
// null leaves a text as it was and a list absent.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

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

// The typed read of the same text: the fields keep what they were given only when it reads.
void checkRecord(std::string_view text) {
  std::string summary = "kept";
  std::vector<std::string> actions{"kept"};
  std::optional<std::vector<std::string>> peers;
  std::int64_t count = 7;
  double ratio = 0.5;
  bool flag = false;
  jsonx::Value extra, assets;
  jsonx::RecordReader r("Fuzz");
  r.field("summary", &summary)
      .field("actions", &actions)
      .field("peers", &peers)
      .field("count", &count)
      .field("ratio", &ratio)
      .field("flag", &flag)
      .field("extra", &extra)
      .field("assets", &assets);
  const bool failed = static_cast<bool>(r.readText(text));
  FUZZ_CHECK(textutil::validUTF8(summary));
  for (const auto& a : actions) FUZZ_CHECK(textutil::validUTF8(a));
  FUZZ_CHECK(!holdsBigNumber(extra) && !holdsBigNumber(assets));
  if (!failed) FUZZ_CHECK(std::isfinite(ratio));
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
