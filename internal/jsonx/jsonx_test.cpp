#include <gtest/gtest.h>

#include <cmath>

#include "internal/jsonx/reader.h"
#include "internal/testsupport/testsupport.h"
#include "internal/jsonx/value.h"

namespace jsonx {
namespace {

std::string enc(const Value& v, bool html = true, bool nl = false) {
  EncodeOptions o;
  o.escapeHTML = html;
  o.finalNewline = nl;
  std::string s;
  Error e = encode(v, o, s);
  EXPECT_FALSE(e) << e.text();
  return s;
}

TEST(Encode, Strings) {
  struct C {
    std::string in;
    bool html;
    std::string want;
  };
  const std::vector<C> cases = {
      {"plain", true, "\"plain\""},
      {"<a>&", true, "\"\\u003ca\\u003e\\u0026\""},
      {"<a>&", false, "\"<a>&\""},
      {"q\"b\\", true, "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", true, "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f\x00", 3), true, "\"\\u0001\\u001f\\u0000\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", false, "\"\\u2028\\u2029\""},
      {"bad\xff\xfe.", true, "\"bad\\ufffd\\ufffd.\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", true, "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\x7f", true, "\"\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(enc(Value(c.in), c.html), c.want) << c.in;
}

TEST(Encode, Numbers) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},   {1.50, "1.5"},   {0.78, "0.78"},   {443, "443"},       {1e21, "1e+21"},
      {1e20, "100000000000000000000"}, {1e-7, "1e-7"},  {1e-6, "0.000001"}, {-2.5e-10, "-2.5e-10"},
      {0.1 + 0.2, "0.30000000000000004"}, {0, "0"},     {-0.0, "-0"},       {123456789.125, "123456789.125"},
      {1.2345678901234567e+300, "1.2345678901234567e+300"},
      // Large integral values: the shortest digits, padded with zeros, not every digit of the value.
      {12345678901234567890.0, "12345678901234567000"}, {123456789012345678.0, "123456789012345680"},
      {18446744073709551616.0, "18446744073709552000"}, {-9007199254740993.0, "-9007199254740992"},
      {9.999999999999999e20, "999999999999999900000"}, {0.00001234, "0.00001234"}, {-0.5, "-0.5"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(enc(Value(d)), want) << want;
  EXPECT_EQ(enc(Value(42)), "42");
  EXPECT_EQ(enc(Value(-7LL)), "-7");
  EXPECT_EQ(enc(Value(18446744073709551615ULL)), "18446744073709551615");
  std::string out;
  EXPECT_TRUE(encode(Value(std::nan("")), {}, out));
  EXPECT_TRUE(encode(Value(INFINITY), {}, out));
}

TEST(Encode, RecordsMapsAndLists) {
  Value inner = Value::object();
  inner.add("z", 1);
  inner.add("a", 2);
  Value m = Value::map();
  m.set("b", inner);
  m.set("a", Value::array());
  m.set("C", Value());
  Value rec = Value::object();
  rec.add("status", "PASS");
  rec.add("map", m);
  rec.add("absent", Value::stringsOrNull({}));
  rec.add("empty", Value::strings({}));
  rec.add("one", Value::strings({"x"}));
  rec.add("obj", Value::object());
  EXPECT_EQ(enc(rec, true, true),
            "{\n"
            "  \"status\": \"PASS\",\n"
            "  \"map\": {\n"
            "    \"C\": null,\n"
            "    \"a\": [],\n"
            "    \"b\": {\n"
            "      \"z\": 1,\n"
            "      \"a\": 2\n"
            "    }\n"
            "  },\n"
            "  \"absent\": null,\n"
            "  \"empty\": [],\n"
            "  \"one\": [\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"obj\": {}\n"
            "}\n");
  EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  EXPECT_EQ(encodeOrDie(rec, compact),
            "{\"status\":\"PASS\",\"map\":{\"C\":null,\"a\":[],\"b\":{\"z\":1,\"a\":2}},\"absent\":null,\"empty\":[],\"one\":[\"x\"],\"obj\":{}}");
}

TEST(Parse, GenericValuesSortAndUseDoubles) {
  Value v;
  ASSERT_FALSE(parse(R"({"b": 1.50, "a": [1e21, 3, "&"], "c": {"y": null, "x": true}})", v, {true}));
  EXPECT_EQ(enc(v, true), "{\n  \"a\": [\n    1e+21,\n    3,\n    \"\\u0026\"\n  ],\n  \"b\": 1.5,\n  \"c\": {\n    \"x\": true,\n    \"y\": null\n  }\n}");
}

TEST(Parse, GenericObjectsKeepOneValuePerKey) {
  Value v;
  ASSERT_FALSE(parse(R"({"k": 1, "a": {"x": 1, "x": 2}, "k": 3, "K": 4})", v, {true}));
  EXPECT_EQ(enc(v, true), "{\n  \"K\": 4,\n  \"a\": {\n    \"x\": 2\n  },\n  \"k\": 3\n}");
  // An ordered record keeps every member, for the record reader's "later one wins".
  ASSERT_FALSE(parse(R"({"k": 1, "k": 3})", v));
  EXPECT_EQ(v.members().size(), 2u);
}

TEST(Parse, Errors) {
  Value v;
  EXPECT_EQ(parse("", v).text(), "unexpected end of JSON input");
  EXPECT_EQ(parse("  \n", v).text(), "unexpected end of JSON input");
  EXPECT_TRUE(parse("\xEF\xBB\xBF{}", v));
  EXPECT_FALSE(parse(stripBOM("\xEF\xBB\xBF{}"), v));
  EXPECT_TRUE(parse("{} x", v));
  EXPECT_TRUE(parse("{}{}", v));
  EXPECT_FALSE(parse(" {} \n", v));
  EXPECT_TRUE(parse("{\"a\":}", v));
  EXPECT_TRUE(parse("[1,]", v));
}

// ---- nesting ----

using testsupport::repeat;

std::string nestedArrays(std::size_t depth) { return repeat("[", depth) + repeat("]", depth); }

std::string nestedObjects(std::size_t depth) { return repeat("{\"a\":", depth) + "1" + repeat("}", depth); }

TEST(Parse, NestingIsBounded) {
  const std::string tooDeep = "json: nesting deeper than 512 levels";
  struct C {
    const char* what;
    std::string text;
    bool ok;
  };
  const std::vector<C> cases = {
      {"arrays at the limit", nestedArrays(512), true},
      {"objects at the limit", nestedObjects(512), true},
      {"arrays inside a record at the limit", "{\"assets\":" + nestedArrays(511) + "}", true},
      {"mixed at the limit", repeat("[{\"k\":", 256) + "null" + repeat("}]", 256), true},
      {"arrays one past the limit", nestedArrays(513), false},
      {"objects one past the limit", nestedObjects(513), false},
      {"mixed one past the limit", "[" + repeat("[{\"k\":", 256) + "null" + repeat("}]", 256) + "]", false},
      {"assets nested ninety thousand deep", "{\"assets\":" + nestedArrays(90000) + "}", false},
      {"a megabyte of unclosed brackets", std::string(1 << 20, '['), false},
      {"unclosed members", repeat("{\"a\":", 200000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool generic : {false, true}) {
      Value v;
      Error e = parse(c.text, v, {generic});
      EXPECT_EQ(!e, c.ok) << e.text();
      if (!c.ok) {
        EXPECT_EQ(e.text(), tooDeep);
      }
    }
    struct Doc {
      Value assets;
    } doc;
    RecordReader r("Doc");
    r.field("assets", &doc.assets);
    Error e = r.readText(c.text);
    if (!c.ok) {
      EXPECT_EQ(e.text(), tooDeep);
    }
  }
}

// The deepest document the reader takes survives every operation on its value, and
// encoding it again gives text that reads back to the same encoding.
TEST(Parse, DeepestDocumentRoundTrips) {
  for (const std::string& text : {nestedArrays(512), nestedObjects(512)}) {
    Value v;
    ASSERT_FALSE(parse(text, v));
    Value copy = v;
    EncodeOptions compact;
    compact.indent = "";
    compact.finalNewline = false;
    const std::string once = encodeOrDie(copy, compact);
    EXPECT_EQ(once, text);
    Value again;
    ASSERT_FALSE(parse(once, again, {true}));
    EXPECT_EQ(encodeOrDie(again, compact), once);
    EXPECT_EQ(encodeOrDie(again, EncodeOptions{}), encodeOrDie(v, EncodeOptions{}));
  }
}

// Values far deeper than any document the reader takes, built by hand: copies, moves and
// drops must not use the stack in proportion to the depth.
Value deepChain(long depth, bool objects) {
  Value v = "leaf";
  for (long i = 0; i < depth; i++) {
    Value outer = objects ? Value::object() : Value::array();
    if (objects)
      outer.add("k", std::move(v));
    else
      outer.push(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// Follows the chain without recursion: its depth, or -1 when its shape is not a chain
// ending in the leaf.
long chainDepth(const Value& v) {
  long depth = 0;
  const Value* at = &v;
  while (at->isArray() || at->isObject()) {
    if (at->size() != 1) return -1;
    at = at->isArray() ? &at->items()[0] : &at->members()[0].value;
    depth++;
  }
  return at->isString() && at->asString() == "leaf" ? depth : -1;
}

TEST(Value, DeepValuesCopyMoveAndDropWithoutRecursion) {
  constexpr long kDepth = 300000;
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    Value v = deepChain(kDepth, objects);
    {
      Value copy(v);
      EXPECT_EQ(chainDepth(copy), kDepth);
      // A value assigned one of its own descendants keeps the descendant and drops the rest.
      copy = objects ? copy.members()[0].value : copy.items()[0];
      EXPECT_EQ(chainDepth(copy), kDepth - 1);
      copy = std::move(objects ? copy.members()[0].value : copy.items()[0]);
      EXPECT_EQ(chainDepth(copy), kDepth - 2);
      Value assigned = Value::array();
      assigned = std::move(copy);
      EXPECT_EQ(chainDepth(assigned), kDepth - 2);
    }
    std::vector<Value> list;
    list.push_back(std::move(v));
    EXPECT_EQ(chainDepth(list[0]), kDepth);
    list.clear();
  }
}

// ---- negative zero ----

TEST(Parse, NegativeZeroKeepsItsSign) {
  struct C {
    std::string text;
    std::string strict;   // encoded after an ordinary read
    std::string generic;  // encoded after a generic read
  };
  const std::vector<C> cases = {
      {"-0", "-0", "-0"},          {"-0.0", "-0", "-0"},     {"-0e3", "-0", "-0"},   {"-0.000", "-0", "-0"},
      {"0", "0", "0"},             {"0.0", "0", "0"},        {"-1", "-1", "-1"},     {"-0.5", "-0.5", "-0.5"},
      {"[-0, 0, -0.0]", "[-0,0,-0]", "[-0,0,-0]"}, {"{\"v\": -0.0}", "{\"v\":-0}", "{\"v\":-0}"},
  };
  EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value strict, generic;
    ASSERT_FALSE(parse(c.text, strict));
    ASSERT_FALSE(parse(c.text, generic, {true}));
    EXPECT_EQ(encodeOrDie(strict, compact), c.strict);
    EXPECT_EQ(encodeOrDie(generic, compact), c.generic);
  }
  // As an integer, -0 is simply zero.
  std::int64_t n = 5;
  RecordReader r("N");
  r.field("n", &n);
  ASSERT_FALSE(r.readText("{\"n\": -0}"));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Value::negativeZero(), Value(0));
  EXPECT_TRUE(std::signbit(Value::negativeZero().asDouble()));
  EXPECT_EQ(enc(Value::negativeZero()), "-0");
}

struct Rec {
  std::string name;
  bool approved = false;
  std::int64_t count = 0;
  double ratio = 0;
  std::vector<std::string> tags{"keep"};
  Value extra;
};

RecordReader readerFor(Rec& r) {
  RecordReader rd("Rec");
  rd.field("name", &r.name).field("approved", &r.approved).field("count", &r.count).field("ratio", &r.ratio);
  rd.field("tags", &r.tags).field("extra", &r.extra);
  return rd;
}

TEST(RecordReader, MatchesKeysAndKeepsZeroValues) {
  Rec r;
  ASSERT_FALSE(readerFor(r).readText(
      R"({"NAME": "first", "Approved": true, "count": 7, "unknown": [1,2], "ratio": 2, "extra": {"k": [1]}})"));
  EXPECT_EQ(r.name, "first");
  EXPECT_TRUE(r.approved);
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.ratio, 2.0);
  EXPECT_EQ(r.tags, std::vector<std::string>{"keep"});  // absent leaves the field
  EXPECT_TRUE(r.extra.isObject());
}

TEST(RecordReader, LaterDuplicateWinsAndNullLeavesField) {
  Rec r;
  r.name = "before";
  ASSERT_FALSE(readerFor(r).readText(R"({"name": "a", "Name": "b", "count": 1, "count": 2, "tags": null})"));
  EXPECT_EQ(r.name, "b");
  EXPECT_EQ(r.count, 2);
  Rec r2;
  r2.name = "kept";
  ASSERT_FALSE(readerFor(r2).readText(R"({"name": null})"));
  EXPECT_EQ(r2.name, "kept");
}

TEST(RecordReader, WrongTypesAreErrors) {
  const std::vector<std::string> bad = {
      R"({"name": 5})", R"({"approved": "true"})", R"({"count": 1.5})", R"({"count": "3"})",
      R"({"tags": "a"})", R"({"tags": [1]})", R"([])", R"("text")", R"({"ratio": false})",
  };
  for (const auto& text : bad) {
    Rec r;
    EXPECT_TRUE(readerFor(r).readText(text)) << text;
  }
  Rec r;
  Error e = readerFor(r).readText(R"({"name": 5, "count": 3})");
  EXPECT_EQ(e.text(), "json: cannot unmarshal number into field Rec.name of type string");
  EXPECT_EQ(r.count, 3);  // the other fields are still filled
}

TEST(RecordReader, TrailingTextAndBOM) {
  Rec r;
  EXPECT_TRUE(readerFor(r).readText("{\"name\":\"x\"} trailing"));
  EXPECT_TRUE(readerFor(r).readText("\xEF\xBB\xBF{\"name\":\"x\"}"));
}

TEST(RecordReader, OptionalListKeepsAbsentApartFromEmpty) {
  struct Case {
    const char* doc;
    bool present;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {R"({})", false, {}},
      {R"({"peers": null})", false, {}},
      {R"({"peers": []})", true, {}},
      {R"({"peers": ["b", "a"]})", true, {"b", "a"}},
      {R"({"PEERS": ["x"]})", true, {"x"}},
  };
  for (const auto& c : cases) {
    std::optional<std::vector<std::string>> peers;
    RecordReader rd("Node");
    rd.field("peers", &peers);
    ASSERT_FALSE(rd.readText(c.doc)) << c.doc;
    EXPECT_EQ(peers.has_value(), c.present) << c.doc;
    if (peers) {
      EXPECT_EQ(*peers, c.items) << c.doc;
    }
  }
  // A value of the wrong type is an error and leaves the list absent.
  std::optional<std::vector<std::string>> peers;
  RecordReader rd("Node");
  rd.field("peers", &peers);
  EXPECT_TRUE(rd.readText(R"({"peers": "a"})"));
  EXPECT_FALSE(peers.has_value());
}

}  // namespace
}  // namespace jsonx
