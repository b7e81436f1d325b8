// The era85 recommendation evidence stage: states whether recommendations may now be
// generated from real evidence, which is the case exactly when the newest frozen
// recommendation plan report says PASS. Its four rule flags (draft-only outputs, an operator
// decision, a risk and a confidence for each recommendation) are true in every record.
#pragma once

#include <string>
#include <string_view>

#include "internal/recommendationux/recommendation.h"

namespace recommendationux {

using EvidencePackage = stagegate::Record;
using EvidenceFreezeResult = stagegate::FreezeResult;

// deploy-logs/era85-ai-recommendation-plan-*/ERA85_AI_RECOMMENDATION_PLAN_REPORT.md
evidencekit::ReportStatus latestRecommendationPlanStatus(std::string_view root);

const stagegate::Stage& evidenceStage();

EvidencePackage BuildEvidencePackage(std::string_view root, const timeutil::Time& now);
Error FreezeEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                     EvidenceFreezeResult& out);
std::string renderEvidenceReport(const EvidencePackage& record);
std::string renderEvidenceChecklist(const EvidencePackage& record);
std::string evidenceConnectionLog(std::string_view createdUTC);

}  // namespace recommendationux
