#include "internal/textutil/textutil.h"

#include <gtest/gtest.h>

#include "internal/textutil/line_value.h"

namespace textutil {
namespace {

TEST(Quote, LikeThePercentQVerb) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x00\x7f", 2), "\"\\x00\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"a\xc2\xa0" "b", "\"a\\u00a0b\""},
      {"\xe3\x80\x80\xe2\x80\x89\xe2\x80\xaf", "\"\\u3000\\u2009\\u202f\""},
      {"\xd8\x9c\xe1\xa0\x8e", "\"\\u061c\\u180e\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      {"\xe2\x80\x80x", "\"\\u2000x\""},
      {"\xe4\xb8\xad \xe6\x96\x87", "\"\xe4\xb8\xad \xe6\x96\x87\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want);
}

// A value written in the exact line form reads back as itself, and two values that look
// alike on a line (a tab, and the two characters backslash and t inside quotes) never read the
// same.
TEST(ExactLineValue, ReadsBackAsTheValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"soak-1", "soak-1"},
      {"a\\tb", "a\\tb"},
      {"a\tb", "\"a\\tb\""},
      {"\"a\\tb\"", "\"\\\"a\\\\tb\\\"\""},
      {"\"", "\"\\\"\""},
      {"", ""},
      {"line\nbreak\xff", "\"line\\nbreak\\xff\""},
      {"caf\xc3\xa9 \xe2\x80\xa8", "\"caf\xc3\xa9 \\u2028\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const auto& [value, shown] : cases) {
    EXPECT_EQ(exactLineValue(value), shown);
    EXPECT_EQ(valueOfLine(exactLineValue(value)), value) << shown;
  }
  // A text that is no well-formed quoted text is read as it is.
  for (const std::string odd : {"\"open", "\"a\\q\"", "\"a\"b\"", "\"\\x4\"", "\"a\\\""})
    EXPECT_EQ(valueOfLine(odd), odd);
}

TEST(HTMLEscape, TheFiveCharactersOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a&b \"c\"", "a&amp;b &#34;c&#34;"},
      {"&amp;", "&amp;amp;"},  // escaped again, never taken for an entity
      {"caf\xC3\xA9 \t\n", "caf\xC3\xA9 \t\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(textutil::htmlEscape(c.in), c.out) << c.in;
}

TEST(Trim, UnicodeSpace) {
  EXPECT_EQ(trim("  a b \n\t"), "a b");
  EXPECT_EQ(trim("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(trim(" \r\n "), "");
  EXPECT_EQ(trim("\xc3\xa9"), "\xc3\xa9");
}

TEST(Split, PiecesAndFields) {
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(fields("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(fields("  ").empty());
}

TEST(EqualFold, Cases) {
  EXPECT_TRUE(equalFold("Approved", "aPPROVED"));
  EXPECT_TRUE(equalFold("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"));
  EXPECT_TRUE(equalFold("k", "\xe2\x84\xaa"));
  EXPECT_FALSE(equalFold("a", "ab"));
}

// textFoldKey keys what equalFold compares: equal folds exactly for texts equal without case.
TEST(FoldCase, AgreesWithEqualFold) {
  const std::vector<std::string> texts = {"Approved", "aPPROVED", "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", "k",
                                          "\xe2\x84\xaa", "K", "s", "\xc5\xbf", "\xd0\x80", "\xd1\x90", "\xce\xa3",
                                          "\xcf\x83", "\xcf\x82", "a", "ab", "", "\xff", "\xfe"};
  for (const auto& a : texts)
    for (const auto& b : texts) EXPECT_EQ(textFoldKey(a) == textFoldKey(b), equalFold(a, b)) << a << " / " << b;
}

// fileNameKey takes two names for one exactly where Windows file systems do: by the simple upper
// case of each character of the Basic Multilingual Plane, and no further.
TEST(FileNameKey, OneKeyExactlyForNamesWindowsTakesForOne) {
  struct Case {
    const char *a, *b;
    bool one;
  };
  const std::vector<Case> cases = {
      {"Approved.md", "aPPROVED.MD", true},
      {"\xc4\x81", "\xc4\x80", true},              // a small letter of a range where cases alternate
      {"\xc4\x80", "\xc4\x82", false},             // two capitals of that range
      {"\xc7\x85", "\xc7\x86", true},              // a title-case letter and its small letter
      {"\xc2\xb5", "\xce\xbc", true},              // the micro sign is upper-cased to Greek mu
      {"\xc3\x9f", "\xe1\xba\x9e", false},        // sharp s has no simple upper case
      {"\xc3\x9f", "SS", false},
      {"k", "\xe2\x84\xaa", false},                 // the Kelvin sign is a capital of its own
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},  // beyond the plane
      {"\xff", "\xfe", false},                       // bytes that are no UTF-8 stay themselves
      {"\xff", "\xef\xbf\xbd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fileNameKey(c.a) == fileNameKey(c.b), c.one) << c.a << " / " << c.b;
}

TEST(HasControlOrFormat, ControlAndInvisibleCharacters) {
  for (const char* plain : {"", "delete", "rotate-keys", "\xc3\xa9t\xc3\xa9", "a b", "\xe2\x84\xaa"})
    EXPECT_FALSE(hasControlOrFormat(plain)) << plain;
  for (const char* hidden : {"de\nlete", "\tdelete", "delete\x7f", "de\xc2\x85lete", "delete\xe2\x80\x8b",
                             "de\xe2\x80\x8dlete", "\xe2\x80\xae" "delete", "delete\xe2\x80\xa8",
                             "\xef\xbb\xbf" "delete", "de\xc2\xadlete", "delete\xe2\x81\xa0",
                             "delete\xf3\xa0\x80\x81"})
    EXPECT_TRUE(hasControlOrFormat(hidden)) << hidden;
}

}  // namespace
}  // namespace textutil

TEST(Base64, RoundTripAndStrictDecoding) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ=="}, {"{\"a\":1}\n", "eyJhIjoxfQo="}};
  for (const auto& [bytes, text] : pairs) {
    EXPECT_EQ(textutil::base64Encode(bytes), text);
    std::string back = "junk";
    EXPECT_TRUE(textutil::base64Decode(text, back)) << text;
    EXPECT_EQ(back, bytes) << text;
  }
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-v", "=Zm9"}) {
    std::string out;
    EXPECT_FALSE(textutil::base64Decode(bad, out)) << bad;
  }
}

namespace textutil {
namespace {

// The changes that turn one text into another, and the limit past which counting stops.
TEST(EditDistance, ChangesUpToTheLimit) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t limit;
    std::size_t want;
  };
  const Case cases[] = {
      {"", "", 2, 0},
      {"rollback", "rollback", 2, 0},
      {"controled-execution", "controlled-execution", 3, 1},  // one left out
      {"controlled-executon", "controlled-execution", 3, 1},
      {"adapter-certfy", "adapter-certify", 2, 1},
      {"adaptre-certify", "adapter-certify", 2, 2},  // two letters swapped: two changes
      {"kitten", "sitting", 5, 3},
      {"sitting", "kitten", 5, 3},  // either order
      {"abc", "", 5, 3},
      {"kitten", "sitting", 2, 3},  // past the limit: the limit and one
      {"a", "abcdefghij", 3, 4},    // lengths far apart: never compared
      {"status", "controlled-rollback", 3, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(editDistance(c.a, c.b, c.limit), c.want) << c.a << " / " << c.b;
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(editDistance(huge, "controlled-execution", 3), 4u);
}

}  // namespace
}  // namespace textutil
