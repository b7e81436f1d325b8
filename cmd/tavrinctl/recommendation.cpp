// The recommendation command: the AI recommendation plan (plan, plan-freeze), its evidence
// stage (evidence-freeze) and the AI conductor (conductor-freeze), one verb row each. Every
// verb takes --root and --json, the freeze verbs --output too; each calls its stage with the
// values exactly as typed and the zero time, and exits 0 only on PASS.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/aiconductor/aiconductor.h"
#include "internal/recommendationux/evidence.h"
#include "internal/recommendationux/recommendation.h"

namespace tavrinctl {

namespace {

OptionSpec rootOption() { return textOption("root", ".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

std::vector<LineSpec> freezeLines(bool checklist) {
  std::vector<LineSpec> lines{{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}};
  if (checklist) lines.push_back({"checklist: {checklist_path}"});
  lines.push_back({"sha256sums"});
  return lines;
}

using FreezeCall = platform::Error (*)(std::string_view, std::string_view, const timeutil::Time&,
                                       stagegate::FreezeResult&);

Call freezes(FreezeCall fn) {
  return [fn](const Values& v) {
    stagegate::FreezeResult r;
    platform::Error e = fn(v.text("root"), v.text("output"), timeutil::Time{}, r);
    return Outcome{r.toJSON(), std::move(e)};
  };
}

const VerbTable& recommendationTable() {
  static const VerbTable table{
      "recommendation",
      {},
      {
          {.name = "plan",
           .options = {rootOption(), jsonOption()},
           .title = "Tavrin AI Recommendation Plan",
           .lines = {{"status"},
                     {"can_generate_recommendations"},
                     {"era81_era84_status"},
                     {"command: {id} era={era} requires_network={requires_network} mutates_runtime={mutates_runtime} "
                      "ai_direct_mutation={ai_direct_mutation} `{command}`",
                      "commands"}},
           .readyWord = recommendationux::kPass,
           .call = [](const Values& v) {
             return Outcome{recommendationux::BuildPlan(v.text("root"), timeutil::Time{}).toJSON()};
           }},
          {.name = "plan-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin AI Recommendation Plan Freeze",
           .lines = freezeLines(false),
           .readyWord = recommendationux::kPass,
           .call = freezes(recommendationux::Freeze)},
          {.name = "evidence-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin AI Recommendation Evidence Freeze",
           .lines = freezeLines(true),
           .readyWord = recommendationux::kPass,
           .call = freezes(recommendationux::FreezeEvidence)},
          {.name = "conductor-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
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
