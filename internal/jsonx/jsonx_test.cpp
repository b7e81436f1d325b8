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

// ---- what the grammar allows but a string or a double cannot hold ----

const std::string kFFFD = "\xEF\xBF\xBD";

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Inside a string: escaped surrogates that are not a pair, and bytes that are not UTF-8, read
// as U+FFFD, one for each byte that is not part of a valid sequence; everything valid is kept.
TEST(Parse, StringsReadLeniently) {
  struct C {
    const char* what;
    std::string literal;  // between the quotes, as in the file
    std::string want;     // the text read
  };
  const std::vector<C> cases = {
      {"lone high surrogate", "bad\\ud800", "bad" + kFFFD},
      {"lone low surrogate", "\\udc00x", kFFFD + "x"},
      {"reversed pair", "\\udc00\\ud800", times(kFFFD, 2)},
      {"two high halves", "\\ud800\\ud800", times(kFFFD, 2)},
      {"high half before a plain escape", "\\ud800\\u0041", kFFFD + "A"},
      {"high half before a short escape", "\\ud800\\n", kFFFD + "\n"},
      {"high half at the end", "\\uDBFF", kFFFD},
      {"a pair", "\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"a pair in upper case", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"escaped U+FFFD itself", "\\ufffd", kFFFD},
      {"truncated sequence", "a\xE2\x82", "a" + times(kFFFD, 2)},
      {"truncated sequence before ASCII", "\xE2\x82z", times(kFFFD, 2) + "z"},
      {"truncated four-byte sequence", "\xF0\x9F\x98", times(kFFFD, 3)},
      {"overlong slash", "\xC0\xAF", times(kFFFD, 2)},
      {"overlong three bytes", "\xE0\x80\xAF", times(kFFFD, 3)},
      {"overlong four bytes", "\xF0\x80\x80\xAF", times(kFFFD, 4)},
      {"surrogate written in UTF-8", "\xED\xA0\x80", times(kFFFD, 3)},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", times(kFFFD, 4)},
      {"lone continuation byte", "\x80", kFFFD},
      {"byte FF", "x\xFFy", "x" + kFFFD + "y"},
      {"byte F5", "\xF5", kFFFD},
      {"valid text is kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 " + kFFFD},
      {"escaped NUL", "a\\u0000b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool generic : {false, true}) {
      Value v;
      Error e = parse("{\"k\":\"" + c.literal + "\"}", v, {generic});
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(v.getString("k"), c.want);
    }
    // The same in a key.
    Value v;
    ASSERT_FALSE(parse("{\"" + c.literal + "\":1}", v));
    ASSERT_EQ(v.members().size(), 1u);
    EXPECT_EQ(v.members()[0].key, c.want);
    // A record field reads it like any text.
    std::string goal;
    RecordReader r("Goal");
    r.field("goal", &goal);
    ASSERT_FALSE(r.readText("{\"goal\":\"" + c.literal + "\"}"));
    EXPECT_EQ(goal, c.want);
  }
}

// A number beyond the range of a double is kept as it was written: a member that no field
// takes is ignored, a field that takes a number fails on it as on a wrong type, and a generic
// document writes it again as read. One too small is a zero of its sign.
TEST(Parse, NumbersBeyondADoubleAreKeptAsRead) {
  const std::string hugeInteger = "1" + std::string(400, '0');
  for (const std::string& text : {std::string("1e999"), std::string("-1e999"), std::string("1E+400"),
                                  std::string("1e309"), std::string("-0.5e99999"), hugeInteger}) {
    SCOPED_TRACE(text);
    for (bool generic : {false, true}) {
      Value v;
      ASSERT_FALSE(parse(text, v, {generic}));
      EXPECT_EQ(v.kind(), Value::Kind::BigNumber);
      EXPECT_FALSE(v.isNumber());
      EXPECT_EQ(v.numberText(), text);
      EXPECT_EQ(enc(v), text);
      EXPECT_EQ(v, Value::bigNumber(text));
      EXPECT_FALSE(v == Value(INFINITY));
    }
  }
  EXPECT_FALSE(Value::bigNumber("1e999") == Value::bigNumber("1e1000"));

  // Small ones, and integers beyond 64 bits within a double's range, are doubles.
  struct Small {
    const char* text;
    double want;
  } smalls[] = {
      {"1e-999", 0.0},
      {"-1e-999", -0.0},
      {"4.9e-324", 4.9e-324},
      {"2.5e-320", 2.5e-320},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : smalls) {
    SCOPED_TRACE(c.text);
    for (bool generic : {false, true}) {
      Value v;
      ASSERT_FALSE(parse(c.text, v, {generic}));
      EXPECT_EQ(v.kind(), Value::Kind::Double);
      EXPECT_EQ(v.asDouble(), c.want);
      EXPECT_EQ(std::signbit(v.asDouble()), std::signbit(c.want));
    }
  }
  // The widest integers keep their integer form in a record.
  Value v;
  ASSERT_FALSE(parse("[9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]", v));
  EXPECT_EQ(enc(v, true), "[\n  9223372036854775807,\n  9223372036854775808,\n  18446744073709551615,\n  -9223372036854775808\n]");

  // Records.
  Rec r;
  ASSERT_FALSE(readerFor(r).readText(R"({"name":"n","note":1e309,"more":[-1e999],"count":4})"));
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.count, 4);
  struct Wrong {
    const char* doc;
    const char* error;
  } wrong[] = {
      {R"({"ratio":1e999,"count":2})", "json: cannot unmarshal number into field Rec.ratio of type float64"},
      {R"({"count":1e999})", "json: cannot unmarshal number into field Rec.count of type int"},
      {R"({"name":-1e999})", "json: cannot unmarshal number into field Rec.name of type string"},
      {R"({"tags":[1e999]})", "json: cannot unmarshal number into field Rec.tags of type string"},
  };
  for (const auto& c : wrong) {
    Rec w;
    EXPECT_EQ(readerFor(w).readText(c.doc).text(), c.error) << c.doc;
  }
  Rec w;
  EXPECT_TRUE(readerFor(w).readText(R"({"ratio":1e999,"count":2})"));
  EXPECT_EQ(w.count, 2);  // the other fields are still filled
  // A field that takes any value cannot keep it either.
  EXPECT_TRUE(readerFor(r).readText(R"({"extra":{"big":1e999}})"));

  // A generic document is written again with the text as read.
  Value g;
  ASSERT_FALSE(parse(R"({"b":1e999,"a":[-1E+400,1e-999,2.50]})", g, {true}));
  EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  EXPECT_EQ(encodeOrDie(g, compact), R"({"a":[-1E+400,0,2.5],"b":1e999})");
}

