#include <gtest/gtest.h>

#include <cmath>

#include "internal/jsonx/reader.h"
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

}  // namespace
}  // namespace jsonx
