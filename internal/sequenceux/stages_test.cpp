// Every stage's report layout names only keys its record holds, so a misspelt or dropped key
// shows here rather than as an empty report line.
#include <gtest/gtest.h>

#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/scope_preview.h"

namespace sequenceux {
namespace {

TEST(StageLayouts, NameOnlyKeysOfTheRecord) {
  // The keys left out of a record while empty are given values here.
  OperatorApprovalInputsStage stage;
  stage.pendingInputsSHA256 = "d";
  OperatorApprovalInputsFill fill;
  fill.pendingInputsSHA256 = "d";
  OperatorScopeApproval approval;
  approval.outputScopeSHA256 = "d";
  OperatorScopePreview preview;
  preview.previewScopeSHA256 = "d";

  struct Case {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.stem);
    EXPECT_EQ(evidencekit::layoutKeysMissing(c.frame.layout, c.record), std::vector<std::string>{});
    EXPECT_FALSE(c.frame.layout.empty());
  }
}

}  // namespace
}  // namespace sequenceux
