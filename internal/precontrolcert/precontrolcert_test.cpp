/*
 * Pins down the status-line rule of hasMarker and the early refusal of a blank output directory.
 * The first test runs a table of report texts through hasMarker; the second needs no evidence on
 * disk, because the call returns before root is used.
 */
#include "internal/precontrolcert/precontrolcert.h"

#include <gtest/gtest.h>

namespace {

// The status marker is judged against the report's own status lines; every other marker,
// and the status marker of a report without a status line, is a plain substring.
TEST(HasMarker, StatusLinesDecideTheStatusMarker) {
  struct Case {
    const char* name;
    std::string text;
    const char* marker;
    bool has;
  };
  // Several texts contain the marker and still expect false. In "empty status line" the second
  // line holds "status: PASS", but the bare "status:" line disagrees and decides.
  const Case cases[] = {
      {"own PASS line", "# R\n\nstatus: PASS\n", "status: PASS", true},
      {"PASS line with CRLF", "# R\r\n\r\nstatus: PASS\r\n", "status: PASS", true},
      {"FAIL report quoting a PASS state", "status: FAIL\n\n- invalid_admission_state:gw-01:status: PASS\n",
       "status: PASS", false},
      {"second status line disagrees", "status: PASS\nstatus: FAIL\n", "status: PASS", false},
      {"status line with a trailing word", "status: PASS pending\nstatus: PASS\n", "status: PASS", false},
      {"no status line: substring", "source_status: PASS\n", "status: PASS", true},
      {"indented status line is no status line", "  status: FAIL\nsource_status: PASS\n", "status: PASS", true},
      {"marker absent", "status: FAIL\n", "status: PASS", false},
      {"empty status line", "status:\nx status: PASS\n", "status: PASS", false},
      {"other markers stay substrings", "status: FAIL\nmutating_controls: false\n", "mutating_controls: false", true},
      {"key name only", "- automatic_admission: true\n", "automatic_admission", true},
      {"marker case kept", "Status: PASS\n", "status: PASS", false},
  };
  for (const auto& c : cases) {
    // Names the table row in a failure message, since all rows share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(precontrolcert::hasMarker(c.text, c.marker), c.has);
  }
}

TEST(WriteCertificationEvidence, BlankOutputIsRefusedBeforeAnythingIsRead) {
  // Whitespace counts as blank too; without trimming, "   " would go on to directory creation.
  for (const char* out : {"", "   ", "\t"}) {
    precontrolcert::EvidenceBundle b;
    EXPECT_EQ(precontrolcert::WriteCertificationEvidence(".", out, timeutil::Time{}, b).text(),
              "output directory is required");
  }
}

}  // namespace