// What the grammar refuses stays an error, and the error names where, not what: the line
// and column, and the grammar's word for what was found.
TEST(Parse, GrammarErrorsNameLineAndColumn) {
  struct C {
    std::string text;
    std::string want;
  };
  const std::string value = "syntax error while parsing value - ";
  const std::vector<C> cases = {
      {"\"a\tb\"", "parse error at line 1, column 3: " + value +
                       "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t"},
      {"\"a\x01\"", "parse error at line 1, column 3: " + value +
                        "invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
      {"[1,]", "parse error at line 1, column 4: " + value + "unexpected ']'; expected '[', '{', or a literal"},
      {"{\"a\":1,}", "parse error at line 1, column 8: syntax error while parsing object key - unexpected '}'; "
                     "expected string literal"},
      {"{\"a\" 1}", "parse error at line 1, column 6: syntax error while parsing object separator - unexpected "
                    "number literal; expected ':'"},
      {"[1 2]", "parse error at line 1, column 4: syntax error while parsing array - unexpected number literal; "
                "expected ']'"},
      {"{\"a\":1 \"b\":2}", "parse error at line 1, column 10: syntax error while parsing object - unexpected "
                            "string literal; expected '}'"},
      {"01", "parse error at line 1, column 2: " + value + "unexpected number literal; expected end of input"},
      {"+1", "parse error at line 1, column 1: " + value + "invalid literal"},
      {".5", "parse error at line 1, column 1: " + value + "invalid literal"},
      {"1.", "parse error at line 1, column 3: " + value + "invalid number; expected digit after '.'"},
      {"1e", "parse error at line 1, column 3: " + value + "invalid number; expected '+', '-', or digit after exponent"},
      {"1e+", "parse error at line 1, column 4: " + value + "invalid number; expected digit after exponent sign"},
      {"-x", "parse error at line 1, column 2: " + value + "invalid number; expected digit after '-'"},
      {"NaN", "parse error at line 1, column 1: " + value + "invalid literal"},
      {"[Infinity]", "parse error at line 1, column 2: " + value + "invalid literal"},
      {"'a'", "parse error at line 1, column 1: " + value + "invalid literal"},
      {"\"\\x\"", "parse error at line 1, column 3: " + value + "invalid string: forbidden character after backslash"},
      {"\"\\u12G4\"", "parse error at line 1, column 6: " + value +
                          "invalid string: '\\u' must be followed by 4 hex digits"},
      {"\"\\ud800\\u12G4\"", "parse error at line 1, column 12: " + value +
                                 "invalid string: '\\u' must be followed by 4 hex digits"},
      {"\"open", "parse error at line 1, column 6: " + value + "invalid string: missing closing quote"},
      {"/* c */ {}", "parse error at line 1, column 1: " + value + "invalid literal"},
      {"{} x", "parse error at line 1, column 4: " + value + "invalid literal; expected end of input"},
      {std::string("{}\0", 3), "parse error at line 1, column 3: " + value + "invalid literal; expected end of input"},
      {std::string("\0", 1), "parse error at line 1, column 1: " + value + "invalid literal"},
      {"{\n  \"a\": trux\n}", "parse error at line 2, column 11: " + value + "invalid literal"},
      {"[\n", "parse error at line 2, column 1: " + value + "unexpected end of input; expected '[', '{', or a literal"},
      {"\xEF\xBB{}", "parse error at line 1, column 3: " + value + "invalid BOM; must be 0xEF 0xBB 0xBF if given"},
      {"\xFF", "parse error at line 1, column 1: " + value + "invalid literal"},
  };
  for (const auto& c : cases) {
    for (bool generic : {false, true}) {
      Value v;
      EXPECT_EQ(parse(c.text, v, {generic}).text(), c.want) << c.text;
    }
  }
}

// A file given by mistake (a key, a token) gets an error that quotes none of it.
TEST(Parse, ErrorsNeverQuoteTheInput) {
  const std::string secret = "s3cr3tKEYmaterial";
  const std::vector<std::string> texts = {
      secret,          "\"" + secret,         "\"" + secret + "\" tail", "tru" + secret,    "1e999" + secret,
      "-" + secret,    "[\"" + secret + "\"," + secret + "]",          "{\"" + secret + "\"}", "\"\\" + secret,
      "{\"a\":\"" + secret + "\n\"}", "nul" + secret, "1." + secret,
  };
  for (const auto& text : texts) {
    Value v;
    Error e = parse(text, v);
    ASSERT_TRUE(e) << text;
    EXPECT_TRUE(e.text().rfind("parse error at line ", 0) == 0) << e.text();
    EXPECT_EQ(e.text().find("s3cr3t"), std::string::npos) << e.text();
    EXPECT_EQ(e.text().find("last read"), std::string::npos) << e.text();
  }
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

// A later member wins; a null leaves a text, a boolean or a number as it was and makes a
// list or an any-valued field absent, in the text form and the tree form alike.
TEST(RecordReader, LaterDuplicateWinsAndNullClearsOnlyLists) {
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "text");
    auto read = [tree](Rec& r, const std::string& text) {
      if (!tree) return readerFor(r).readText(text);
      Value v;
      if (Error e = parse(text, v)) return e;
      return readerFor(r).read(v);
    };
    Rec r;
    r.name = "before";
    ASSERT_FALSE(read(r, R"({"name": "a", "Name": "b", "count": 1, "count": 2, "tags": ["x"], "tags": null})"));
    EXPECT_EQ(r.name, "b");
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(r.tags.empty());
    Rec r2;
    ASSERT_FALSE(read(r2, R"({"name": "kept", "name": null, "approved": true, "approved": null, "count": 3,)"
                          R"( "count": null, "ratio": 1.5, "ratio": null, "extra": [1], "extra": null})"));
    EXPECT_EQ(r2.name, "kept");
    EXPECT_TRUE(r2.approved);
    EXPECT_EQ(r2.count, 3);
    EXPECT_EQ(r2.ratio, 1.5);
    EXPECT_TRUE(r2.extra.isNull());
    EXPECT_EQ(r2.tags, std::vector<std::string>{"keep"});
  }
}

