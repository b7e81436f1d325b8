// The recommendation command: the AI recommendation plan (plan, plan-freeze), its evidence
// stage (evidence-freeze) and the AI conductor (conductor-freeze), one verb row each. Every
// verb takes --root and --json, the freeze verbs --output too; each calls its stage with the
// values exactly as typed and the zero time, and exits 0 only on PASS.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/stage_verbs.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/aiconductor/aiconductor.h"
#include "internal/recommendationux/evidence.h"
#include "internal/recommendationux/recommendation.h"

namespace tavrinctl {

namespace {

const VerbTable& recommendationTable() {
  static const VerbTable table{
      "recommendation",
      {},
      {
          {.name = "plan",
           .options = stageBuildOptions(),
           .title = "Tavrin AI Recommendation Plan",
           .lines = stagePlanLines({"can_generate_recommendations", "era81_era84_status"},
                                   "command: {id} era={era} requires_network={requires_network} "
                                   "mutates_runtime={mutates_runtime} ai_direct_mutation={ai_direct_mutation} "
                                   "`{command}`"),
           .readyWord = recommendationux::kPass,
           .call = stageBuilds(recommendationux::BuildPlan)},
          {.name = "plan-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin AI Recommendation Plan Freeze",
           .lines = stageFreezeLines(false),
           .readyWord = recommendationux::kPass,
           .call = stageFreezes(recommendationux::Freeze)},
          {.name = "evidence-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin AI Recommendation Evidence Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = recommendationux::kPass,
           .call = stageFreezes(recommendationux::FreezeEvidence)},
          {.name = "conductor-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin AI Conductor Freeze",
           .lines = {{"status"},
                     {"output_dir"},
                     {"report: {report_path}"},
                     {"conductor: {conductor_path}"},
                     {"queue: {queue_path}"},
                     {"simulation: {simulation_path}"},
                     {"non_mutation_proof: {non_mutation_proof_path}"},
                     {"sha256sums"}},
           .readyWord = aiconductor::kPass,
           .call = [](const Values& v) {
             aiconductor::EvidenceBundle b;
             platform::Error e = aiconductor::WriteConductorEvidence(v.text("root"), v.text("output"), timeutil::Time{}, b);
             return Outcome{b.toJSON(), std::move(e)};
           }},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> recommendationFront() {
  static const std::shared_ptr<const Front> front = frontOf(recommendationTable());
  return front;
}

}  // namespace tavrinctl
