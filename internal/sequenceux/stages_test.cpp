// Every stage's report layout names only keys its record holds, so a misspelt or dropped key
// shows here rather than as an empty report line.
#include <gtest/gtest.h>

#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/scope_preview.h"
#include "internal/sequenceux/sequence_audit.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {
namespace {

TEST(StageLayouts, NameOnlyKeysOfTheRecord) {
  // The keys left out of a record while empty are given values here.
  OperatorApprovalInputsStage stage;
  // toJSON leaves an empty digest out, and the layout check would then report its key as missing
  // although the layout is right.
  stage.pendingInputsSHA256 = "d";
  OperatorApprovalInputsFill fill;
  fill.pendingInputsSHA256 = "d";
  OperatorScopeApproval approval;
  approval.outputScopeSHA256 = "d";
  OperatorScopePreview preview;
  preview.previewScopeSHA256 = "d";
  Audit audit;
  // One range gives the keys in the "Ranges" item line an entry to be looked up in. Its evidence
  // is filled because RangeStatus::toJSON drops that key when empty.
  audit.ranges.push_back(RangeStatus{"r", "n", "PASS", "deploy-logs/x/R.md", "PASS", false});

  struct Case {
    // Held by reference, so the stage functions must return objects that outlive this table, as
    // auditStage does with its static.
    const evidencekit::StageSpec& frame;
    jsonx::Value record;
  } cases[] = {
      {readyGateStage().frame, ReadyGate{}.toJSON()},
      {inputsTemplateStage().frame, OperatorApprovalInputsTemplate{}.toJSON()},
      {inputsStageStage().frame, stage.toJSON()},
      {inputsFillStage().frame, fill.toJSON()},
      {approvalVerifyStage().frame, OperatorApprovalVerify{}.toJSON()},
      {scopeApprovalStage().frame, approval.toJSON()},
      {scopePreviewStage().frame, preview.toJSON()},
      {auditStage().frame, audit.toJSON()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.stem);
    EXPECT_EQ(evidencekit::layoutKeysMissing(c.frame.layout, c.record), std::vector<std::string>{});
    // An empty layout names no keys and would pass the check above without testing anything.
    EXPECT_FALSE(c.frame.layout.empty());
  }
}

// The dashed text is derived from the plain one, so both forms are held to the same keys, order
// and values.
TEST(Boundaries, BothLineFormsShowEveryKeyInOrder) {
  jsonx::Value record = jsonx::Value::object();
  record.add("status", "BLOCKED");
  record.add("created_utc", "2026-06-22T00:00:00Z");
  const Boundaries b{"write_operations"};
  b.addTo(record);
  const std::string listed = evidencekit::renderReport("T", {b.section()}, record);
  const std::string plain = evidencekit::renderReport("T", {b.plainSection()}, record);
  const std::string keys =
      "network_contact_performed: false\nlive_run_performed: false\nwrite_operations: 0\n"
      "automatic_admissions: 0\npublic_exposure: false\nbridge_control_mode: false\nai_direct_mutation: false\n";
  std::string dashed;
  // The text ends in a newline, so the split yields an empty last piece, which would otherwise
  // become a stray "- " line.
  for (const auto& line : textutil::split(keys, "\n"))
    if (!line.empty()) dashed += "- " + line + "\n";
  // Including the next heading in the searched text shows that no further line follows the last
  // key.
  EXPECT_NE(listed.find("\n## Boundaries\n\n" + dashed + "\n## Findings"), std::string::npos) << listed;
  EXPECT_NE(plain.find("\n## Boundaries\n\n" + keys + "\n## Findings"), std::string::npos) << plain;
}

}  // namespace
}  // namespace sequenceux