// A name given twice in one object, exactly or in another letter case (as a record matches its
// fields), is found at any depth and named with its place; distinct names pass. A document of
// long names nested deep, with many small objects at every level, is checked in a moment: no
// object's place is spelt out unless the message names it.
TEST(RepeatedNames, FoundAtAnyDepthWithoutRegardToCase) {
  struct Case {
    std::string text;
    std::string error;  // "" when the document passes
  };
  std::string nested, place = "Doc", closing;
  for (int d = 0; d < 200; d++) {
    const std::string name = std::string(1000, 'n') + std::to_string(d);
    nested += "{";
    for (int k = 0; k < 100; k++) nested += "\"s" + std::to_string(k) + "\": {}, ";
    nested += "\"" + name + "\": ";
    place += "." + name;
    closing += "}";
  }
  const std::vector<Case> cases = {
      {nested + "{}" + closing, ""},
      {nested + R"({"Key": 1, "kEY": 2})" + closing,
       R"(json: member "kEY" of )" + place + R"( repeats the name of member "Key")"},
      {R"({"a": 1, "b": {"a": 2}, "c": [{"a": 3}, {"b": 4}]})", ""},
      {R"([{"x": 1}, {"x": 2}])", ""},
      {R"({"ab": 1, "a_b": 2, "a-b": 3})", ""},
      {R"({"id": 1, "id": 2})",
       R"(json: member "id" of Doc repeats the name of member "id" (names are matched without regard to letter case))"},
      {R"({"target_id": 1, "Target_Id": 2})", R"(member "Target_Id" of Doc repeats the name of member "target_id")"},
      {R"({"a": {"b": [0, {"Ünï": 1, "üNÏ": 2}]}})", R"(member "üNÏ" of Doc.a.b[1])"},
      {R"({"k": 1, "\u212a": 2})", "member \"\u212A\" of Doc"},  // the Kelvin sign
      {R"({"a\nb": {"x": 1, "X": 2}})", R"(member "X" of "Doc.a\nb")"},
      // An object's own names are checked before those of the objects inside it.
      {R"({"a": {"q": 1, "Q": 2}, "z": 1, "Z": 2})", R"(member "Z" of Doc repeats)"},
      {R"({"a": {"q": 1, "Q": 2}, "b": [{"z": 1, "Z": 2}]})", R"(member "Q" of Doc.a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    Value v;
    ASSERT_FALSE(parse(c.text, v));
    const Error e = refuseRepeatedNames(v, "Doc");
    if (c.error.empty()) {
      EXPECT_FALSE(e) << e.text();
      continue;
    }
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(c.error), std::string::npos) << e.text();
    EXPECT_EQ(e.text().find('\n'), std::string::npos);
  }
}

