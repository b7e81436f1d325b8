#include "cmd/tavrinctl/shell.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrinctl {
namespace {

TEST(WriteJSON, PrintsUnescapedIndentedWithNewline) {
  jsonx::Value rec = jsonx::Value::object();
  rec.add("status", "PASS");
  rec.add("note", "a<b>&c");
  rec.add("list", jsonx::Value::array());
  std::ostringstream out, err;
  EXPECT_EQ(writeJSON(out, err, rec), 0);
  EXPECT_EQ(out.str(), "{\n  \"status\": \"PASS\",\n  \"note\": \"a<b>&c\",\n  \"list\": []\n}\n");
  EXPECT_EQ(err.str(), "");
}

TEST(WriteJSON, EncodingFailureWritesNothingToStdout) {
  jsonx::Value rec = jsonx::Value::object();
  rec.add("x", std::numeric_limits<double>::quiet_NaN());
  std::ostringstream out, err;
  EXPECT_EQ(writeJSON(out, err, rec), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "encode JSON: json: unsupported value: NaN\n");
}

TEST(WriteJSON, ClosedStreamIsAnError) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(writeJSON(out, err, jsonx::Value::object()), 1);
  EXPECT_NE(err.str().find("encode JSON: "), std::string::npos);
}

TEST(SplitCSV, Cases) {
  EXPECT_EQ(splitCSV(" a , ,b,, c ,"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(splitCSV("x,x"), (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(splitCSV("").empty());
  EXPECT_TRUE(splitCSV(" , ,, ").empty());
}

TEST(ParseOptionalNow, Cases) {
  std::ostringstream err;
  timeutil::Time t;
  EXPECT_TRUE(parseOptionalNow("   ", err, t));
  EXPECT_TRUE(t.isZero());
  EXPECT_TRUE(parseOptionalNow(" 2026-06-22T04:05:34+02:00 ", err, t));
  EXPECT_EQ(t.offsetSeconds, 7200);
  EXPECT_EQ(timeutil::formatRFC3339UTC(t), "2026-06-22T02:05:34Z");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(parseOptionalNow("yesterday", err, t));
  EXPECT_EQ(err.str().rfind("invalid --now value: parsing time \"yesterday\"", 0), 0u) << err.str();
  EXPECT_EQ(err.str().back(), '\n');
}

TEST(MultiFlag, KeepsEveryValueAsTyped) {
  flagset::FlagSet fs("agent task");
  multiFlag agents;
  fs.multiVar(&agents, "agent", "agent id (repeatable)");
  std::ostringstream err;
  ASSERT_EQ(parseOptions(fs, {"--agent", "a", "--agent=", "-agent", "b,c"}, err), 0);
  EXPECT_EQ(agents.values, (std::vector<std::string>{"a", "", "b,c"}));
  EXPECT_EQ(agents.String(), "a,,b,c");
}

TEST(MultiFlag, ShowsNoDefaultInTheOptionUsage) {
  flagset::FlagSet fs("era22 final-hash-audit");
  multiFlag dirs;
  fs.multiVar(&dirs, "dir", "evidence directory (repeatable)");
  std::ostringstream usage;
  fs.printUsage(usage);
  EXPECT_EQ(usage.str(), "Usage of era22 final-hash-audit:\n  -dir value\n    \tevidence directory (repeatable)\n");
}

}  // namespace
}  // namespace tavrinctl
