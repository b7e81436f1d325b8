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

// The printer rewrites no text by what it holds: every text of the record, its blockers, its
// data and the line for standard error print as the record holds them (a text read from a file,
// such as a policy's note, as the file holds it), in JSON and in text. Only the flags show by
// their names and grammars (copyFlags).
TEST(PrintAnswer, ThePrinterShowsTheRecordAsItHoldsIt) {
  const std::string note = "rotate the token: monday";
  kezcli::Answer a{kezcli::baseResult({}, {{"pwd", "hunter2"}}, false), 2, "policy note: " + note};
  a.result.Message = "The policy says: " + note;
  a.result.Blockers = {"policy_note:" + note};
  a.result.Data = jsonx::Value::map();
  a.result.Data.set("note", note);
  for (const bool json : {true, false}) {
    std::ostringstream out, err;
    EXPECT_EQ(printAnswer(a, json, out, err), 2);
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("token: redacted"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(json ? "\"policy_note:" + note + "\"" : "finding: policy_note:" + note + "\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("The policy says: " + note), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), json ? "" : "policy note: " + note + "\n");
  }
}

}  // namespace
}  // namespace kez
