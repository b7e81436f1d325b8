/*
 * Describes the recommendation plan stage as data and supplies the step table that the evidence
 * stage uses as well. makePlan fills in one Stage, planStage keeps it, and the public functions
 * pass it to the stagegate engine. The plan is ready only when the bridge plan report it reads has
 * the status PASS.
 */
#include "internal/recommendationux/recommendation.h"

namespace recommendationux {

namespace {

using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// The three flags are false for every step, and their order here is the order in which JSON and
// report show them.
CommandStep step(const char* id, std::int64_t era, const char* command) {
  return {id, era, command, {{"requires_network", false}, {"mutates_runtime", false}, {"ai_direct_mutation", false}}};
}

// Shared by the stage and latestEra81Era84Status, so both pick the same report. The first string
// is the prefix of the keys era81_era84_status and era81_era84_evidence.
Prerequisite bridgePlanReport() {
  return {"era81_era84", "era81-readonly-bridge-plan-*", "ERA81_READONLY_BRIDGE_PLAN_REPORT.md", RootUse::Settled};
}

Stage makePlan() {
  Stage s;
  s.schema = "tavrin.era85_era88.ai_recommendation_plan.v1";
  stagegate::nameFiles(s, "era85-ai-recommendation-plan");
  s.prerequisites = {bridgePlanReport()};
  s.fields = {stagegate::readyFlag("can_generate_recommendations")};
  // A status outside the accepted list, which holds only PASS, gives the record kBlocked and this
  // sentence as its finding.
  s.checks = {{"era81_era84_status",
               {kPass},
               kBlocked,
               "Era81-Era84 read-only bridge PASS evidence is required before AI recommendation loop can be marked "
               "ready"}};
  s.readyWord = kPass;
  s.commands = recommendationCommands;
  s.reportTitle = "Tavrin Era85-Era88 AI Recommendation Plan";
  s.reportKeys = {"can_generate_recommendations", "era81_era84_status", "era81_era84_evidence"};
  return s;
}

}  // namespace

std::vector<CommandStep> recommendationCommands() {
  return {
      step("era85_real_evidence_ingestion", 85, "tavrinctl recommendation evidence-freeze --root ."),
      step("era86_recommendation_generation", 86,
           "generate explainable recommendation-only outputs with risk and confidence"),
      step("era87_operator_review_queue", 87, "place recommendations into draft-only operator review queue"),
      step("era88_recommendation_closeout_audit", 88, "freeze recommendation audit, denied actions, and SHA evidence"),
  };
}

evidencekit::ReportStatus latestEra81Era84Status(std::string_view root) {
  return stagegate::readPrerequisite(bridgePlanReport(), root);
}

const Stage& planStage() {
  // Initialised once, on first use; later calls return the same object.
  static const Stage s = makePlan();
  return s;
}

Plan BuildPlan(std::string_view root, const timeutil::Time& now) { return stagegate::build(planStage(), root, now); }

Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out) {
  return stagegate::freeze(planStage(), root, output, now, out);
}

std::string renderReport(const Plan& record) { return stagegate::renderReport(planStage(), record); }

std::string connectionLog(std::string_view createdUTC) { return stagegate::connectionLog(planStage(), createdUTC); }

}  // namespace recommendationux
