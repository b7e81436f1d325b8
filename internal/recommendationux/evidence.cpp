/*
 * Describes the recommendation evidence stage as data and hands that description to the stagegate
 * engine. makeEvidence fills in one Stage, evidenceStage keeps it, and building, freezing and
 * rendering pass it on with their own arguments. planReport is the single definition of the report
 * to read, so the stage and the separate status query look for the same evidence.
 */
#include "internal/recommendationux/evidence.h"

namespace recommendationux {

namespace {

using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// The first string is the prefix of the record keys recommendation_plan_status and
// recommendation_plan_evidence. The check, the checklist and the report name those keys literally,
// so a rename has to reach them too.
Prerequisite planReport() {
  return {"recommendation_plan", "era85-ai-recommendation-plan-*", "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md",
          RootUse::Settled};
}

Stage makeEvidence() {
  Stage s;
  s.schema = "tavrin.era85_era88.ai_recommendation_evidence.v1";
  stagegate::nameFiles(s, "era85-ai-recommendation-evidence");
  s.checklist = {"ERA85_AI_RECOMMENDATION_EVIDENCE_CHECKLIST.md",
                 "Era85 AI Recommendation Evidence Checklist",
                 {"status", "recommendation_plan_status"},
                 {"Confirm real evidence references are SHA verified before recommendation generation.",
                  "Confirm every recommendation includes risk and confidence.",
                  "Confirm every output remains draft-only.",
                  "Confirm operator review is required before any action.",
                  "Confirm AI direct mutation, automatic admission, bridge control-mode, and public exposure remain "
                  "blocked."}};
  s.prerequisites = {planReport()};
  // The order here is the order of the keys in the JSON record. A readyFlag is true only when the
  // stage is ready; a constant keeps its value even in a blocked record.
  s.fields = {stagegate::readyFlag("real_evidence_sha_verified"),
              stagegate::constant("recommendations_are_draft_only", true),
              stagegate::constant("operator_decision_required", true),
              stagegate::constant("risk_required", true),
              stagegate::constant("confidence_required", true),
              stagegate::readyFlag("can_generate_recommendations")};
  // Any status other than exactly PASS, for example MISSING or SHA256_FAIL, sets the record's
  // status to kBlocked and adds the sentence as a finding.
  s.checks = {{"recommendation_plan_status",
               {kPass},
               kBlocked,
               "Era85 recommendation plan PASS evidence with real canary and bridge evidence is required before "
               "recommendation generation"}};
  s.readyWord = kPass;
  // The function itself is stored, not a list, so this stage and the plan stage take their steps
  // from the same table.
  s.commands = recommendationCommands;
  s.reportTitle = "Tavrin Era85 AI Recommendation Evidence Freeze";
  s.reportKeys = {"recommendation_plan_status",   "recommendation_plan_evidence", "real_evidence_sha_verified",
                  "recommendations_are_draft_only", "operator_decision_required", "risk_required",
                  "confidence_required",          "can_generate_recommendations"};
  return s;
}

}  // namespace

evidencekit::ReportStatus latestRecommendationPlanStatus(std::string_view root) {
  return stagegate::readPrerequisite(planReport(), root);
}

const Stage& evidenceStage() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Stage s = makeEvidence();
  return s;
}

EvidencePackage BuildEvidencePackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(evidenceStage(), root, now);
}

Error FreezeEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                     EvidenceFreezeResult& out) {
  return stagegate::freeze(evidenceStage(), root, output, now, out);
}

std::string renderEvidenceReport(const EvidencePackage& record) {
  return stagegate::renderReport(evidenceStage(), record);
}

std::string renderEvidenceChecklist(const EvidencePackage& record) {
  return stagegate::renderChecklist(evidenceStage(), record);
}

std::string evidenceConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(evidenceStage(), createdUTC);
}

}  // namespace recommendationux