// A number beyond a double's range fails whatever field keeps it, at any depth; a member no
// field takes may hold one.
TEST(RecordReader, NumbersBeyondADoubleFailEveryFieldThatKeepsThem) {
  const std::vector<std::pair<std::string, std::string>> failing = {
      {R"({"extra": 1e309})", "json: cannot unmarshal number into field Rec.extra of type float64"},
      {R"({"extra": {"a": [0, {"b": -1E400}]}})", "json: cannot unmarshal number into field Rec.extra of type float64"},
      {R"({"ratio": 1e999})", "json: cannot unmarshal number into field Rec.ratio of type float64"},
      {R"({"count": 1e999})", "json: cannot unmarshal number into field Rec.count of type int"},
      {R"({"tags": ["a", 1e999]})", "json: cannot unmarshal number into field Rec.tags of type string"},
  };
  for (const auto& [text, error] : failing) {
    Rec r;
    Error e = readerFor(r).readText(text);
    EXPECT_EQ(e.text(), error) << text;
  }
  Rec r;
  EXPECT_FALSE(readerFor(r).readText(R"({"unknown": [1e999], "name": "n"})"));
  EXPECT_EQ(r.name, "n");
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

// A record nested in each item of a list of records: the item's reader serves every item at an
// offset from the one it was bound to, and a null for the nested record leaves it as it was,
// with no address made for a field (the record) that has none. Text form and tree form alike.
struct Sub {
  std::string label = "default";
  std::vector<std::string> tags{"keep"};
};
struct Item {
  std::string name;
  Sub sub;
};

void bindItem(RecordReader& r, Item& item) {
  r.field("name", &item.name).record("sub", "Sub", [&item](RecordReader& s) {
    s.field("label", &item.sub.label).field("tags", &item.sub.tags);
  });
}

TEST(RecordReader, NullRecordInAListItemLeavesItAsItWas) {
  struct Case {
    const char* doc;
    std::vector<std::string> names, labels;
    std::vector<std::vector<std::string>> tags;
  };
  const Case cases[] = {
      {R"({"items":[{"name":"x","sub":null}]})", {"x"}, {"default"}, {{"keep"}}},
      {R"({"items":[{"name":"x"}]})", {"x"}, {"default"}, {{"keep"}}},
      {R"({"items":[{"name":"x","sub":{"label":"y"}}]})", {"x"}, {"y"}, {{"keep"}}},
      {R"({"items":[{"name":"a","sub":{"label":"y","tags":null}},{"sub":null,"name":"b"},)"
       R"({"name":"c","sub":{"label":null,"tags":["t"]}},{"name":"d","sub":{"label":"z"},"sub":null}]})",
       {"a", "b", "c", "d"}, {"y", "default", "default", "z"}, {{}, {"keep"}, {"t"}, {"keep"}}},
  };
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "text");
    for (const auto& c : cases) {
      std::vector<Item> items;
      RecordReader rd("Doc");
      rd.records("items", "[]Item", "Item", &items, bindItem);
      Error e;
      if (tree) {
        Value v;
        ASSERT_FALSE(parse(c.doc, v)) << c.doc;
        e = rd.read(v);
      } else {
        e = rd.readText(c.doc);
      }
      ASSERT_FALSE(e) << c.doc << ": " << e.text();
      ASSERT_EQ(items.size(), c.names.size()) << c.doc;
      for (std::size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].name, c.names[i]) << c.doc << " item " << i;
        EXPECT_EQ(items[i].sub.label, c.labels[i]) << c.doc << " item " << i;
        EXPECT_EQ(items[i].sub.tags, c.tags[i]) << c.doc << " item " << i;
      }
    }
  }
}

}  // namespace
}  // namespace jsonx
