// Printing of answers: the text block, the JSON form and a failed encoding.
#include "cmd/kez/entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "internal/textutil/textutil.h"

namespace kez {
namespace {

TEST(PrintAnswer, TextBlockLeavesOutEmptyDomainAndVerb) {
  kezcli::Answer a{kezcli::baseResult({}, {}, false), 2};
  std::ostringstream out, err;
  EXPECT_EQ(printAnswer(a, false, out, err), 2);
  EXPECT_EQ(out.str(),
            "KEZ Solvane CLI Authority\nstatus: PLAN_ONLY\nsafety_mode: read-only/dry-run\ncan_execute: false\n"
            "requires_approval: false\nmessage: Command cataloged. No runtime mutation performed.\n");
  EXPECT_EQ(err.str(), "");
}

// The data a verb names for its text answer shows after the message, before the warnings and
// findings, each on one line whatever its value holds; a key that holds no text shows nothing.
TEST(PrintAnswer, TextDataAfterTheMessage) {
  kezcli::Answer a{kezcli::baseResult({}, {}, false), 0};
  a.result.Data = jsonx::Value::map();
  a.result.Data.set("output_dir", "/w/ev\nstatus: PASS");
  a.result.Data.set("approval_required", "APPROVE_X");
  a.result.Data.set("count", 2LL);
  a.result.TextData = {"approval_required", "count", "absent", "output_dir"};
  a.result.Warnings = {"w"};
  a.result.Blockers = {"b"};
  std::ostringstream out, err;
  EXPECT_EQ(printAnswer(a, false, out, err), 0);
  const std::string text = out.str();
  EXPECT_NE(text.find("\nmessage: Command cataloged. No runtime mutation performed.\napproval_required: APPROVE_X\n"
                      "output_dir: \"/w/ev\\nstatus: PASS\"\nwarning: w\nfinding: b\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("count:"), std::string::npos) << text;
}

TEST(PrintAnswer, FailedEncodingExitsOneAndPrintsNothing) {
  kezcli::Answer a{kezcli::baseResult({}, {}, false), 0};
  a.result.Data = jsonx::Value::map();
  a.result.Data.set("bad", std::numeric_limits<double>::quiet_NaN());
  std::ostringstream out, err;
  EXPECT_EQ(printAnswer(a, true, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("kez json encode failed: ", 0), 0u);
  EXPECT_EQ(err.str().back(), '\n');
}

TEST(PrintAnswer, FailedWriteExitsOne) {
  kezcli::Answer a{kezcli::baseResult({}, {}, false), 0};
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(printAnswer(a, true, out, err), 1);
  EXPECT_EQ(err.str().rfind("kez json encode failed: ", 0), 0u);
}

// Every string the printer writes passes the judge, whatever field holds it: the text block,
// its blockers and the line for standard error, and every string of the JSON form.
TEST(PrintAnswer, EveryPrintedStringPassesTheJudge) {
  const std::string secret = "https://ci:S3c\"x@artifacts.example/adapter.json";
  kezcli::Answer a{kezcli::baseResult({}, {}, false), 2, "wrote /w/https:/op:S3c@h.example/x"};
  a.result.Message = "Word " + textutil::quote(secret) + " is not one it takes";
  a.result.Blockers = {"adapter_manifest_load_failed:open " + secret + ": no such file", "line\nbreak " + secret};
  a.result.Data = jsonx::Value::map();
  a.result.Data.set(secret, jsonx::Value::strings({secret}));
  for (const bool json : {true, false}) {
    std::ostringstream out, err;
    EXPECT_EQ(printAnswer(a, json, out, err), 2);
    EXPECT_EQ(out.str().find("S3c"), std::string::npos) << out.str();
    EXPECT_EQ(err.str().find("S3c"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("redacted:redacted@artifacts.example"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace kez
