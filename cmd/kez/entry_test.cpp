// Printing of answers: the text block, the JSON form and a failed encoding.
#include "cmd/kez/entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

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

}  // namespace
}  // namespace kez
